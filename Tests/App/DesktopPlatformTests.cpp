// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop platform the app is built on, chosen once at entry: what the portal platform leaves
// out (global hotkeys, window lists) and what the app then does instead, and the process-wide
// desktop picture the platform provides to the renderer.

#include <cstdlib>
#include <filesystem>

#include <QImage>
#include <QUrl>
#include <QSignalSpy>

#include "AppTestMain.h"
#include "Editor/EditorModel.h"
#include "EditorFixtures.h"
#include "Image/ImageRenderer.h"
#include "Library/Library.h"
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
        test::writeText(xfce,
                        "<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
                        "<property name=\"last-image\" type=\"string\" value=\"" +
                            picture.string() + "\"/>\n</channel>\n");
        qputenv("XDG_CURRENT_DESKTOP", "XFCE");
        QCOMPARE(test::appPlatform()->desktopPicture().value_or(fs::path()), picture);
        QVERIFY(Backgrounds::desktopPicture(Size(320, 200)).has_value());
    }

    // GNOME names its picture in its own settings, for the light and the dark appearance; its
    // own wallpapers are WebP. The platform names that file, the renderer draws its pixels, and a
    // copy from the editor in the wallpaper look has them around the recording.
    void theWallpaperIsGnomesPicture() {
        const fs::path config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
        const fs::path picture = config.parent_path() / "pictures" / "gnome.webp";
        fs::create_directories(picture.parent_path());
        const auto made = test::runCommand(
            "ffmpeg -v error -y -f lavfi -i color=c=0xd0a020:s=96x64 -frames:v 1 "
            "-c:v libwebp -lossless 1 '" +
            picture.string() + "' 2>&1");
        QVERIFY2(made.status == 0, made.out.c_str());
        const std::string uri = QUrl::fromLocalFile(QString::fromStdString(picture.string())).toString().toStdString();
        for (const char* key : {"picture-uri", "picture-uri-dark"}) {
            const auto set = test::runCommand(std::string("gsettings set org.gnome.desktop.background ") + key + " '" +
                                              uri + "' 2>&1");
            QVERIFY2(set.status == 0, set.out.c_str());
        }
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        auto gnome = makePortalDesktopPlatform();
        QTRY_COMPARE(gnome->desktopPicture().value_or(fs::path()), picture);
        installDesktopPlatform(gnome);
        struct Restore {
            ~Restore() { installDesktopPlatform(test::appPlatform()); }
        } restore;

        auto drawn = Backgrounds::desktopPicture(Size(96, 64));
        QVERIFY(drawn);
        auto bitmap = ImageRenderer::shared().rasterize(*drawn, {0, 0, 96, 64});
        QVERIFY(bitmap && !bitmap->isEmpty());
        for (const auto& [x, y] : {std::pair{0, 0}, {48, 32}, {95, 63}}) {
            const uint8_t* bgra = bitmap->at(x, y);
            QVERIFY2(std::abs(bgra[2] - 0xd0) <= 3 && std::abs(bgra[1] - 0xa0) <= 3 && std::abs(bgra[0] - 0x20) <= 3,
                     qPrintable(QString("(%1, %2) is %3 %4 %5").arg(x).arg(y).arg(bgra[2]).arg(bgra[1]).arg(bgra[0])));
        }

        // The editor's copy in the wallpaper look: the picture shows in the corners, around the
        // recording.
        test::TempDir dir;
        test::EditorBundle b;
        b.durationSeconds = 1;
        b.width = 320;
        b.height = 180;
        b.clicks = false;
        QSettings store(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat);
        Preferences prefs(store);
        EditorModel::Options options;
        options.reveal = [](const fs::path&) { return true; };
        options.beep = [] {};
        EditorModel editor(test::makeEditorBundle(dir / "bundle", b), prefs, test::exports(), options);
        QSignalSpy loaded(&editor, &EditorModel::loaded);
        editor.load();
        QVERIFY(loaded.wait(20000));
        editor.player().pause();
        editor.look().setBackground(-1);
        QVERIFY(editor.style().background.isWallpaper());
        editor.copy();
        QVERIFY(QTest::qWaitFor([&] { return editor.statusKind() != "working"; }, 120000));
        QCOMPARE(editor.statusKind(), "done");
        const fs::path video = Library::exportURL(editor.recording());
        const fs::path frame = dir / "frame.ppm";
        const auto decoded = test::runCommand("ffmpeg -v error -y -ss 0.5 -i '" + video.string() +
                                              "' -frames:v 1 -pix_fmt rgb24 '" + frame.string() + "' 2>&1");
        QVERIFY2(decoded.status == 0, decoded.out.c_str());
        const QImage shown(QString::fromStdString(frame.string()));
        QVERIFY(!shown.isNull());
        for (const QPoint& corner : {QPoint(4, 4), QPoint(shown.width() - 5, shown.height() - 5)}) {
            const QColor c = shown.pixelColor(corner);
            QVERIFY2(std::abs(c.red() - 0xd0) <= 12 && std::abs(c.green() - 0xa0) <= 12 && std::abs(c.blue() - 0x20) <= 12,
                     qPrintable(QString("corner %1, %2 is %3").arg(corner.x()).arg(corner.y()).arg(c.name())));
        }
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
        AppController app({"zentrope"}, store, portal, test::exports());
        QVERIFY(app.launch());
        QVERIFY(!app.hotkey());
        QVERIFY(!app.hotkeyTaken());

        Preferences prefs(store);
        PermissionState permissions(PermissionState::Checks{[] { return true; }, [] { return true; },
                                                            [] { return true; }, [] { return true; }},
                                    test::worker());
        SettingsModel settings(prefs, permissions, test::worker(), true, nullptr, true);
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
        AppController app({"zentrope"}, store, makePortalDesktopPlatform(), test::exports());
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
