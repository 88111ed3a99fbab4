// SPDX-License-Identifier: GPL-3.0-or-later
// A whole session through the `zentrope` program, the way a user has it: onboarding done, the app
// started, the hotkey starts a recording, the user clicks, types and presses a shortcut in a real
// text editor, the hotkey stops, the editor window opens, Ctrl+C exports and copies. The exported
// MP4 is then read back with FFmpeg (its length, a zoomed-in frame after the click, the shortcut's
// pill) and the clipboard with xclip (the file reference). Runs under Xvfb with openbox and a real
// PulseAudio server; every process it starts is stopped when the test ends.

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include "AppTestMain.h"
#include "Bundle/Recording.h"
#include "Library/Library.h"
#include "Preferences.h"

using namespace travo;
namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void x(const std::string& command) {
    const auto r = test::runCommand(command);
    QVERIFY2(r.status == 0, command.c_str());
}

// The frame of `video` at `seconds`, decoded by FFmpeg.
QImage frameAt(const fs::path& video, double seconds, const fs::path& dir) {
    const fs::path png = dir / ("frame-" + std::to_string(int(seconds * 1000)) + ".png");
    const auto r = test::runCommand("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i " +
                                    quoted(video.string()) + " -frames:v 1 " + quoted(png.string()));
    if (r.status != 0) return {};
    return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
}

bool nearWhite(QRgb c) { return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235; }

// Share of the picture that is the text editor's white page.
double whiteShare(const QImage& image, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    long white = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2, ++all)
            if (nearWhite(image.pixel(x, y))) ++white;
    return all ? double(white) / double(all) : 0;
}

// A shortcut pill is a dark grey body, centred horizontally, whose middle sits
// (0.07 + 0.036) × the shorter side above the bottom. Its body blends (20, 20, 23) at 86 % over
// whatever is behind it, so along that row it is a run of dark, nearly neutral pixels. Returns the
// length of the longest such run that covers the centre column.
int pillRunAtCentre(const QImage& image) {
    const int shortSide = std::min(image.width(), image.height());
    const int y = image.height() - int(0.106 * shortSide);
    auto dark = [&](int x) {
        // The cap and glyph pixels inside the body are lighter: look a few rows up and down too.
        for (int dy : {0, -int(0.03 * shortSide), int(0.03 * shortSide)}) {
            const QRgb c = image.pixel(x, y + dy);
            const int hi = std::max({qRed(c), qGreen(c), qBlue(c)}), lo = std::min({qRed(c), qGreen(c), qBlue(c)});
            if (hi < 62 && hi - lo < 14) return true;
        }
        return false;
    };
    const int mid = image.width() / 2;
    int left = mid, right = mid;
    // A glyph may sit on the centre column: start from the nearest dark pixel.
    while (!dark(left) && left > mid - shortSide / 20) --left;
    if (!dark(left)) return 0;
    right = left;
    while (left > 0 && dark(left - 1)) --left;
    while (right + 1 < image.width() && dark(right + 1)) ++right;
    return right - left + 1;
}

}  // namespace

class SessionEndToEndTests : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestSoundServer> sound_;
    std::optional<test::TempDir> work_;

private slots:
    void initTestCase() {
        sound_ = test::TestSoundServer::start();
        QVERIFY(sound_);
        for (const char* tool : {"zenity", "xdotool", "xclip", "xprop", "ffmpeg", "ffprobe"})
            QVERIFY2(test::runCommand(std::string("command -v ") + tool + " >/dev/null").status == 0,
                     qPrintable(QString("%1 is needed (Tools/install-deps.sh installs it)").arg(tool)));
    }

    // What the program said, when something went wrong.
    void cleanup() {
        if (QTest::currentTestFailed() && work_ && fs::exists(*work_ / "zentrope.log"))
            qWarning().noquote() << "zentrope's output:\n"
                                 << QString::fromStdString(test::readText(*work_ / "zentrope.log"));
        work_.reset();
    }

    void recordEditAndCopyThroughTheApp() {
        test::TempDir& work = work_.emplace();
        // A plain desktop: the picture's centre is desktop, the editor sits on the right.
        x("xsetroot -solid '#3a5f8a'");

        // Onboarding done, through the program's own settings store.
        {
            QSettings store;
            app::Preferences prefs(store);
            prefs.setOnboarded(true);
            store.sync();
        }

        // The real application to work in: a GTK text editor with a short page.
        test::writeText(work / "notes.txt", "Notes\n\n");
        auto editor = test::ChildProcess::spawn({"zenity", "--text-info", "--editable", "--title", "Notes", "--filename",
                                                 (work / "notes.txt").string(), "--width", "520", "--height", "440"},
                                                {}, work / "zenity.log");
        const auto notes = waitForWindow("^Notes$", 20);
        QVERIFY2(notes, "the text editor's window did not appear");
        x("xdotool windowmove --sync " + std::to_string(notes) + " 700 140");

        // The program, as the user starts it. It is ready once its home window shows (the
        // hotkey is registered before the window is built).
        auto app = test::ChildProcess::spawn({test::builtProgram("zentrope").string()}, {}, work / "zentrope.log");
        const auto home = waitForWindow("^Zentrope$", 40);
        QVERIFY2(home, "the home window did not appear");
        QVERIFY2(hasIcon(home), "the home window has no icon");

        // The hotkey opens the picker; a click on the desktop picks the whole display, and the
        // recording begins after the countdown.
        x("xdotool key super+alt+r");
        QVERIFY2(waitForWindow("^Zentrope picker$", 30), "the hotkey did not open the picker");
        x("xdotool mousemove 200 600");
        fs::path folder;
        auto recordingBegun = [&] {
            for (const fs::path& f : Library::folders(Library::recordings()))
                if (fs::exists(f / "events.journal")) {
                    folder = f;
                    return true;
                }
            return false;
        };
        // A click the overlay was not yet ready for is clicked again, as a user would.
        for (int attempt = 0; attempt < 3; ++attempt) {
            x("xdotool click 1");
            if (QTest::qWaitFor(
                    [&] {
                        return recordingBegun() ||
                               test::runCommand("xdotool search --onlyvisible --name '^Zentrope countdown$'").status == 0;
                    },
                    8000))
                break;
        }
        QVERIFY2(QTest::qWaitFor(recordingBegun, 40000), "the picker's click did not start a recording");
        QElapsedTimer recorded;
        recorded.start();

        // Work in the editor: a click in its page, some typing, a shortcut (select all).
        QTest::qWait(1200);
        x("xdotool mousemove 900 260");
        QTest::qWait(500);
        x("xdotool click 1");
        QTest::qWait(700);
        x("xdotool type --delay 70 'Zoom where I work'");
        QTest::qWait(800);
        x("xdotool key ctrl+a");
        QTest::qWait(2000);
        x("xdotool mousemove 300 600");
        QTest::qWait(1200);

        // The hotkey again stops; the bundle is saved and the editor window opens on it.
        x("xdotool key super+alt+r");
        const double wallLength = recorded.elapsed() / 1000.0;
        const auto editorWindow = waitForWindow("^Screen ", 120);
        QVERIFY2(editorWindow, "the editor window did not open");
        QVERIFY2(hasIcon(editorWindow), "the editor window has no icon");
        QVERIFY(fs::exists(folder / "meta.json"));
        auto recording = Recording::load(folder);
        QVERIFY2(recording, recording ? "" : recording.error().message.c_str());
        const double length = recording->meta.duration;
        QVERIFY2(std::abs(length - wallLength) < 2.5,
                 qPrintable(QString("recorded %1 s, the hotkeys were %2 s apart").arg(length).arg(wallLength)));

        const auto click = std::find_if(recording->events.clicks.begin(), recording->events.clicks.end(),
                                        [](const EventLog::Click& c) { return c.down && c.button == 0; });
        QVERIFY2(click != recording->events.clicks.end(), "the click was not logged");
        QVERIFY(std::abs(click->x - 900) < 2 && std::abs(click->y - 260) < 2);
        const auto shortcut = std::find_if(recording->events.keys.begin(), recording->events.keys.end(),
                                           [](const EventLog::Key& k) { return k.shortcut == "⌃A"; });
        QVERIFY2(shortcut != recording->events.keys.end(), "the shortcut was not logged");

        // Copy, as the user does it: the editor's window in front, Ctrl+C.
        x("xdotool windowactivate --sync " + std::to_string(editorWindow));
        QVERIFY(QTest::qWaitFor(
            [&] { return test::runCommand("xdotool getactivewindow").out.find(std::to_string(editorWindow)) == 0; }, 10000));
        x("xdotool key ctrl+c");
        QElapsedTimer exporting;
        exporting.start();

        // The clipboard names the exported file once the export is done.
        std::string uri;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         auto r = test::runCommand("xclip -selection clipboard -t text/uri-list -o 2>/dev/null");
                         if (r.status != 0 || r.out.rfind("file://", 0) != 0) return false;
                         uri = r.out;
                         return true;
                     },
                     300000),
                 "nothing was put on the clipboard");
        qInfo("exported and copied %.1f s after Ctrl+C", exporting.elapsed() / 1000.0);
        const QString firstUri = QString::fromStdString(uri).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts).value(0);
        const fs::path video = QUrl(firstUri).toLocalFile().toStdString();
        QVERIFY2(fs::is_regular_file(video), video.c_str());
        QCOMPARE(video.extension().string(), std::string(".mp4"));
        QCOMPARE(video.parent_path(), Library::root());

        // Its length is the recording's.
        auto probe = test::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                      quoted(video.string()));
        QCOMPARE(probe.status, 0);
        const double videoLength = std::stod(probe.out);
        qInfo("recording %.2f s (hotkeys %.2f s apart), video %.2f s", length, wallLength, videoLength);
        QVERIFY2(std::abs(videoLength - length) < 0.25,
                 qPrintable(QString("video %1 s, recording %2 s").arg(videoLength).arg(length)));

        // The picture moves in on the click: a second after it the editor's page (on the right of
        // the desktop) fills far more of the frame than at the start, and covers the frame's centre.
        const QImage early = frameAt(video, 0.2, work.path());
        const QImage zoomed = frameAt(video, click->t + 1.0, work.path());
        QVERIFY(!early.isNull() && !zoomed.isNull());
        const QRect centre(zoomed.width() / 2 - 20, zoomed.height() / 2 - 20, 40, 40);
        const double earlyShare = whiteShare(early), zoomedShare = whiteShare(zoomed);
        qInfo("white share %.3f at the start, %.3f after the click", earlyShare, zoomedShare);
        QVERIFY2(zoomedShare > 1.8 * earlyShare,
                 qPrintable(QString("white share %1 at the start, %2 after the click").arg(earlyShare).arg(zoomedShare)));
        QVERIFY2(whiteShare(early, centre) < 0.1 && whiteShare(zoomed, centre) > 0.5, "the zoom is not on the click");

        // The shortcut's pill shows while it is pressed, and not before.
        const QImage before = frameAt(video, shortcut->t - 0.3, work.path());
        const QImage pill = frameAt(video, shortcut->t + 0.5, work.path());
        const int shortSide = std::min(pill.width(), pill.height());
        const int pillRun = pillRunAtCentre(pill), beforeRun = pillRunAtCentre(before);
        qInfo("dark run at the pill's place: %d px with the pill, %d px before (short side %d)", pillRun, beforeRun,
              shortSide);
        QVERIFY2(pillRun > 0.1 * shortSide && pillRun < 0.6 * shortSide && beforeRun < 0.05 * shortSide,
                 qPrintable(QString("dark run at the pill's place: %1 px with the pill, %2 px before").arg(pillRun).arg(beforeRun)));

        // Quitting leaves nothing running.
        app.signal(SIGTERM);
        QCOMPARE(app.wait(30), 0);
    }

private:
    // The window carries a picture for the window manager's title bar and task switcher.
    static bool hasIcon(unsigned long window) {
        const auto r = test::runCommand("xprop -id " + std::to_string(window) + " _NET_WM_ICON");
        return r.status == 0 && r.out.find("Icon (") != std::string::npos;
    }

    static unsigned long waitForWindow(const std::string& pattern, double seconds) {
        unsigned long id = 0;
        (void)QTest::qWaitFor(
            [&] {
                auto r = test::runCommand("xdotool search --onlyvisible --name " + quoted(pattern) + " 2>/dev/null");
                if (r.status != 0 || r.out.empty()) return false;
                id = std::stoul(r.out);
                return true;
            },
            int(seconds * 1000));
        return id;
    }
};

ZENTROPE_APP_TEST_MAIN(SessionEndToEndTests)
#include "SessionEndToEndTests.moc"
