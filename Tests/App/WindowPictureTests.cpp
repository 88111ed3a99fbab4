// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot run's window pictures: every name is written, at the window's size and the
// display's scale, from a library of real recordings. Set ZENTROPE_PICTURES to a folder to keep
// them there for looking at.

#include <filesystem>

#include <QImage>
#include <QSet>

#include "AppTestMain.h"
#include "Bundle/Recording.h"
#include "SnapshotPictures.h"

using namespace travo;
namespace fs = std::filesystem;

namespace {

// `source` is the name of an ffmpeg test pattern; size and rate are appended to it, giving for
// example `testsrc2=size=640x400:rate=30`. The path is put in single quotes because the recording
// folders have a space in their names. A failed QCOMPARE returns from this helper only, so the
// calling test function carries on with its next line.
void makeVideo(const fs::path& file, double seconds, const char* source) {
    fs::create_directories(file.parent_path());
    auto r = test::runCommand(std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i ") + source +
                              "=size=640x400:rate=30 -t " + std::to_string(seconds) +
                              " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mov '" + file.string() + "'");
    QCOMPARE(r.status, 0);
}

// Makes a complete recording: metadata saved first, then a movie of the same 640 x 400 size and
// the same duration, so the two agree. `app` may be nullopt, which leaves the recording without an
// app name.
void saved(const fs::path& folder, std::optional<std::string> app, CaptureKind kind, double seconds, const char* source) {
    RecordingMeta m;
    m.created = *parseISODate("2025-03-02T10:00:00Z");
    m.kind = kind;
    m.appName = app;
    m.captureRect = Rect(0, 0, 640, 400);
    m.videoSize = {640, 400};
    m.duration = seconds;
    fs::create_directories(folder);
    QVERIFY(bool(Recording(folder, m, EventLog{}).save()));
    makeVideo(folder / "screen.mov", seconds, source);
}

}  // namespace

class WindowPictureTests : public QObject {
    Q_OBJECT

private slots:
    void everyWindowPictureIsWritten_data() {
        QTest::addColumn<bool>("empty");
        QTest::newRow("a library of three") << false;
        QTest::newRow("an empty library") << true;
    }
    void everyWindowPictureIsWritten() {
        QFETCH(bool, empty);
        test::TempDir dir;
        const fs::path library = dir / "library";
        // The two saved recordings cover both sides of the metadata: a window with an app name,
        // and a display without one lasting 754 s, or 12 min 34 s. The third folder gets a movie
        // only, with no metadata saved beside it.
        if (!empty) {
            saved(library / "Recordings" / "2025-03-02 10.00.00", "Editor", CaptureKind::window, 42, "testsrc2");
            saved(library / "Recordings" / "2025-03-01 09.00.00", std::nullopt, CaptureKind::display, 754, "smptehdbars");
            makeVideo(library / "Recordings" / "2025-03-03 11.00.00" / "screen.mov", 2, "mandelbrot");
        }
        fs::path out = dir / "pictures";
        // Each data row keeps its pictures in its own subfolder, since both rows write files of
        // the same names.
        if (const char* keep = std::getenv("ZENTROPE_PICTURES")) out = fs::path(keep) / (empty ? "empty" : "three");

        const auto files = app::windowSnapshots(travo::test::appPlatform(), test::exports(), out, library);
        QVERIFY(test::worker().waitForIdle());

        QStringList names;
        for (const auto& f : files) names << QString::fromStdString(f.filename().string());
        // The lists are compared in order, so this also fixes the order in which the pictures are
        // returned: 7 for each appearance, then the library's, then settings. That makes 19 names
        // with recordings and 17 without, as the menu pictures need a recording.
        QStringList expected;
        for (const char* appearance : {"light", "dark"}) {
            expected << QString("home-%1.png").arg(appearance) << QString("home-hotkey-taken-%1.png").arg(appearance);
            for (int step = 0; step < 5; ++step) expected << QString("onboarding-%1-%2.png").arg(step).arg(appearance);
        }
        expected << "library-cards-light.png"
                 << "library-cards-dark.png";
        if (!empty)
            expected << "library-menu-light.png"
                     << "library-menu-dark.png";
        expected << "settings.png";
        QCOMPARE(names, expected);

        // Expected sizes are in logical units and files in device pixels: at scale 2 a home
        // picture is 2080 x 1400.
        const double scale = qApp->devicePixelRatio();
        for (const auto& f : files) {
            QImage picture(QString::fromStdString(f.string()));
            QVERIFY2(!picture.isNull(), f.c_str());
            const QString name = QString::fromStdString(f.filename().string());
            if (name.startsWith("settings")) {
                // The whole form: the window's width, at least its height.
                QCOMPARE(picture.width(), int(520 * scale));
                QVERIFY(picture.height() >= int(640 * scale));
            } else {
                // Library pictures are 292 units narrower than the window, so 748 x 700 at scale
                // 1.
                QSize size = name.startsWith("library") ? QSize(1040 - 292, 700) : QSize(1040, 700);
                QCOMPARE(picture.size(), size * scale);
            }
            // Not one flat colour: something was drawn.
            QSet<QRgb> colours;
            // Every seventh pixel each way is enough and keeps this quick: 149 x 100 samples for a
            // 1040 x 700 picture.
            for (int y = 0; y < picture.height(); y += 7)
                for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
            QVERIFY2(colours.size() > 8, f.c_str());
        }
    }
};

ZENTROPE_APP_TEST_MAIN(WindowPictureTests)
#include "WindowPictureTests.moc"
