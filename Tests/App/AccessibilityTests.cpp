// SPDX-License-Identifier: GPL-3.0-or-later
// The windows with the keyboard alone (Tab order, Return, Space) and as a screen reader sees them:
// the accessible tree read over a real AT-SPI bus (at-spi-bus-launcher on the test's session bus)
// by libatspi on a thread of its own, while the windows answer on the GUI thread.

#include <cstdlib>
#include <future>
#include <set>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

#include <atspi/atspi.h>

#include "AppTestMain.h"
#include "AppFixtures.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Preferences.h"
#include "AppActions.h"
#include "Windows/DeviceList.h"
#include "Windows/DesktopServices.h"
#include "Windows/HomeWindowController.h"
#include "Windows/OnboardingModel.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsWindow.h"

using namespace travo;
using namespace travo::app;

namespace {

// Qt exposes its accessible tree on AT-SPI only when asked to; before QApplication exists.
const bool kAccessibilityOn = (setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1), true);

struct Actions final : AppActions {
    int records = 0;
    void recordFromHome() override { ++records; }
    void open(const std::filesystem::path&) override {}
    void openSettings() override {}
    void relaunch() override {}
};

PermissionState::Checks checks() {
    return {[] { return true; }, [] { return false; }, [] { return true; }, [] { return false; }};
}

QString focusName(QQuickWindow* window) {
    QQuickItem* item = window->activeFocusItem();
    if (!item) return {};
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
    return a ? a->text(QAccessible::Name) : QString();
}

void collect(AtspiAccessible* node, std::set<std::string>& names, int depth) {
    if (!node || depth > 40) return;
    if (gchar* name = atspi_accessible_get_name(node, nullptr)) {
        if (*name) names.insert(name);
        g_free(name);
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        collect(child, names, depth + 1);
        if (child) g_object_unref(child);
    }
}

// Every accessible name under this process's application, read over the bus. Runs libatspi on a
// thread of its own while the GUI thread keeps answering.
std::set<std::string> namesOnTheBus() {
    auto reading = std::async(std::launch::async, [] {
        std::set<std::string> names;
        atspi_init();
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < apps; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app) continue;
            if (atspi_accessible_get_process_id(app, nullptr) == guint(getpid())) collect(app, names, 0);
            g_object_unref(app);
        }
        g_object_unref(desktop);
        return names;
    });
    while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return reading.get();
}

}  // namespace

class AccessibilityTests : public QObject {
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    void theHomeWindowWorksWithTheKeyboard() {
        test::HomeModels models(checks());
        auto& [store, prefs, permissions, library, devices] = models;
        prefs.setOnboarded(true);
        Actions actions;
        HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
        home.show();
        QVERIFY(QTest::qWaitForWindowActive(home.window()));

        QStringList order;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(home.window(), Qt::Key_Tab);
            order << focusName(home.window());
        }
        // No sound server here: the microphone row says so and offers no "Allow" that could not help.
        QCOMPARE(order, (QStringList{"Screen", "Window", "Area", "Allow Camera", "Computer sound", "Start recording",
                                     "Settings", "Open folder"}));

        // Back to "Area" and choose it with Space.
        for (int i = 0; i < 5; ++i) QTest::keyClick(home.window(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusName(home.window()), "Area");
        QTest::keyClick(home.window(), Qt::Key_Space);
        QCOMPARE(prefs.recordMode(), RecordMode::area);
        // Return on the record button records.
        for (int i = 0; i < 3; ++i) QTest::keyClick(home.window(), Qt::Key_Tab);
        QCOMPARE(focusName(home.window()), "Start recording");
        QTest::keyClick(home.window(), Qt::Key_Return);
        QCOMPARE(actions.records, 1);
        home.hide();
    }

    void theFlowTakesReturnForItsDefaultButton() {
        test::HomeModels models(checks());
        auto& [store, prefs, permissions, library, devices] = models;
        Actions actions;
        HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
        home.show();
        QVERIFY(QTest::qWaitForWindowActive(home.window()));
        QCOMPARE(home.onboarding().step(), OnboardingModel::Step::welcome);
        QTest::keyClick(home.window(), Qt::Key_Return);  // "Get started"
        QCOMPARE(home.onboarding().step(), OnboardingModel::Step::screen);
        home.onboarding().setStep(OnboardingModel::Step::ready);
        QTest::keyClick(home.window(), Qt::Key_Return);  // "Start using Zentrope"
        QVERIFY(prefs.onboarded());
        QVERIFY(!home.onboarding().active());
        home.hide();
    }

    void aScreenReaderSeesTheControlsNames() {
        QVERIFY(DesktopServices::enableAccessibility());
        test::HomeModels models(checks());
        auto& [store, prefs, permissions, library, devices] = models;
        prefs.setOnboarded(true);
        Actions actions;
        HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
        SettingsWindow settings(prefs, permissions, test::worker(), false);
        home.show();
        settings.present();
        QVERIFY(QTest::qWaitForWindowExposed(home.window()));
        QVERIFY(QTest::qWaitForWindowExposed(settings.window()));
        QTest::qWait(300);

        // The bridge registers with the registry once the accessibility bus answers.
        std::set<std::string> names;
        for (int i = 0; i < 50 && !names.count("Start recording"); ++i) {
            names = namesOnTheBus();
            QTest::qWait(100);
        }
        for (const char* expected :
             {"Zentrope", "Screen", "Window", "Area", "Allow Camera", "Microphone level", "Computer sound",
              "Start recording", "Settings", "Open folder", "Zentrope Settings", "Count down 3, 2, 1 before recording",
              "Cursor size", "Smooth the cursor's movement", "Motion blur", "Delete originals after export",
              "Open Zentrope at login", "Allow Accessibility", "Allow Camera"})
            QVERIFY2(names.count(expected), expected);
        home.hide();
    }
};

ZENTROPE_APP_TEST_MAIN(AccessibilityTests)
#include "AccessibilityTests.moc"
