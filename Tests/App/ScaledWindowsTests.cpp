// SPDX-License-Identifier: GPL-3.0-or-later
// The windows at twice the scale (QT_SCALE_FACTOR=2, set before the application starts) on the
// suites' 1280 x 720 display, which is then 640 x 360 of Qt's pixels: smaller than the home
// window's, the editor's and the settings window's usual smallest sizes. Each opens whole within
// the screen's available area, a kept frame from another scale included.

#include <cstdlib>
#include <filesystem>

#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include "AppActions.h"
#include "AppFixtures.h"
#include "AppTestMain.h"
#include "Editor/EditorWindowController.h"
#include "EditorFixtures.h"
#include "LibraryModel.h"
#include "Preferences.h"
#include "Windows/DeviceList.h"
#include "Windows/HomeWindowController.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsWindow.h"

using namespace travo;
using namespace travo::app;
namespace fs = std::filesystem;

namespace {

// Runs before main(), so before the application reads it.
const bool kDoubleScale = setenv("QT_SCALE_FACTOR", "2", 1) == 0;

struct Actions final : AppActions {
    void recordFromHome() override {}
    void open(const fs::path&) override {}
    void openSettings() override {}
    void relaunch() override {}
};

PermissionState::Checks allGranted() {
    return {[] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }};
}

// The window's frame as it shows, within the screen's available area (in Qt's pixels).
QString inside(QWindow* w) {
    const QRect area = w->screen()->availableGeometry();
    if (area.contains(w->geometry())) return {};
    QString text;
    QDebug(&text) << w->geometry() << "is not within" << area;
    return text;
}

// The whole screen in its own pixels, into $ZENTROPE_SHOTS (when set) for looking at.
void keepScreen(const QString& name) {
    const QByteArray dir = qgetenv("ZENTROPE_SHOTS");
    if (dir.isEmpty()) return;
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

}  // namespace

class ScaledWindowsTests : public QObject {
    Q_OBJECT

    test::TempDir dir_;

private slots:
    void initTestCase() {
        QVERIFY(kDoubleScale);
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(640, 360));
    }

    void theHomeWindowOpensWithinTheScreen_data() {
        QTest::addColumn<QRect>("kept");
        QTest::newRow("never placed") << QRect();
        QTest::newRow("kept at scale 1 on a larger screen") << QRect(878, 378, 960, 660);
        QTest::newRow("kept at its smallest near the corner") << QRect(300, 200, 820, 660);
        QTest::newRow("kept small") << QRect(10, 10, 100, 100);
    }

    void theHomeWindowOpensWithinTheScreen() {
        QFETCH(QRect, kept);
        QSettings store;
        store.clear();
        Preferences prefs(store);
        prefs.setOnboarded(true);
        if (kept.isValid()) store.setValue("windowFrame/Home", kept);
        DeviceList devices(prefs, Devices::Services{});
        LibraryModel library(Library::recordings(), prefs, test::exports());
        Actions actions;
        PermissionState permissions(allGranted(), test::worker());
        HomeWindowController home(test::appPlatform(), prefs, permissions, library, actions, devices);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(home.window()));
        QTest::qWait(200);  // the window manager's answer
        QVERIFY2(inside(home.window()).isEmpty(), qPrintable(inside(home.window())));
        QVERIFY(home.window()->minimumHeight() <= home.window()->screen()->availableGeometry().height());
        keepScreen(QString("home-2x-") + QTest::currentDataTag());
        home.window()->close();
    }

    void theEditorOpensWithinTheScreen() {
        QSettings store(QString::fromStdString((dir_.path() / "editor.conf").string()), QSettings::IniFormat);
        Preferences prefs(store);
        EditorModel::Options options;
        options.beep = [] {};
        options.reveal = [](const fs::path&) { return true; };
        EditorWindowController c(test::makeEditorBundle(dir_.path() / "editor"), prefs, test::exports(), options);
        QSignalSpy loaded(&c.model(), &EditorModel::loaded);
        c.present();
        QVERIFY(loaded.wait(30000));
        QVERIFY(QTest::qWaitForWindowExposed(c.window()));
        QTest::qWait(200);
        QVERIFY2(inside(c.window()).isEmpty(), qPrintable(inside(c.window())));
        keepScreen("editor-2x");
        c.window()->close();
    }

    void theSettingsWindowOpensWithinTheScreen() {
        QSettings store(QString::fromStdString((dir_.path() / "settings.conf").string()), QSettings::IniFormat);
        Preferences prefs(store);
        PermissionState permissions(allGranted(), test::worker());
        SettingsWindow settings(prefs, permissions, test::worker(), false);
        settings.present();
        QVERIFY(QTest::qWaitForWindowExposed(settings.window()));
        QTest::qWait(200);
        QVERIFY2(inside(settings.window()).isEmpty(), qPrintable(inside(settings.window())));
        keepScreen("settings-2x");
        settings.window()->close();
    }
};

ZENTROPE_APP_TEST_MAIN(ScaledWindowsTests)
#include "ScaledWindowsTests.moc"
