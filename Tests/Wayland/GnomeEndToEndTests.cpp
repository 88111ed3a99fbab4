// SPDX-License-Identifier: GPL-3.0-or-later
// End to end on GNOME's compositor running headless: its screen cast (with the cursor as
// metadata) recorded through PipeWire into a bundle, pointer moves injected through its
// remote-desktop API, and the bundle exported by zentrope-cli.
//
// The portal's own dialog (xdg-desktop-portal-gnome) needs a user to answer it, so the stream is
// asked for from the compositor directly; the portal client's failures are tested in PortalCli.

#include <cmath>

#include <gtest/gtest.h>

#include "Base/HostClock.h"
#include "Bundle/Recording.h"
#include "Capture/RecordingSession.h"
#include "Platform/Linux/Wayland/PipeWireScreenStream.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"
#include "WaylandSupport.h"

using namespace travo;
using namespace travo::platform;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {
constexpr int kWidth = 1280, kHeight = 720;

// The last frame as RGB bytes (the compositor sends frames only when something changed, so the
// movie's frames are few and far between).
std::string lastFrame(const fs::path& movie, size_t frameBytes) {
    std::string all = runCommand("ffmpeg -v error -i '" + movie.string() + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null").out;
    return all.size() >= frameBytes ? all.substr(all.size() - frameBytes) : std::string();
}
}  // namespace

TEST(GnomeEndToEnd, RecordsTheMonitorWithInjectedPointerMovesAndExports) {
    auto gnome = TestGnome::start(kWidth, kHeight);
    ASSERT_TRUE(gnome);
    // A client window that draws: the compositor sends a first frame only once something draws.
    ChildProcess window = gnome->launch({"zenity", "--info", "--text=Zentrope on Wayland", "--width=500"});
    sleepSeconds(2);  // past the window's opening animation
    auto cast = MutterScreenCast::start();
    ASSERT_TRUE(cast);

    CapturableDisplay display;
    display.id = 1;
    display.frame = Rect(0, 0, kWidth, kHeight);
    display.main = true;
    auto source = std::make_shared<PipeWireScreenSource>(PipeWireRemote{-1, cast->nodeID()}, display,
                                                         std::make_shared<StreamCursor>());
    TempDir work;
    fs::path folder = work / "library" / "Recordings" / "take";
    CaptureOptions options;
    options.target = CaptureTarget::mainDisplay();
    options.fps = 30;
    RecordingSession::Services services;
    services.screen = source;
    services.inputLogger = waylandInputRecorderFactory(source->cursor());
    auto session = RecordingSession::make(folder, options, services);
    auto content = source->capturableContent();
    Status prepared = session->prepare(*content);
    ASSERT_TRUE(prepared) << prepared.error().message;
    sleepSeconds(0.5);
    session->begin();
    const std::vector<Point> path = {{200, 150}, {400, 300}, {640, 360}, {900, 500}};
    for (const Point& p : path) {
        sleepSeconds(0.5);
        ASSERT_TRUE(cast->movePointer(p.x, p.y));
    }
    sleepSeconds(0.5);
    auto finished = session->finish();
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_FALSE(finished->capture.stoppedBy);

    auto loaded = Recording::load(folder);
    ASSERT_TRUE(loaded) << loaded.error().message;
    const Recording& r = *loaded;
    EXPECT_EQ(r.meta.videoSize, Size(kWidth, kHeight));
    EXPECT_GT(finished->capture.framesWritten, 0);
    // Each injected position is logged exactly, in order.
    size_t found = 0;
    for (size_t i = 0; i < r.events.moveCount() && found < path.size(); ++i)
        if (r.events.moves[3 * i + 1] == path[found].x && r.events.moves[3 * i + 2] == path[found].y) ++found;
    EXPECT_EQ(found, path.size()) << r.events.moveCount() << " moves";
    // The compositor sends a cursor picture only once a surface under the pointer sets one (the
    // bare headless desktop has none), so pictures are checked with the producer stream instead.

    // The window (the theme's light grey) on the compositor's blue background, at the end.
    std::string rgb = lastFrame(folder / "screen.mov", size_t(kWidth) * kHeight * 3);
    ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3);
    size_t light = 0, blue = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        int red = uint8_t(rgb[i]), green = uint8_t(rgb[i + 1]), b = uint8_t(rgb[i + 2]);
        if (red > 225 && green > 225 && b > 225) ++light;
        if (b > red + 40) ++blue;
    }
    EXPECT_GT(light, 20000u) << "the client window";
    EXPECT_GT(blue, 500000u) << "the desktop";

    CommandResult exported = runCommand("TRAVO_LIBRARY='" + (work / "library").string() + "' XDG_CONFIG_HOME='" +
                                        (work / "config").string() + "' '" + builtProgram("zentrope-cli").string() +
                                        "' export '" + folder.string() + "' 2>&1");
    EXPECT_EQ(exported.status, 0) << exported.out;
    window.stop();
}
