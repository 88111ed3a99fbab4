// End to end through the desktop portal on GNOME's compositor running headless:
// `zentrope-cli record` asks xdg-desktop-portal for the screen, the portal's own chooser dialog
// (xdg-desktop-portal-gnome) shows on the compositor and is answered the way a user answers it
// (pointer clicks on its monitor row and its Share button, injected through the compositor's
// remote-desktop API, found on a picture of the monitor), and a second `record` uses the restore
// token and shows no dialog. The bundle holds the monitor's picture, the injected pointer moves,
// and exports.

#include <cmath>
#include <deque>
#include <regex>

#include <gtest/gtest.h>

#include "Bundle/Recording.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"
#include "WaylandSupport.h"

using namespace travo;
using namespace travo::platform;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Box {
    int minX = 0, minY = 0, maxX = -1, maxY = -1;  // inclusive
    int area = 0;
    bool empty() const { return area == 0; }
    int centerX() const { return (minX + maxX) / 2; }
    int centerY() const { return (minY + maxY) / 2; }
    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};

bool near(const std::array<int, 3>& rgb, int r, int g, int b, int tolerance) {
    return std::abs(rgb[0] - r) <= tolerance && std::abs(rgb[1] - g) <= tolerance && std::abs(rgb[2] - b) <= tolerance;
}

// The largest 4-connected region of pixels that `match`.
Box largestRegion(const ScreenWatcher::Picture& p, const std::function<bool(const std::array<int, 3>&)>& match) {
    Box best;
    if (p.bgra.empty()) return best;
    std::vector<uint8_t> state(size_t(p.width) * p.height, 0);  // 0 unseen, 1 seen
    std::deque<int> queue;
    for (int start = 0; start < p.width * p.height; ++start) {
        if (state[start]) continue;
        state[start] = 1;
        if (!match(p.rgb(start % p.width, start / p.width))) continue;
        Box box{start % p.width, start / p.width, start % p.width, start / p.width, 0};
        queue.push_back(start);
        while (!queue.empty()) {
            int i = queue.front();
            queue.pop_front();
            int x = i % p.width, y = i / p.width;
            ++box.area;
            box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
            box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= p.width || n[1] >= p.height) continue;
                int j = n[1] * p.width + n[0];
                if (state[j]) continue;
                state[j] = 1;
                if (match(p.rgb(n[0], n[1]))) queue.push_back(j);
            }
        }
        if (box.area > best.area) best = box;
    }
    return best;
}

// Waits until the watcher's picture has a region that `match`es with at least `minArea` pixels.
Box waitForRegion(const ScreenWatcher& watcher, double seconds, int minArea,
                  const std::function<bool(const std::array<int, 3>&)>& match) {
    const double end = seconds * 10;
    for (int i = 0; i < end; ++i) {
        Box b = largestRegion(watcher.latest(), match);
        if (b.area >= minArea) return b;
        sleepSeconds(0.1);
    }
    return {};
}

bool magenta(const std::array<int, 3>& c) { return near(c, 255, 0, 255, 40); }

// The last frame of a movie (RGB) as a picture.
ScreenWatcher::Picture lastFrame(const fs::path& movie) {
    const size_t frame = size_t(kWidth) * kHeight * 3;
    std::string all = runCommand("ffmpeg -v error -i '" + movie.string() + "' -f rawvideo -pix_fmt bgra - 2>/dev/null").out;
    ScreenWatcher::Picture p;
    if (all.size() < frame / 3 * 4) return p;
    p.width = kWidth;
    p.height = kHeight;
    p.bgra.assign(all.end() - long(frame / 3 * 4), all.end());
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

}  // namespace

TEST(PortalEndToEnd, RecordsThroughThePortalDialogAndThenWithoutIt) {
    auto gnome = TestGnome::start(kWidth, kHeight);
    ASSERT_TRUE(gnome);
    ASSERT_TRUE(gnome->startPortal());
    auto cast = MutterScreenCast::start();  // the test's own eyes and hands on the compositor
    ASSERT_TRUE(cast);
    auto watcher = ScreenWatcher::start(cast->nodeID(), kWidth, kHeight);
    ASSERT_TRUE(watcher);

    // A client window painted in one colour: its pixels are known wherever the compositor puts it.
    TempDir work;
    writeText(work / "client" / "gtk-3.0" / "gtk.css",
              "* { background-color: #ff00ff; background-image: none; color: #ff00ff; border-color: #ff00ff;"
              " box-shadow: none; text-shadow: none; outline-color: #ff00ff; caret-color: #ff00ff; }\n");
    ChildProcess client = gnome->launch({"zenity", "--text-info", "--filename=/dev/null", "--width=480", "--height=320",
                                         "--title=Zentrope portal test"},
                                        {{"XDG_CONFIG_HOME", (work / "client").string()}});
    const Box window = waitForRegion(*watcher, 45, 100000, magenta);
    ASSERT_FALSE(window.empty()) << "the client window never showed (" << watcher->count() << " pictures): "
                                 << readText(gnome->runtimeDir() / "client.log");

    auto env = gnome->clientEnvironment();
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    env["TRAVO_LIBRARY"] = (work / "library").string();
    env["XDG_CONFIG_HOME"] = (work / "config").string();
    const std::string cli = builtProgram("zentrope-cli").string();

    // First run: the portal asks.
    ChildProcess first = ChildProcess::spawn({cli, "record", "--duration", "5"}, env, work / "first.log");
    // The dialog's monitor list: the one pure white card on the screen.
    const Box row = waitForRegion(*watcher, 30, 5000, [](const std::array<int, 3>& c) { return near(c, 255, 255, 255, 0); });
    ASSERT_FALSE(row.empty()) << "the portal's dialog never showed\n" << readText(work / "first.log");
    ASSERT_TRUE(cast->click(row.centerX(), row.centerY()));
    // With a monitor chosen, Share turns the theme's blue: the largest blue thing on the screen
    // (the "Remember this selection" box is the same blue, and much smaller).
    const Box share = waitForRegion(*watcher, 10, 1500, [](const std::array<int, 3>& c) { return near(c, 53, 132, 228, 30); });
    ASSERT_FALSE(share.empty()) << "Share never became clickable";
    ASSERT_TRUE(cast->click(share.centerX(), share.centerY()));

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
    EXPECT_EQ(found, path.size()) << r.events.moveCount() << " moves";
    // The client sets its own cursor under the pointer: its picture comes with the stream.
    EXPECT_FALSE(r.events.cursorImages.empty());
    for (const auto& [id, image] : r.events.cursorImages)
        EXPECT_TRUE(fs::exists(folder / "cursors" / image.file)) << id;

    // The client window's pixels where the compositor showed them, and the desktop beside it.
    const ScreenWatcher::Picture last = lastFrame(folder / "screen.mov");
    ASSERT_FALSE(last.bgra.empty());
    EXPECT_TRUE(magenta(last.rgb(window.centerX(), window.centerY())));
    EXPECT_TRUE(magenta(last.rgb(window.minX + 10, window.maxY - 10)));
    EXPECT_FALSE(magenta(last.rgb(window.maxX + 20, window.centerY())));

    CommandResult exported = runCommand("TRAVO_LIBRARY='" + (work / "library").string() + "' XDG_CONFIG_HOME='" +
                                        (work / "config").string() + "' '" + cli + "' export '" + folder.string() + "' 2>&1");
    EXPECT_EQ(exported.status, 0) << exported.out;

    // The check: the cursor came with the stream; clicks and keys did not (no input devices here).
    CommandResult checked = runCommand("'" + cli + "' check '" + folder.string() + "' 2>&1");
    EXPECT_NE(checked.out.find("  ok       " + std::to_string(r.events.moveCount()) + " cursor positions logged."),
              std::string::npos) << checked.out;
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
