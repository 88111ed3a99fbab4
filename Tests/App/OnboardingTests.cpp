// SPDX-License-Identifier: GPL-3.0-or-later
// The first-run flow's steps and persistence, the permission poll, and how the home window
// re-opens the flow, against a real settings store, a real session bus and AT-SPI.

#include <atomic>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "AppTestMain.h"
#include "LibraryModel.h"
#include "Library/Library.h"
#include "Permissions.h"
#include "Preferences.h"
#include "AppActions.h"
#include "Windows/DesktopServices.h"
#include "Windows/DeviceList.h"
#include "Windows/HomeModel.h"
#include "Windows/LibraryCards.h"
#include "Windows/HomeWindowController.h"
#include "Windows/OnboardingModel.h"
#include "Windows/PermissionState.h"

using namespace travo;
using namespace travo::app;
using Step = OnboardingModel::Step;

namespace {

// Permission checks the test sets by hand (read by the poll's worker thread).
struct Flags {
    // Tests write these from the main thread while the poll reads them on its worker, so they are
    // atomics. Screen and microphone start as granted, accessibility and camera as missing.
    std::atomic<bool> screen{true}, accessibility{false}, microphone{true}, camera{false};
    // The lambdas capture this, so a Flags object must outlive the PermissionState that got them.
    // The tests declare it first, and locals are destroyed in reverse order.
    PermissionState::Checks checks() {
        return {[this] { return screen.load(); }, [this] { return accessibility.load(); },
                [this] { return microphone.load(); }, [this] { return camera.load(); }};
    }
};

// Gives HomeModel and HomeWindowController the AppActions they need without opening a file,
// showing settings or restarting the test process.
struct NoActions final : AppActions {
    int records = 0;
    void recordFromHome() override { ++records; }
    void open(const std::filesystem::path&) override {}
    void openSettings() override {}
    void relaunch() override {}
};

}  // namespace

// Most tests build the same chain of locals: a QSettings store, Preferences on it, a
// PermissionState fed by Flags, then the model or the window controller. Keep that order, because
// later objects use earlier ones. Only the last two tests touch the real accessibility switch on
// the session bus.
class OnboardingTests : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. Without it a step or an onboarded flag saved by one
    // row would decide where the next one starts.
    void init() { QSettings().clear(); }

    // Screen access as the screen page reads it: on X11 the display must answer; on Wayland the
    // screen-sharing portal asks when recording starts, so there is nothing to check beforehand.
    void screenAccessBySession_data() {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<bool>("granted");
        // Read while the table is built, before any row has changed the variable, so the first row
        // gets the suite's own display.
        const QByteArray ours = qgetenv("DISPLAY");
        QTest::newRow("X11, the display answers") << ours << QByteArray() << QByteArray("x11") << true;
        // Relies on no X server listening at :987.
        QTest::newRow("X11, no display") << QByteArray(":987") << QByteArray() << QByteArray("x11") << false;
        QTest::newRow("Wayland without X") << QByteArray() << QByteArray("wayland-0") << QByteArray("wayland") << true;
        // Both display variables are empty here, so the session type alone has to select Wayland.
        QTest::newRow("Wayland by session type only") << QByteArray() << QByteArray() << QByteArray("wayland") << true;
    }
    void screenAccessBySession() {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(bool, granted);
        // The environment belongs to the whole process, so the old values are kept and put back
        // for the rows and tests that follow.
        const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
        // An empty value removes the variable instead of setting it to an empty string. That also
        // suits restoring, since qgetenv returns an empty array for a variable that was not set.
        auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty()) qunsetenv(name);
            else qputenv(name, value);
        };
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", waylandDisplay);
        set("XDG_SESSION_TYPE", sessionType);
        // The platform is chosen from the session, as at entry.
        auto platform = makeDesktopPlatform();
        QVERIFY(platform);
        // The first star unwraps the result and the second the platform it points to. The answer
        // comes from the session just set up, not from the Flags below, which only serve to build
        // the models.
        const bool got = bool(Permissions::requestScreen(**platform));
        QSettings store;
        Preferences prefs(store);
        Flags flags;
        PermissionState permissions(flags.checks(), test::worker());
        LibraryModel library(Library::recordings(), prefs, test::exports());
        DeviceList devices(prefs, Devices::Services{});
        LibraryCards cards(library);
        OnboardingModel onboarding(prefs, permissions);
        NoActions actions;
        // HomeModel is a temporary: it is asked for its one answer and destroyed before the
        // environment is put back.
        const bool wayland =
            HomeModel(prefs, permissions, devices, cards, onboarding, &actions, (*platform)->usesPortal()).wayland();
        set("DISPLAY", saved[0]);
        set("WAYLAND_DISPLAY", saved[1]);
        set("XDG_SESSION_TYPE", saved[2]);
        // Compared only after the restore, because a failing QCOMPARE returns from the function at
        // once and would leave the row's environment behind.
        QCOMPARE(got, granted);
        QCOMPARE(wayland, sessionType == "wayland");
    }

    void storedStepIsReadBack_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<int>("expected");
        // An invalid QVariant stands for "no key at all"; the test then skips setValue.
        QTest::newRow("nothing stored starts at welcome") << QVariant() << false << int(Step::welcome);
        QTest::newRow("a step in range is kept") << QVariant(3) << false << int(Step::accessibility);
        QTest::newRow("the last step is kept") << QVariant(4) << false << int(Step::ready);
        QTest::newRow("7 starts at welcome") << QVariant(7) << false << int(Step::welcome);
        // The last step is 4, so 5 is the first value out of range. It falls back to welcome and
        // is not clamped to ready.
        QTest::newRow("5 starts at welcome") << QVariant(5) << false << int(Step::welcome);
        QTest::newRow("a negative step starts at welcome") << QVariant(-1) << false << int(Step::welcome);
        QTest::newRow("text that is not a number starts at welcome") << QVariant("two") << false << int(Step::welcome);
        // Step 3 would be valid for a new user, but once onboarded is true the stored step is
        // ignored.
        QTest::newRow("an onboarded user starts at the screen page") << QVariant(3) << true << int(Step::screen);
    }
    void storedStepIsReadBack() {
        QFETCH(QVariant, stored);
        QFETCH(bool, onboarded);
        QFETCH(int, expected);
        {
            // The writing store is destroyed before the model's store is opened. Its destructor
            // writes out pending changes, so the model starts from saved settings as it would at
            // the next launch.
            QSettings store;
            if (stored.isValid()) store.setValue("onboardingStep", stored);
            store.setValue("onboarded", onboarded);
        }
        QSettings store;
        Preferences prefs(store);
        Flags flags;
        PermissionState permissions(flags.checks(), test::worker());
        OnboardingModel model(prefs, permissions);
        QCOMPARE(int(model.step()), expected);
    }

    // Either reason is enough to keep the flow active: not yet onboarded, or no screen access.
    // Only the middle row has neither.
    void activeUntilOnboardedOrWhileScreenIsMissing_data() {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<bool>("active");
        QTest::newRow("new user") << false << true << true;
        QTest::newRow("onboarded, screen works") << true << true << false;
        QTest::newRow("onboarded, no screen") << true << false << true;
    }
    void activeUntilOnboardedOrWhileScreenIsMissing() {
        QFETCH(bool, onboarded);
        QFETCH(bool, screen);
        QFETCH(bool, active);
        QSettings store;
        Preferences prefs(store);
        prefs.setOnboarded(onboarded);
        Flags flags;
        // Must be set before PermissionState is built, since this test never starts the poll that
        // would pick up a later change.
        flags.screen = screen;
        PermissionState permissions(flags.checks(), test::worker());
        OnboardingModel model(prefs, permissions);
        QCOMPARE(model.active(), active);
    }

    void nextAndBackStopAtTheEndsAndPersist() {
        QSettings store;
        Preferences prefs(store);
        Flags flags;
        PermissionState permissions(flags.checks(), test::worker());
        OnboardingModel model(prefs, permissions);
        // Going back from the first step is ignored and does not wrap round to the last.
        model.back();
        QCOMPARE(model.step(), Step::welcome);
        // Steps run from welcome, 0, to ready, 4, so four calls reach the end and the fifth,
        // below, must change nothing.
        for (int i = 0; i < 4; ++i) model.next();
        QCOMPARE(model.step(), Step::ready);
        model.next();
        QCOMPARE(model.step(), Step::ready);
        // The store is read straight after the move, so each step has to be saved as it is taken
        // and not when the model goes away.
        QCOMPARE(store.value("onboardingStep").toInt(), 4);
        model.back();
        QCOMPARE(model.step(), Step::accessibility);
        QCOMPARE(store.value("onboardingStep").toInt(), 3);
        // A restart lands on the same page.
        OnboardingModel again(prefs, permissions);
        QCOMPARE(again.step(), Step::accessibility);
    }

    // Putting off the screen permission moves a new user one page on, from screen to cameraAndMic.
    // The flow stays active although deferred() is set, because onboarding itself is not finished;
    // for an onboarded user the same call closes it.
    void notNowMovesOnForANewUser() {
        QSettings store;
        Preferences prefs(store);
        Flags flags;
        flags.screen = false;
        PermissionState permissions(flags.checks(), test::worker());
        OnboardingModel model(prefs, permissions);
        model.setStep(Step::screen);
        model.notNow();
        QVERIFY(model.deferred());
        QVERIFY(model.active());
        QCOMPARE(model.step(), Step::cameraAndMic);
    }

    void finishingEndsTheFlowForGood() {
        QSettings store;
        Preferences prefs(store);
        Flags flags;
        PermissionState permissions(flags.checks(), test::worker());
        OnboardingModel model(prefs, permissions);
        model.setStep(Step::ready);
        model.finish();
        QVERIFY(prefs.onboarded());
        QVERIFY(!model.active());
        // Compared as text, so a boolean true or the word "true" passes, but a stored 1 would not.
        QCOMPARE(QSettings().value("onboarded").toString(), "true");
    }

    // "Not now" for an onboarded user closes the flow; showing the window again in the same run
    // leaves it closed; trying to record brings it back at the screen page.
    void notNowForAnOnboardedUserHoldsUntilARecordingIsTried() {
        QSettings store;
        Preferences prefs(store);
        prefs.setOnboarded(true);
        Flags flags;
        flags.screen = false;
        PermissionState permissions(flags.checks(), test::worker());
        LibraryModel library(Library::recordings(), prefs, test::exports());
        NoActions actions;
        DeviceList devices(prefs, Devices::Services{});
        HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
        // The controller owns the flow, so this reference is valid only as long as home is.
        OnboardingModel& flow = home.onboarding();
        QVERIFY(flow.active());
        QCOMPARE(flow.step(), Step::screen);
        flow.notNow();
        QVERIFY(!flow.active());
        home.show();
        QVERIFY(!flow.active());
        // Moves off the screen page first; otherwise the step check below would pass even if
        // requireScreen() never set the page.
        flow.setStep(Step::welcome);
        // Trying to record clears the deferral that show() respected, so the flow is active again.
        home.requireScreen();
        QVERIFY(flow.active());
        QVERIFY(!flow.deferred());
        QCOMPARE(flow.step(), Step::screen);
        // Once screen capture works, asking again changes nothing.
        flags.screen = true;
        // Closes the flow by hand so that a wrong reopening by the next call would show.
        flow.setActive(false);
        home.requireScreen();
        QVERIFY(!flow.active());
        home.hide();
    }

    void showReopensTheScreenPageWhenCaptureIsMissing() {
        QSettings store;
        Preferences prefs(store);
        prefs.setOnboarded(true);
        Flags flags;
        PermissionState permissions(flags.checks(), test::worker());
        LibraryModel library(Library::recordings(), prefs, test::exports());
        NoActions actions;
        DeviceList devices(prefs, Devices::Services{});
        HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
        // Capture still works when the controller is built, so the flow starts closed and only
        // show() can be what opens it below.
        QVERIFY(!home.onboarding().active());
        flags.screen = false;  // the display went away meanwhile
        home.show();
        QVERIFY(home.onboarding().active());
        QCOMPARE(home.onboarding().step(), Step::screen);
        home.hide();
    }

    // Covers both ends of the poll: a change is reported while it runs, and the last known value
    // stays once it is stopped.
    void thePollNoticesAChangeWithinASecond() {
        Flags flags;
        PermissionState permissions(flags.checks(), test::worker());
        QSignalSpy changed(&permissions, &PermissionState::changed);
        QVERIFY(!permissions.camera());
        permissions.start();
        flags.camera = true;
        // Returns as soon as the value flips; the limit leaves half a second of slack over a
        // one-second poll.
        QTRY_VERIFY_WITH_TIMEOUT(permissions.camera(), 1500);
        // One change gives one signal, so polls that find nothing new must stay silent.
        QCOMPARE(changed.count(), 1);
        permissions.stop();
        flags.camera = false;
        // Longer than a poll period, so a poll that was still running would have seen the camera
        // go.
        QTest::qWait(1300);
        QVERIFY(permissions.camera());
    }

    // Switching accessibility on in the session flips the real check within a second.
    void switchingAccessibilityOnIsSeenWithinASecond() {
        if (!atspiReachable()) QSKIP("at-spi-bus-launcher is not installed");
        setAccessibility(false);
        // Built from the real platform instead of Flags, so the check asks the session itself.
        PermissionState permissions(test::appPlatform(), test::worker());
        QVERIFY(!permissions.accessibility());
        permissions.start();
        setAccessibility(true);
        QTRY_VERIFY_WITH_TIMEOUT(permissions.accessibility(), 1500);
        // Checks the opposite direction too, and leaves the session switched off for the next
        // test.
        setAccessibility(false);
        QTRY_VERIFY_WITH_TIMEOUT(!permissions.accessibility(), 1500);
    }

    void theAccessibilityActionSwitchesItOn() {
        if (!atspiReachable()) QSKIP("at-spi-bus-launcher is not installed");
        setAccessibility(false);
        QVERIFY(!DesktopServices::accessibilityEnabled());
        // No poll is involved here: the switch must already read as on when the call returns.
        QVERIFY(DesktopServices::enableAccessibility());
        QVERIFY(DesktopServices::accessibilityEnabled());
        setAccessibility(false);
    }

private:
    // Only looks for the launcher in two install locations, without calling the bus. The tests
    // skip themselves when it is in neither.
    static bool atspiReachable() {
        return QFile::exists("/usr/libexec/at-spi-bus-launcher") ||
               QFile::exists("/usr/lib/at-spi2-core/at-spi-bus-launcher");
    }
    static void setAccessibility(bool on) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                           "org.freedesktop.DBus.Properties", "Set");
        // Properties.Set takes an interface, a property name and a variant. Without the
        // QDBusVariant wrapper the value would go out as a plain boolean and the signature would
        // not match.
        call << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
        // Blocks until the reply arrives, so the property has its new value before the caller goes
        // on.
        QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    }
};

ZENTROPE_APP_TEST_MAIN(OnboardingTests)
#include "OnboardingTests.moc"
