// SPDX-License-Identifier: GPL-3.0-or-later
// End to end through the desktop portal on GNOME's compositor running headless:
// `zentrope-cli record` asks xdg-desktop-portal for the screen, the portal's own chooser dialog
// (xdg-desktop-portal-gnome) shows on the compositor and is answered the way a user answers it
// (pointer clicks on its monitor row and its Share button, injected through the compositor's
// remote-desktop API, found on a picture of the monitor), and a second `record` uses the restore
// token and shows no dialog. The bundle holds the monitor's picture, the injected pointer moves,
// and exports.

#include <cmath>
#include <csignal>
#include <deque>
#include <regex>

#include <gtest/gtest.h>

#include "Base/HostClock.h"
#include "Bundle/Recording.h"
#include "Media/VideoDecoder.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"
#include "PortalDialog.h"
#include "WaylandSupport.h"

using namespace travo;
using namespace travo::platform;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

bool magenta(const std::array<int, 3>& c) { return near(c, 255, 0, 255, 40); }

// The last frame of a movie, as a picture (through a PPM file beside it).
ScreenWatcher::Picture lastFrame(const fs::path& movie) {
    const fs::path ppm = movie.parent_path().parent_path() / "last-frame.ppm";
    runCommand("ffmpeg -v error -i '" + movie.string() + "' -fps_mode passthrough -update 1 -c:v ppm -f image2 -y '" +
               ppm.string() + "' 2>/dev/null");
    std::string data = readText(ppm);
    ScreenWatcher::Picture p;
    int width = 0, height = 0, max = 0, used = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &max, &used) != 3 || max != 255) return p;
    const size_t start = size_t(used) + 1;  // one white space after the header
    if (data.size() < start + size_t(width) * height * 3) return p;
    p.width = width;
    p.height = height;
    p.bgra.resize(size_t(width) * height * 4);
    for (size_t k = 0; k < size_t(width) * height; ++k) {
        p.bgra[4 * k] = uint8_t(data[start + 3 * k + 2]);
        p.bgra[4 * k + 1] = uint8_t(data[start + 3 * k + 1]);
        p.bgra[4 * k + 2] = uint8_t(data[start + 3 * k]);
        p.bgra[4 * k + 3] = 255;
    }
    return p;
}

bool waitForText(const fs::path& file, const std::string& text, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (readText(file).find(text) != std::string::npos) return true;
        sleepSeconds(0.1);
    }
    return false;
}

fs::path recordedFolder(const std::string& output) {
    std::smatch m;
    static const std::regex into("Recording into ([^\n;]+)");
    return std::regex_search(output, m, into) ? fs::path(m[1].str()) : fs::path();
}

// A client window painted in one colour: its pixels are known wherever the compositor puts it.
ChildProcess launchMagentaClient(const TestGnome& gnome, const fs::path& configHome) {
    writeText(configHome / "gtk-3.0" / "gtk.css",
              "* { background-color: #ff00ff; background-image: none; color: #ff00ff; border-color: #ff00ff;"
              " box-shadow: none; text-shadow: none; outline-color: #ff00ff; caret-color: #ff00ff; }\n");
    return gnome.launch({"zenity", "--text-info", "--filename=/dev/null", "--width=480", "--height=320",
                         "--title=Zentrope portal test"},
                        {{"XDG_CONFIG_HOME", configHome.string()}});
}

}  // namespace

TEST(PortalEndToEnd, RecordsThroughThePortalDialogAndThenWithoutIt) {
    auto gnome = TestGnome::start(kWidth, kHeight);
    ASSERT_TRUE(gnome);
    ASSERT_TRUE(gnome->startPortal());
    auto cast = MutterScreenCast::start();  // the test's own eyes and hands on the compositor
    ASSERT_TRUE(cast);
    auto watcher = ScreenWatcher::start(cast->nodeID(), kWidth, kHeight);
    ASSERT_TRUE(watcher);

    TempDir work;
    ChildProcess client = launchMagentaClient(*gnome, work / "client");
    // Where the compositor shows it is read from the monitor's picture (once it has settled).
    Box window = waitForRegion(*watcher, 45, 100000, magenta);
    if (window.empty()) window = Box{kWidth / 2 - 60, kHeight / 2 - 60, kWidth / 2 + 60, kHeight / 2 + 60, 1};

    auto env = gnome->clientEnvironment();
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    env["TRAVO_LIBRARY"] = (work / "library").string();
    env["XDG_CONFIG_HOME"] = (work / "config").string();
    const std::string cli = builtProgram("zentrope-cli").string();

    // First run: the portal asks.
    ChildProcess first = ChildProcess::spawn({cli, "record", "--duration", "5"}, env, work / "first.log");
    answerTheDialog(*watcher, *cast, work / "first.log");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForText(work / "first.log", "Recording into", 30)) << readText(work / "first.log");
    // Pointer moves while recording, the last ones over the client window.
    const std::vector<Point> path = {{100, 100},
                                     {1200, 650},
                                     {double(window.centerX() - 50), double(window.centerY())},
                                     {double(window.centerX()), double(window.centerY() + 30)}};
    for (const Point& p : path) {
        sleepSeconds(0.6);
        ASSERT_TRUE(cast->movePointer(p.x, p.y));
    }
    ASSERT_EQ(first.wait(60), 0) << readText(work / "first.log");
    const std::string firstOutput = readText(work / "first.log");
    const fs::path folder = recordedFolder(firstOutput);
    ASSERT_FALSE(folder.empty()) << firstOutput;
    EXPECT_NE(readText(work / "config" / "Zentrope" / "Zentrope.conf").find("screenCastRestoreToken="), std::string::npos);

    auto loaded = Recording::load(folder);
    ASSERT_TRUE(loaded) << loaded.error().message;
    const Recording& r = *loaded;
    EXPECT_EQ(r.meta.kind, CaptureKind::display);
    EXPECT_EQ(r.meta.captureRect, Rect(0, 0, kWidth, kHeight));
    EXPECT_EQ(r.meta.videoSize, Size(kWidth, kHeight));
    EXPECT_EQ(r.meta.scale, 1);
    EXPECT_GT(r.meta.duration, 4.5);
    EXPECT_GT(r.meta.hostStart, 0);
    size_t found = 0;
    for (size_t i = 0; i < r.events.moveCount() && found < path.size(); ++i)
        if (r.events.moves[3 * i + 1] == path[found].x && r.events.moves[3 * i + 2] == path[found].y) ++found;
    EXPECT_EQ(found, path.size()) << r.events.moveCount() << " moves\n" << firstOutput;
    // The client sets its own cursor under the pointer: its picture comes with the stream.
    EXPECT_FALSE(r.events.cursorImages.empty());
    for (const auto& [id, image] : r.events.cursorImages)
        EXPECT_TRUE(fs::exists(folder / "cursors" / image.file)) << id;

    // The client window's pixels where the compositor shows them (the screen is still by now),
    // and the desktop beside it.
    const Box shown = largestRegion(watcher->latest(), magenta);
    ASSERT_GE(shown.area, 100000) << "the client window never showed";
    const ScreenWatcher::Picture last = lastFrame(folder / "screen.mov");
    ASSERT_EQ(last.width, kWidth);
    const Box recorded = largestRegion(last, magenta);
    EXPECT_NEAR(recorded.minX, shown.minX, 2);
    EXPECT_NEAR(recorded.minY, shown.minY, 2);
    EXPECT_NEAR(recorded.maxX, shown.maxX, 2);
    EXPECT_NEAR(recorded.maxY, shown.maxY, 2);
    EXPECT_TRUE(magenta(last.rgb(shown.centerX(), shown.centerY())));
    EXPECT_FALSE(magenta(last.rgb(shown.maxX + 20, shown.centerY())));

    CommandResult exported = runCommand("TRAVO_LIBRARY='" + (work / "library").string() + "' XDG_CONFIG_HOME='" +
                                        (work / "config").string() + "' '" + cli + "' export '" + folder.string() +
                                        "' 2>&1");
    EXPECT_EQ(exported.status, 0) << exported.out;

    // The check: the cursor came with the stream; clicks and keys did not (no input devices here).
    CommandResult checked = runCommand("'" + cli + "' check '" + folder.string() + "' 2>&1");
    EXPECT_NE(checked.out.find("  ok       " + std::to_string(r.events.moveCount()) + " cursor positions logged."),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("  warning  No clicks, scrolls or keys were recorded"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find(kNoCursorMetadataNote), std::string::npos) << checked.out;

    // Second run: the restore token stands for the user's answer; no dialog, nobody clicks.
    ChildProcess second = ChildProcess::spawn({cli, "record", "--duration", "2"}, env, work / "second.log");
    ASSERT_EQ(second.wait(45), 0) << "the second run waited for an answer\n" << readText(work / "second.log");
    const fs::path again = recordedFolder(readText(work / "second.log"));
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again, folder);
    auto reloaded = Recording::loadMeta(again);
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    EXPECT_EQ(reloaded->videoSize, Size(kWidth, kHeight));
    client.stop();
}

// A monitor scaled by 2 (2560 x 1440 pixels, 1280 x 720 points): the portal says its size in
// points, the stream has the pixels. The movie is recorded at the pixels, meta.json says scale 2
// with the capture rectangle in points, and the moves are points, like on X11.
TEST(PortalEndToEnd, AScaledMonitorIsRecordedAtItsPixelsWithEventsInPoints) {
    constexpr int kPixelsWide = 2560, kPixelsHigh = 1440;
    auto gnome = TestGnome::start(kPixelsWide, kPixelsHigh, 2);
    ASSERT_TRUE(gnome);
    ASSERT_TRUE(gnome->startPortal());
    auto cast = MutterScreenCast::start();
    ASSERT_TRUE(cast);
    auto watcher = ScreenWatcher::start(cast->nodeID(), kPixelsWide, kPixelsHigh);
    ASSERT_TRUE(watcher);
    TempDir work;
    ChildProcess client = launchMagentaClient(*gnome, work / "client");
    Box window = waitForRegion(*watcher, 45, 4 * 100000, magenta);
    if (window.empty())
        window = Box{kPixelsWide / 2 - 100, kPixelsHigh / 2 - 100, kPixelsWide / 2 + 100, kPixelsHigh / 2 + 100, 1};

    auto env = gnome->clientEnvironment();
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    env["TRAVO_LIBRARY"] = (work / "library").string();
    env["XDG_CONFIG_HOME"] = (work / "config").string();
    ChildProcess run = ChildProcess::spawn({builtProgram("zentrope-cli").string(), "record", "--duration", "8"}, env,
                                           work / "run.log");
    answerTheDialog(*watcher, *cast, work / "run.log");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForText(work / "run.log", "Recording into", 30)) << readText(work / "run.log");
    // Pointer positions are given in the stream's pixels; the desktop's points are half of them.
    const std::vector<Point> pixels = {{400, 300}, {2000, 1200}, {double(window.centerX()), double(window.centerY())}};
    for (const Point& p : pixels) {
        sleepSeconds(0.3);
        ASSERT_TRUE(cast->movePointer(p.x, p.y));
    }
    ASSERT_EQ(run.wait(60), 0) << readText(work / "run.log");
    const fs::path folder = recordedFolder(readText(work / "run.log"));
    auto loaded = Recording::load(folder);
    ASSERT_TRUE(loaded) << loaded.error().message;
    const Recording& r = *loaded;
    EXPECT_EQ(r.meta.scale, 2);
    EXPECT_EQ(r.meta.videoSize, Size(kPixelsWide, kPixelsHigh));
    EXPECT_EQ(r.meta.captureRect, Rect(0, 0, kPixelsWide / 2, kPixelsHigh / 2));
    size_t found = 0;
    for (size_t i = 0; i < r.events.moveCount() && found < pixels.size(); ++i)
        if (r.events.moves[3 * i + 1] == pixels[found].x / 2 && r.events.moves[3 * i + 2] == pixels[found].y / 2)
            ++found;
    EXPECT_EQ(found, pixels.size()) << r.events.moveCount() << " moves";
    // The whole monitor, not a corner of it: the client window where the compositor showed it.
    const Box shown = largestRegion(watcher->latest(), magenta);
    ASSERT_GE(shown.area, 4 * 100000) << "the client window never showed";
    EXPECT_NEAR(shown.width(), 2 * 480, 40) << "the client draws at the monitor's scale";
    const ScreenWatcher::Picture last = lastFrame(folder / "screen.mov");
    ASSERT_EQ(last.width, kPixelsWide);
    const Box recorded = largestRegion(last, magenta);
    EXPECT_NEAR(recorded.minX, shown.minX, 2);
    EXPECT_NEAR(recorded.minY, shown.minY, 2);
    EXPECT_NEAR(recorded.maxX, shown.maxX, 2);
    EXPECT_NEAR(recorded.maxY, shown.maxY, 2);
    client.stop();
}

// Paused through the portal with SIGUSR1: the stream stays open, so the resume needs no dialog;
// eight seconds with three paused make five, and the pointer moved while paused is found where it
// went only from the resume on.
TEST(PortalEndToEnd, APauseKeepsTheStreamAndLeavesItsStretchOut) {
    auto gnome = TestGnome::start(kWidth, kHeight);
    ASSERT_TRUE(gnome);
    ASSERT_TRUE(gnome->startPortal());
    auto cast = MutterScreenCast::start();
    ASSERT_TRUE(cast);
    auto watcher = ScreenWatcher::start(cast->nodeID(), kWidth, kHeight);
    ASSERT_TRUE(watcher);
    TempDir work;
    auto env = gnome->clientEnvironment();
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    env["TRAVO_LIBRARY"] = (work / "library").string();
    env["XDG_CONFIG_HOME"] = (work / "config").string();
    const std::string cli = builtProgram("zentrope-cli").string();

    ChildProcess run = ChildProcess::spawn({cli, "record", "--duration", "8"}, env, work / "run.log");
    answerTheDialog(*watcher, *cast, work / "run.log");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForText(work / "run.log", "Recording into", 30)) << readText(work / "run.log");
    ASSERT_TRUE(cast->movePointer(200, 200));
    sleepSeconds(2.0);
    const double pausedAt = hostNow();
    run.signal(SIGUSR1);
    ASSERT_TRUE(waitForText(work / "run.log", "Paused at 0:0", 5)) << readText(work / "run.log");
    sleepSeconds(1.0);
    ASSERT_TRUE(cast->movePointer(900, 500));
    sleepSeconds(2.0);
    const double resumedAt = hostNow();
    run.signal(SIGUSR1);
    ASSERT_TRUE(waitForText(work / "run.log", "Resumed", 5)) << readText(work / "run.log");
    sleepSeconds(1.0);
    ASSERT_TRUE(cast->movePointer(1000, 600));
    ASSERT_EQ(run.wait(30), 0) << readText(work / "run.log");

    const fs::path folder = recordedFolder(readText(work / "run.log"));
    auto loaded = Recording::load(folder);
    ASSERT_TRUE(loaded) << loaded.error().message;
    const RecordingMeta& meta = loaded->meta;
    EXPECT_NEAR(meta.duration, 8.0 - (resumedAt - pausedAt), 0.3);
    ASSERT_TRUE(meta.pauses);
    ASSERT_EQ(meta.pauses->size(), 1u);
    const double seam = meta.pauses->front();
    EXPECT_NEAR(seam, 2.0, 0.3);
    auto movie = VideoDecoder::open(folder / "screen.mov");
    ASSERT_TRUE(movie);
    EXPECT_NEAR((*movie)->info().durationSeconds, meta.duration, 0.15);
    bool before = false, afterResume = false, later = false;
    for (size_t i = 0; i < loaded->events.moveCount(); ++i) {
        auto m = loaded->events.move(i);
        EXPECT_LE(m.t, meta.duration + 0.01);
        if (m.p.x == 200 && m.p.y == 200 && m.t < seam) before = true;
        if (m.p.x == 900 && m.p.y == 500) {
            EXPECT_GE(m.t, seam);
            afterResume = true;
        }
        if (m.p.x == 1000 && m.p.y == 600) later = true;
    }
    EXPECT_TRUE(before);
    EXPECT_TRUE(afterResume);
    EXPECT_TRUE(later);
}
