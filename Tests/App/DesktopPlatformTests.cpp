// The desktop platform the app is built on, chosen once at entry: what the portal platform leaves
// out (global hotkeys, window lists) and what the app then does instead, and the process-wide
// desktop picture the platform provides to the renderer.

#include <filesystem>

#include <QImage>
#include <QSignalSpy>

#include "AppTestMain.h"
#include "Platform/DesktopPlatform.h"
#include "Preferences.h"
#include "Render/Backgrounds.h"
#include "Shell/AppController.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsModel.h"

using namespace travo;
using namespace travo::app;
namespace fs = std::filesystem;

class DesktopPlatformTests : public QObject {
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    // A look with the wallpaper background draws the desktop's own picture in the app (editor,
    // exports, copies, thumbnails): the platform installed at entry names it to the renderer.
    void theWallpaperIsTheDesktopsPicture() {
        const fs::path config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
        const fs::path picture = config.parent_path() / "pictures" / "desktop.png";
        fs::create_directories(picture.parent_path());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(20, 160, 90));
        QVERIFY(image.save(QString::fromStdString(picture.string())));
        const fs::path xfce = config / "xfce4" / "xfconf" / "xfce-perchannel-xml" / "xfce4-desktop.xml";
        fs::create_directories(xfce.parent_path());
        test::writeText(xfce, "<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
                              "<property name=\"last-image\" type=\"string\" value=\"" + picture.string() +
                                  "\"/>\n</channel>\n");
        qputenv("XDG_CURRENT_DESKTOP", "XFCE");
        QCOMPARE(test::appPlatform()->desktopPicture().value_or(fs::path()), picture);
        QVERIFY(Backgrounds::desktopPicture(Size(320, 200)).has_value());
    }

    // On Wayland no app may grab a key: nothing is registered and nothing is "taken"; the
    // settings explain the desktop shortcut instead, and the key labels still name the keys.
    void thePortalPlatformHasNoGlobalHotkey() {
        auto portal = makePortalDesktopPlatform();
        QVERIFY(portal->usesPortal());
        QVERIFY(!portal->globalHotkeys());
        QVERIFY(!portal->screen());
        QVERIFY(bool(portal->screenAccess()));
        QCOMPARE(QString::fromStdString(KeyCombo().label(portal->keyLayout())), QString("⌥⌘R"));

        QSettings store;
        AppController app({"zentrope"}, store, portal);
        QVERIFY(app.launch());
        QVERIFY(!app.hotkey());
        QVERIFY(!app.hotkeyTaken());

        Preferences prefs(store);
        PermissionState permissions(PermissionState::Checks{[] { return true; }, [] { return true; },
                                                            [] { return true; }, [] { return true; }});
        SettingsModel settings(prefs, permissions, true, nullptr, true);
        QVERIFY(settings.desktopShortcut());
        QVERIFY(!settings.hotkeyTaken());
        settings.setHotkeyTaken(true);
        QVERIFY(!settings.hotkeyTaken());
        QCOMPARE(SettingsModel::toggleCommand(), QString("zentrope --toggle-recording"));
    }

    // The portal is asked off the GUI thread: the toggle returns at once in `picking`, and the
    // portal's answer (here: none answers on this bus) comes back as one alert, then idle.
    void askingThePortalNeverBlocksAndAFailureComesBackOnce() {
        QSettings store;
        Preferences(store).setOnboarded(true);
        AppController app({"zentrope"}, store, makePortalDesktopPlatform());
        app.terminate = [] {};
        QVERIFY(app.launch());
        QSignalSpy alerts(&app, &AppController::alertShown);
        app.hotkeyPressed();
        QCOMPARE(app.state(), AppController::State::picking);
        QVERIFY(QTest::qWaitFor([&] { return app.state() == AppController::State::idle; }, 20000));
        QTest::qWait(300);
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.front().at(0).toString(), QString("Couldn't start recording"));
        QVERIFY(!app.session());
    }
};

ZENTROPE_APP_TEST_MAIN(DesktopPlatformTests)
#include "DesktopPlatformTests.moc"
