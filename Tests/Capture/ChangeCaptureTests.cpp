// SPDX-License-Identifier: GPL-3.0-or-later
// Capture that costs what changes: a still X display gives about one frame a second, changes
// give frames at their times, and a picture built from the changed rectangles alone equals a
// full grab, pixel for pixel. Real Xvfb, real X clients, the real writer and decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "Base/HostClock.h"
#include "Capture/ScreenRecorder.h"
#include "CaptureSupport.h"
#include "Media/VideoDecoder.h"
#include "Platform/Linux/LinuxCapture.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// The luma of the middle of a decoded frame.
int middleLuma(const SourceFrame& f) {
    return f.planes[0][size_t(f.height / 2) * size_t(f.strides[0]) + size_t(f.width / 2)];
}

// Frames of a display stream as they arrive, without an encoder in the way. Only the latest is
// held: the stream's buffers are few, as they would be with an encoder.
struct Catcher {
    std::mutex mutex;
    std::optional<ScreenFrame> latest;
    size_t complete = 0;
    int idle = 0;

    ScreenStreamCallbacks callbacks() {
        ScreenStreamCallbacks cb;
        cb.onFrame = [this](ScreenFrame&& f) {
            std::lock_guard<std::mutex> g(mutex);
            if (f.status == FrameStatus::idle) {
                ++idle;
            } else {
                ++complete;
                latest = std::move(f);
            }
        };
        return cb;
    }
    size_t count() {
        std::lock_guard<std::mutex> g(mutex);
        return complete;
    }
    std::optional<ScreenFrame> last() {
        std::lock_guard<std::mutex> g(mutex);
        return latest;
    }
};

ResolvedTarget wholeDisplay() {
    auto content = platform::makeX11ScreenSource()->capturableContent();
    EXPECT_TRUE(content);
    auto target = ScreenRecorder::resolve(CaptureTarget::display(content->displays.at(0).id), *content);
    EXPECT_TRUE(target);
    return *target;
}

// A recorder of the whole display at 30 frames a second, prepared and given time to settle.
std::unique_ptr<ScreenRecorder> recordWholeDisplay(const fs::path& folder) {
    ResolvedTarget target = wholeDisplay();
    auto recorder = std::make_unique<ScreenRecorder>(folder, platform::makeX11ScreenSource(), nullptr);
    CaptureOptions options;
    options.target = target.target;
    options.fps = 30;
    if (!recorder->prepare(target, options)) return nullptr;
    sleepSeconds(0.3);
    return recorder;
}

StreamConfiguration configFor(const ResolvedTarget& t, int fps) {
    StreamConfiguration config;
    config.width = int(t.geometry.videoSize.width);
    config.height = int(t.geometry.videoSize.height);
    config.fps = fps;
    config.pixelFormat = StreamPixelFormat::yuv420VideoRange;
    return config;
}

bool samePicture(const SourceFrame& a, const SourceFrame& b, std::string& where) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int i = 0; i < 3; ++i) {
        int rows = i == 0 ? a.height : a.height / 2, cols = i == 0 ? a.width : a.width / 2;
        for (int y = 0; y < rows; ++y)
            if (std::memcmp(a.planes[i] + size_t(y) * a.strides[i], b.planes[i] + size_t(y) * b.strides[i], size_t(cols))) {
                where = "plane " + std::to_string(i) + " row " + std::to_string(y);
                return false;
            }
    }
    return true;
}

}  // namespace

// A still screen with a pointer that moves now and then keeps about two frames a second; a burst of
// changes keeps its frames; each change is in screen.mov at its time, and seeking back and forth
// finds it there. Only the changes are reported as such, never the still picture written again.
TEST(ChangeCapture, StillScreenKeepsTwoFramesASecondAndChangesKeepTheirTimes) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    desktop->run("xsetroot -solid '#404040'");
    TempDir dir;
    auto recorder = recordWholeDisplay(dir.path());
    ASSERT_TRUE(recorder);
    std::vector<double> changes;  // the capture queue's until finish()
    recorder->onScreenChange = [&](double t) { changes.push_back(t); };
    const double start = recorder->begin();
    // 0..3 s still, the pointer moving every 0.3 s (the cursor is not in the grab).
    for (int i = 0; i < 10; ++i) {
        desktop->run("xdotool mousemove " + std::to_string(100 + 30 * i) + " " + std::to_string(100 + 20 * i));
        sleepSeconds(0.3);
    }
    while (hostNow() < start + 3.0) sleepSeconds(0.01);
    // From 3 s: the background changes ten times, about every 0.1 s.
    const double burstStart = hostNow() - start;
    const char* burst[] = {"#505050", "#606060", "#707070", "#808080", "#909090",
                           "#a0a0a0", "#b0b0b0", "#c0c0c0", "#d0d0d0", "#e0e0e0"};
    for (const char* colour : burst) {
        desktop->run(std::string("xsetroot -solid '") + colour + "'");
        sleepSeconds(0.1);
    }
    const double burstEnd = hostNow() - start;
    // One more change at a known moment, then still again.
    while (hostNow() < start + 4.5) sleepSeconds(0.01);
    const double beforeLast = hostNow() - start;
    desktop->run("xsetroot -solid '#202020'");
    const double lastChange = hostNow() - start;
    sleepSeconds(2.5);
    auto summary = recorder->finish();
    ASSERT_TRUE(summary) << summary.error().message;

    auto times = videoFrameTimes(dir / "screen.mov");
    ASSERT_FALSE(times.empty());
    auto countIn = [&](double from, double to) {
        return std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t < to; });
    };
    std::printf("%zu frames in %.1f s: %ld in the still 3 s, %ld in the burst of ten changes; %lld unchanged ticks\n",
                times.size(), summary->durationSeconds, long(countIn(0, 3)), long(countIn(burstStart, burstEnd)),
                (long long)summary->framesUnchanged);
    // At 0, then about every half second (each closes a fragment on disk), and a pair at the due
    // key frame (the tick before it and the key frame itself).
    EXPECT_LE(countIn(0, 3), 10);
    EXPECT_GE(countIn(burstStart, burstEnd), 9);
    EXPECT_GT(summary->framesUnchanged, 100);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], 0.55) << "at " << times[i];
    EXPECT_NEAR(times.back(), summary->durationSeconds, 0.55);

    // Reported changes: none while the screen stood still, about four a second (never three
    // within a quarter second) through the burst, and the last change.
    auto changesIn = [&](double from, double to) {
        return std::count_if(changes.begin(), changes.end(), [&](double t) { return t >= from && t < to; });
    };
    std::printf("screen changes reported at:");
    for (double t : changes) std::printf(" %.3f", t);
    std::printf("\n");
    EXPECT_EQ(changesIn(0, burstStart), 0);
    EXPECT_GE(changesIn(burstStart, burstEnd), std::max(2L, long((burstEnd - burstStart) / 0.5)));
    EXPECT_EQ(changesIn(burstEnd, beforeLast), 0);
    EXPECT_EQ(changesIn(beforeLast, lastChange + 0.5), 1);
    EXPECT_EQ(changesIn(lastChange + 0.5, summary->durationSeconds + 1), 0);
    for (size_t i = 2; i < changes.size(); ++i) EXPECT_GE(changes[i] - changes[i - 2], 0.25) << "at " << changes[i];

    // Seeking: the frame in effect shows each background at its time, backwards and forwards.
    auto decoder = VideoDecoder::open(dir / "screen.mov");
    ASSERT_TRUE(decoder);
    struct Probe {
        double t;
        int luma;  // the grey in BT.709 video range: 16 + 219 * level / 255
    };
    // The last change is in the frame within a tick (1/30 s) of its command having returned.
    const Probe probes[] = {{lastChange + 1.5, 43},   {1.5, 71}, {lastChange + 0.07, 43}, {2.9, 71},
                            {beforeLast - 0.05, 208}, {0.0, 71}};
    for (const auto& p : probes) {
        auto f = (*decoder)->frameAt(p.t);
        ASSERT_TRUE(f) << f.error().message;
        EXPECT_NEAR(middleLuma(*f), p.luma, 4) << "at " << p.t;
    }
}

// Typing into an xterm changes a few small rectangles: the picture made by converting only those
// into the kept one is the picture a full grab gives.
TEST(ChangeCapture, SmallChangesConvertToTheSamePictureAsAFullGrab) {
    auto desktop = TestDesktop::start({800, 600, true});
    ASSERT_TRUE(desktop);
    auto term = desktop->launch({"xterm", "-geometry", "60x20+37+23", "-title", "typing"});
    auto win = desktop->waitForWindow("typing");
    ASSERT_NE(win, 0u);
    sleepSeconds(0.5);
    ResolvedTarget target = wholeDisplay();
    auto source = platform::makeX11ScreenSource();
    Catcher changing;
    auto stream = source->openStream(target.filter, configFor(target, 30), changing.callbacks());
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->start());
    sleepSeconds(0.5);
    const size_t before = changing.count();
    desktop->run("xdotool windowactivate --sync " + std::to_string(win) + " type --delay 60 'echo small changes'");
    // Until the terminal has drawn the last key (a loaded machine may take a while): no new
    // picture for 0.6 s (an unchanged screen is sent again once a second).
    for (int i = 0; i < 20; ++i) {
        const size_t seen = changing.count();
        sleepSeconds(0.6);
        if (changing.count() == seen) break;
    }
    (*stream)->stop();
    EXPECT_GE(changing.count(), before + 5) << "typing gave no frames";
    auto built = changing.last();
    ASSERT_TRUE(built);

    Catcher whole;
    auto full = source->openStream(target.filter, configFor(target, 30), whole.callbacks());
    ASSERT_TRUE(full);
    ASSERT_TRUE((*full)->start());
    while (whole.count() == 0) sleepSeconds(0.01);
    (*full)->stop();
    std::string where;
    EXPECT_TRUE(samePicture(built->image, whole.last()->image, where)) << "differs at " << where;
}

// A still screen changes nothing, yet a crash must never cost more than the last second: while
// recording, the part of screen.mov that is already whole on disk reaches back at most 1 s from
// now, at any moment (looks at odd times, between key frames and right after them).
TEST(ChangeCapture, StillScreenKeepsAllButTheLastSecondOnDisk) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    desktop->run("xsetroot -solid '#404040'");
    TempDir dir;
    auto recorder = recordWholeDisplay(dir.path());
    ASSERT_TRUE(recorder);
    const double start = recorder->begin();
    // What a reader finds in the file as it stands (a copy, as recovery would find it after a kill).
    auto readableSeconds = [&] {
        fs::path copy = dir / "copy.mov";
        fs::copy_file(dir / "screen.mov", copy, fs::copy_options::overwrite_existing);
        auto decoder = VideoDecoder::open(copy);
        return decoder ? (*decoder)->info().durationSeconds : 0.0;
    };
    for (double at : {1.3, 2.05, 2.5, 3.7, 4.45, 6.5}) {
        while (hostNow() < start + at) sleepSeconds(0.01);
        const double now = hostNow() - start;
        const double readable = readableSeconds();
        std::printf("at %.2f s: %.2f s readable\n", now, readable);
        EXPECT_GE(readable, now - 1.0) << "at " << now << " s";
    }
    auto summary = recorder->finish();
    ASSERT_TRUE(summary) << summary.error().message;
}
