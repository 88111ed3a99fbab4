// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's player on real files: exact seeks, playback to the trim end, swapping the look
// in place, skipping frames under a slow renderer without holding up the sound, and sound that
// reaches a PulseAudio null sink.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdio>

#include "Base/HostClock.h"
#include "Image/PlanePool.h"
#include "Media/Player.h"
#include "Media/VideoDecoder.h"
#include "Render/SceneRenderer.h"
#include "MediaFixtures.h"
#include "Capture/AudioSource.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/Pulse/PulsePlayerOutput.h"
#include "TempDir.h"
#include "TestDesktop.h"

namespace travo {
namespace {

using test::TempDir;

// Which level frame (see makeLevelFrame) a rendered BGRA frame shows, read at its centre.
int levelOf(const SourceFrame& f) {
    const uint8_t* p = f.planes[0] + size_t(f.height / 2) * f.strides[0] + size_t(f.width / 2) * 4;
    double grey = p[1];
    return int(std::lround(grey * 219.0 / 255.0 / 8.0));
}

// Waits until `done` holds, polling; false after `seconds`.
template <typename F>
bool waitFor(F done, double seconds = 10) {
    double deadline = hostNow() + seconds;
    while (!done()) {
        if (hostNow() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Seeks and waits for the completion.
bool seekAndWait(Player& player, double t) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> result;
    player.seek(t, [&](bool finished) {
        std::lock_guard<std::mutex> g(m);
        result = finished;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> g(m);
    cv.wait_for(g, std::chrono::seconds(10), [&] { return result.has_value(); });
    return result.value_or(false);
}

// A renderer that takes `delay` per frame, as a heavy look on a slow machine would.
class SlowRenderer : public test::StretchRenderer {
public:
    SlowRenderer(Size canvas, double delay) : StretchRenderer(canvas), delay_(delay) {}
    Image render(const SourceFrame& frame, const SourceFrame* camera, double t) const override {
        std::this_thread::sleep_for(std::chrono::duration<double>(delay_));
        return StretchRenderer::render(frame, camera, t);
    }

private:
    double delay_;
};

class PlayerTest : public ::testing::Test {
protected:
    // Ten source frames 0.1 s apart (levels 0..9), 1 s long.
    void SetUp() override {
        recording_ = test::makeBundle(dir_.path() / "rec", 64, 36, 1.0);
        std::vector<double> times;
        for (int i = 0; i < 10; ++i) times.push_back(0.1 * i);
        test::writeLevelMovie(recording_.videoURL(), 64, 36, times, 1.0);
    }

    TravoComposition compose(std::shared_ptr<const FrameRenderer> renderer) {
        auto c = TravoComposition::make(recording_, std::move(renderer));
        EXPECT_TRUE(c) << (c ? "" : c.error().message);
        return c.value();
    }

    TempDir dir_;
    Recording recording_;
};

TEST_F(PlayerTest, SeekShowsExactlyTheFrameForTheTime) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    struct Case {
        const char* name;
        double seek;
        double time;    // where the player is afterwards
        int64_t frame;  // the composition frame shown (1/60 s)
        int level;      // the source frame inside it
    } cases[] = {
        {"start", 0, 0, 0, 0},
        {"on a source frame", 0.5, 0.5, 30, 5},
        {"just before one, on the 1/600 grid", 0.095, 0.095, 5, 0},
        {"rounded to 1/600 onto a source frame", 0.09995, 0.1, 6, 1},
        {"between output frames", 0.71, 0.71, 42, 7},
        {"backwards", 0.2, 0.2, 12, 2},
        {"negative clamps to 0", -3, 0, 0, 0},
        {"past the end clamps to the end", 7, 1.0, 59, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(seekAndWait(player, c.seek));
        EXPECT_NEAR(player.currentTime(), c.time, 1e-9);
        auto frame = player.currentFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, 32);
        EXPECT_NEAR(frame->time, double(c.frame) / 60, 1e-9);
        EXPECT_EQ(levelOf(*frame), c.level);
    }
}

TEST_F(PlayerTest, LaterSeekReplacesAnEarlierOne) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<SlowRenderer>(Size{32, 18}, 0.05))));
    std::atomic<int> first{-1};
    player.seek(0.3, [&](bool finished) { first = finished; });
    ASSERT_TRUE(seekAndWait(player, 0.8));
    EXPECT_TRUE(waitFor([&] { return first != -1; }));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(levelOf(*player.currentFrame()), 8);
}

TEST_F(PlayerTest, PlaysInOrderAndStopsAtTheForwardEnd) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    std::mutex m;
    std::vector<double> observed;
    auto token = player.addPeriodicTimeObserver(1.0 / 30, [&](double t) {
        std::lock_guard<std::mutex> g(m);
        observed.push_back(t);
    });
    std::vector<int64_t> shown;
    player.setFrameReadyCallback([&] {
        auto f = player.currentFrame();
        std::lock_guard<std::mutex> g(m);
        shown.push_back(std::llround(f->time * 60));
    });
    player.setPlaybackRange(0.5, 0.9);
    ASSERT_TRUE(seekAndWait(player, 0.5));
    player.play();
    EXPECT_EQ(player.rate(), 1);
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0; }));
    EXPECT_NEAR(player.currentTime(), 0.9, 1e-9);
    // The observers hear of the end on the player's thread, just after the rate drops.
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(m);
        return !observed.empty() && observed.back() >= 0.9 - 1e-9;
    }));
    player.removeTimeObserver(token);
    std::lock_guard<std::mutex> g(m);
    ASSERT_GE(shown.size(), 2u);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
    EXPECT_EQ(shown.front(), 30);
    EXPECT_EQ(shown.back(), 53);  // the last frame before 0.9 s
    ASSERT_GE(observed.size(), 3u);
    for (size_t i = 1; i < observed.size(); ++i) EXPECT_GE(observed[i], observed[i - 1]);
    EXPECT_NEAR(observed.back(), 0.9, 1e-9);
    auto stats = player.statistics();
    EXPECT_EQ(stats.framesShown + stats.framesSkipped, 24);  // frames 30..53, each shown once or skipped
}

// Through a time map the player's time line is the video's: a cut is skipped, a sped-up
// stretch plays fast, seeks and the clock are video time, and a new map keeps the playhead on
// the same moment of the recording.
TEST_F(PlayerTest, PlaysThroughCutsAndSpeedUps) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    ASSERT_TRUE(seekAndWait(player, 0.65));
    // Kept 0 … 0.2, cut 0.2 … 0.6, kept 0.6 … 0.7, twice as fast 0.7 … 0.9, kept 0.9 … 1: 0.5 s.
    const std::vector<TimeEdit> edits{{0.2, 0.6, TimeEdit::Kind::cut, 1}, {0.7, 0.9, TimeEdit::Kind::speed, 2}};
    player.setTimeMap(TimeMap(edits, 1.0));
    EXPECT_NEAR(player.duration(), 0.5, 1e-9);
    ASSERT_TRUE(waitFor([&] { return player.currentFrame().has_value(); }));
    EXPECT_NEAR(player.currentTime(), 0.25, 1e-9) << "recording 0.65 s";
    ASSERT_TRUE(waitFor([&] { return levelOf(*player.currentFrame()) == 6; }));

    const std::pair<double, int> seeks[] = {{0.1, 1}, {0.25, 6}, {0.35, 8}, {0.45, 9}, {0.19, 1}};
    for (const auto& [t, level] : seeks) {
        ASSERT_TRUE(seekAndWait(player, t));
        EXPECT_NEAR(player.currentFrame()->time, std::floor(t * 60 + 1e-6) / 60, 1e-9);
        EXPECT_EQ(levelOf(*player.currentFrame()), level) << "video " << t;
    }

    std::mutex m;
    std::vector<int> levels;
    player.setFrameReadyCallback([&] {
        auto f = player.currentFrame();
        std::lock_guard<std::mutex> g(m);
        levels.push_back(levelOf(*f));
    });
    ASSERT_TRUE(seekAndWait(player, 0));
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0; }));
    EXPECT_NEAR(player.currentTime(), 0.5, 1e-9);
    std::lock_guard<std::mutex> g(m);
    ASSERT_FALSE(levels.empty());
    for (int level : levels) EXPECT_TRUE(level < 2 || level > 5) << "level " << level << " is in the cut";
    EXPECT_EQ(levels.back(), 9);
}

TEST_F(PlayerTest, PlayAtTheForwardEndStartsAgainAtTheReverseEnd) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    player.setPlaybackRange(0.4, 0.6);
    ASSERT_TRUE(seekAndWait(player, 0.6));
    player.play();
    EXPECT_GE(player.currentTime(), 0.4);
    EXPECT_LT(player.currentTime(), 0.55);
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0; }));
    EXPECT_NEAR(player.currentTime(), 0.6, 1e-9);
}

TEST_F(PlayerTest, NewVideoCompositionRedrawsThePausedFrameWithoutReloading) {
    Player player;
    auto c = compose(std::make_shared<test::StretchRenderer>(Size{32, 18}));
    ASSERT_TRUE(player.replaceCurrentItem(c));
    ASSERT_TRUE(seekAndWait(player, 0.3));
    // The screen file goes away: a swap must not need to open it again.
    auto wider = std::make_shared<test::StretchRenderer>(Size{48, 18});
    player.setVideoComposition(TravoComposition::videoComposition(wider));
    ASSERT_TRUE(waitFor([&] {
        auto f = player.currentFrame();
        return f && f->width == 48;
    }));
    auto f = player.currentFrame();
    EXPECT_NEAR(f->time, 18.0 / 60, 1e-9);
    EXPECT_EQ(levelOf(*f), 3);
    EXPECT_NEAR(player.currentTime(), 0.3, 1e-9);
    EXPECT_EQ(player.rate(), 0);
}

// Source frames already decoded are drawn again, not decoded again: by a new look while paused,
// and by a seek back to a frame shown a moment ago.
TEST_F(PlayerTest, ALookSwapAndANearSeekDecodeNothingAgain) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    ASSERT_TRUE(seekAndWait(player, 0.3));
    ASSERT_TRUE(seekAndWait(player, 0.5));
    const int64_t decoded = player.statistics().framesDecoded;
    EXPECT_GE(decoded, 2);

    player.setVideoComposition(TravoComposition::videoComposition(std::make_shared<test::StretchRenderer>(Size{48, 18})));
    ASSERT_TRUE(waitFor([&] {
        auto f = player.currentFrame();
        return f && f->width == 48;
    }));
    EXPECT_EQ(levelOf(*player.currentFrame()), 5);
    EXPECT_EQ(player.statistics().framesDecoded, decoded);

    ASSERT_TRUE(seekAndWait(player, 0.3));
    EXPECT_EQ(levelOf(*player.currentFrame()), 3);
    EXPECT_EQ(player.currentFrame()->width, 48);
    EXPECT_EQ(player.statistics().framesDecoded, decoded);
}

// Output frames that show the same source frame (a still screen: one source frame for many
// 1/60 s frames) share the decoded frame: a seek to another of them decodes nothing, even after
// the decoder has moved on.
TEST_F(PlayerTest, ASeekWithinASourceFrameInHandDecodesNothing) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    ASSERT_TRUE(seekAndWait(player, 0.3));
    ASSERT_TRUE(seekAndWait(player, 0.7));
    const int64_t decoded = player.statistics().framesDecoded;
    for (double t : {0.35, 0.39, 0.75}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(seekAndWait(player, t));
        EXPECT_EQ(levelOf(*player.currentFrame()), int(t * 10));
        EXPECT_NEAR(player.currentFrame()->time, std::floor(t * 60 + 1e-6) / 60, 1e-9);
    }
    EXPECT_EQ(player.statistics().framesDecoded, decoded);
}

// A seek keeps the frames it decoded on the way from the key frame (the file has one, at 0):
// stepping back from its frame, or a seek a little before it, decodes nothing.
TEST_F(PlayerTest, StepsBackAfterASeekDecodeNothing) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    ASSERT_TRUE(waitFor([&] { return player.currentFrame().has_value(); }));
    ASSERT_TRUE(seekAndWait(player, 0.95));
    const int64_t decoded = player.statistics().framesDecoded;
    for (double t : {0.85, 0.8, 0.55, 0.15}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(seekAndWait(player, t));
        EXPECT_EQ(levelOf(*player.currentFrame()), int(t * 10 + 1e-9));
        EXPECT_NEAR(player.currentFrame()->time, std::floor(t * 60 + 1e-6) / 60, 1e-9);
    }
    EXPECT_EQ(player.statistics().framesDecoded, decoded);
}

// Scrubbing shows a decoded frame at hand at once, drawn at the time scrubbed to, then the exact
// frame; releasing ends on the exact frame. The file has one key frame, at 0, so decoding the
// frame for 0.75 starts there, and frame 0.2 (kept from the seek before) is the nearer stand-in.
TEST_F(PlayerTest, ScrubShowsAFrameAtHandAtOnceThenTheExactOne) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    ASSERT_TRUE(seekAndWait(player, 0.2));
    std::mutex m;
    std::vector<std::pair<int, double>> shown;  // level, time
    player.setFrameReadyCallback([&] {
        auto f = player.currentFrame();
        std::lock_guard<std::mutex> g(m);
        shown.emplace_back(levelOf(*f), f->time);
    });
    player.scrub(0.75);
    EXPECT_NEAR(player.currentTime(), 0.75, 1e-9);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(m);
        return !shown.empty() && shown.back().first == 7;
    }));
    {
        std::lock_guard<std::mutex> g(m);
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown.front().first, 2);
        EXPECT_NEAR(shown.front().second, 45.0 / 60, 1e-9);
    }
    std::atomic<int> done{-1};
    player.endScrub([&](bool finished) { done = finished; });
    ASSERT_TRUE(waitFor([&] { return done != -1; }));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(levelOf(*player.currentFrame()), 7);
    EXPECT_NEAR(player.currentFrame()->time, 45.0 / 60, 1e-9);
    EXPECT_NEAR(player.currentTime(), 0.75, 1e-9);
}

// A drag makes scrubs faster than frames can be drawn: only the latest is worked on, the ones
// it replaced are never shown, playback pauses and a seek still waiting ends unfinished.
TEST_F(PlayerTest, TheLatestScrubWins) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<SlowRenderer>(Size{32, 18}, 0.05))));
    ASSERT_TRUE(waitFor([&] { return player.currentFrame().has_value(); }));
    std::atomic<int> seekDone{-1};
    player.play();
    player.seek(0.9, [&](bool finished) { seekDone = finished; });
    player.resetStatistics();
    for (int i = 1; i <= 20; ++i) player.scrub(0.01 * i);
    player.scrub(0.45);
    EXPECT_EQ(player.rate(), 0);  // scrubbing pauses
    std::atomic<int> done{-1};
    player.endScrub([&](bool finished) { done = finished; });
    ASSERT_TRUE(waitFor([&] { return done != -1 && seekDone != -1; }));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(seekDone, 0);
    EXPECT_EQ(levelOf(*player.currentFrame()), 4);
    EXPECT_NEAR(player.currentFrame()->time, 27.0 / 60, 1e-9);
    EXPECT_LE(player.statistics().framesShown, 3);
}

// With the scene renderer, a frame that draws the same as the one before is shown again without
// rendering; every frame shown is still exactly the frame rendered afresh from its source frame.
TEST_F(PlayerTest, FramesThatDrawTheSameAreShownAgainNotRenderedAgain) {
    RenderCache cache(ImageRenderer::shared());
    Style style;
    auto scene = std::make_shared<const SceneRenderer>(cache, recording_, style, Size{64, 36},
                                                       SceneRenderer::Quality::preview, 60.0, ZoomPlan{});
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<SceneFrameRenderer>(scene))));
    ASSERT_TRUE(waitFor([&] { return player.currentFrame().has_value(); }));
    std::mutex m;
    std::vector<std::pair<double, std::vector<uint8_t>>> shown;
    player.setFrameReadyCallback([&] {
        auto f = player.currentFrame();
        std::vector<uint8_t> pixels;
        for (int y = 0; y < f->height; ++y)
            pixels.insert(pixels.end(), f->planes[0] + size_t(y) * f->strides[0],
                          f->planes[0] + size_t(y) * f->strides[0] + 4 * size_t(f->width));
        std::lock_guard<std::mutex> g(m);
        shown.emplace_back(f->time, std::move(pixels));
    });
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0; }));
    player.setFrameReadyCallback({});
    // Ten source frames, six output frames each: five of six draw what the one before drew.
    EXPECT_GT(player.statistics().framesReused, 0);

    auto decoder = VideoDecoder::open(recording_.videoURL());
    ASSERT_TRUE(decoder);
    auto pool = PlanePool::make(BufferFormat::bgra, 64, 36, 1);
    std::lock_guard<std::mutex> g(m);
    ASSERT_FALSE(shown.empty());
    for (const auto& [t, pixels] : shown) {
        auto source = (*decoder)->frameAt(t);
        ASSERT_TRUE(source);
        auto buffer = pool->acquire();
        ASSERT_TRUE(buffer);
        scene->renderInto(buffer->pixels, *source, nullptr, t);
        std::vector<uint8_t> fresh;
        for (int y = 0; y < 36; ++y)
            fresh.insert(fresh.end(), buffer->pixels.planes[0] + size_t(y) * buffer->pixels.strides[0],
                         buffer->pixels.planes[0] + size_t(y) * buffer->pixels.strides[0] + 4 * 64);
        EXPECT_EQ(pixels, fresh) << "frame at " << t;
    }
}

TEST_F(PlayerTest, NoItemMeansNoFrameAndNoTime) {
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    ASSERT_TRUE(waitFor([&] { return player.currentFrame().has_value(); }));
    ASSERT_TRUE(player.replaceCurrentItem(std::nullopt));
    EXPECT_FALSE(player.currentFrame());
    EXPECT_FALSE(player.hasItem());
    player.play();
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(player.currentTime(), 0);
    std::atomic<int> result{-1};
    player.seek(0.5, [&](bool finished) { result = finished; });
    EXPECT_EQ(result, 0);
}

TEST_F(PlayerTest, MissingScreenFileFailsAndKeepsNoItem) {
    auto c = compose(std::make_shared<test::StretchRenderer>(Size{32, 18}));
    // The first player gets the screen file `make` opened; any later one opens it again.
    Player first;
    ASSERT_TRUE(first.replaceCurrentItem(c));
    std::filesystem::remove(recording_.videoURL());
    Player player;
    EXPECT_FALSE(player.replaceCurrentItem(c));
    EXPECT_FALSE(player.hasItem());
}

// The sound plays through a real PulseAudio server; a renderer too slow for 60 fps costs frames
// but the clock, driven by the sound, keeps real time.
TEST_F(PlayerTest, SlowRenderingSkipsFramesButNeverHoldsUpTheSound) {
    auto server = test::TestSoundServer::start();
    ASSERT_TRUE(server);
    test::writeTone(recording_.folder / "system.caf", 1.0, 1000);
    Player::Options options;
    options.audioOutput = [] { return platform::makePulsePlayerOutput("Zentrope test"); };
    Player player(options);
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<SlowRenderer>(Size{32, 18}, 0.045))));
    ASSERT_TRUE(waitFor([&] { return player.currentFrame().has_value(); }));

    // Record the null sink's monitor while playing.
    auto capture = dir_.path() / "heard.wav";
    auto recorder = test::ChildProcess::spawn({"parecord", "--latency-msec=20", "--device=zentrope_null.monitor",
                                               "--file-format=wav", "--format=s16le", "--channels=1", capture.string()},
                                              {{"PULSE_SERVER", server->serverAddress()}});
    // A null sink wakes on the timer it set before it had any client (up to 2 s); only then
    // does it take sound at the pace its clients ask for.
    test::sleepSeconds(2.1);
    std::vector<int64_t> shown;
    std::mutex m;
    player.setFrameReadyCallback([&] {
        auto f = player.currentFrame();
        std::lock_guard<std::mutex> g(m);
        shown.push_back(std::llround(f->time * 60));
    });
    double started = hostNow();
    player.play();
    EXPECT_TRUE(player.audioActive());
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0; }));
    double took = hostNow() - started;
    test::sleepSeconds(0.2);
    recorder.stop();

    // Sound and clock ran in real time (plus the output's start-up latency), whatever the picture did.
    EXPECT_GT(took, 0.95);
    EXPECT_LT(took, 1.5);
    auto stats = player.statistics();
    EXPECT_GT(stats.framesSkipped, 0);
    EXPECT_LT(stats.framesShown, 40);
    std::lock_guard<std::mutex> g(m);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);

    auto level = server->run("sox '" + capture.string() + "' -n stat 2>&1 | grep 'RMS     amplitude'");
    double rms = 0;
    auto pos = level.out.find(':');
    if (pos != std::string::npos) rms = std::atof(level.out.c_str() + pos + 1);
    EXPECT_GT(rms, 0.02) << level.out;
}

// A renderer that can draw 25 of the 60 frames a second: the player draws about that many, the
// ones that will be due when they are drawn, so the frames skipped lie between the frames shown
// one or two at a time (60 / 25 = 2.4 frames apart) instead of frames being drawn late, thrown
// away, and the skips coming in runs.
TEST_F(PlayerTest, WhenRenderingCannotKeepUpSkipsAreSpreadEvenly) {
    auto rec = test::makeBundle(dir_.path() / "long", 64, 36, 2.0);
    test::writeLevelMovie(rec.videoURL(), 64, 36, {0, 0.5, 1.0, 1.5}, 2.0);
    auto composition = TravoComposition::make(rec, std::make_shared<SlowRenderer>(Size{32, 18}, 0.04));
    ASSERT_TRUE(composition);
    Player player;
    ASSERT_TRUE(player.replaceCurrentItem(composition.value()));
    ASSERT_TRUE(waitFor([&] { return player.currentFrame().has_value(); }));
    std::mutex m;
    std::vector<int64_t> shown;
    player.setFrameReadyCallback([&] {
        auto f = player.currentFrame();
        std::lock_guard<std::mutex> g(m);
        shown.push_back(std::llround(f->time * 60));
    });
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0; }));
    player.setFrameReadyCallback({});

    std::lock_guard<std::mutex> g(m);
    std::map<int64_t, int> gaps;  // frames skipped between two shown -> how often
    for (size_t i = 1; i < shown.size(); ++i) gaps[shown[i] - shown[i - 1] - 1]++;
    std::string seen;
    for (auto [gap, count] : gaps) seen += " " + std::to_string(gap) + " x" + std::to_string(count);
    SCOPED_TRACE("gaps:" + seen);
    // About 50 can be drawn in the 2 s; a stalled moment on a busy machine may cost a few.
    EXPECT_GE(shown.size(), 35u);
    // Three or more frames skipped in a row: a stall of the machine makes one now and then; frames
    // drawn late and thrown away make them most of the gaps.
    int runs = 0;
    for (auto [gap, count] : gaps)
        if (gap >= 3) runs += count;
    EXPECT_LE(runs, std::max(2, int(shown.size()) / 10));
}

// Picture and sound in step: a click in the sound at 1 s and the source frame that starts at
// 1 s, the click timed as the null sink's monitor hears it (host-clock stamps of the capture
// source), the frame when the player shows it.
TEST_F(PlayerTest, TheClickIsHeardWithItsFrame) {
    auto server = test::TestSoundServer::start();
    ASSERT_TRUE(server);
    auto rec = test::makeBundle(dir_.path() / "click", 64, 36, 2.0);
    test::writeLevelMovie(rec.videoURL(), 64, 36, {0, 0.5, 1.0, 1.5}, 2.0);  // levels 0, 1, 2, 3
    test::ffmpeg("-f lavfi -i \"aevalsrc=if(between(t\\,1\\,1.004)\\,0.9\\,0):s=48000:d=2\" -c:a pcm_f32le '" +
                 (rec.folder / "system.caf").string() + "'");
    auto composition = TravoComposition::make(rec, std::make_shared<test::StretchRenderer>(Size{32, 18}));
    ASSERT_TRUE(composition);

    std::mutex m;
    std::optional<double> heard;
    auto source = platform::makePulseAudioSource();
    AudioStreamCallbacks callbacks;
    callbacks.onBuffer = [&](const AudioSampleBuffer& b) {
        if (!b.format || b.format->sampleType != SampleType::float32 || b.planes.empty()) return;
        auto samples = reinterpret_cast<const float*>(b.planes[0]);
        int step = b.format->interleaved ? int(b.format->channels) : 1;
        for (int64_t i = 0; i < b.frameCount; ++i) {
            if (std::abs(samples[i * step]) > 0.3) {
                std::lock_guard<std::mutex> g(m);
                if (!heard) heard = b.time + double(i) / b.format->sampleRate;
                return;
            }
        }
    };
    auto monitor = source->openSystemSound(callbacks);
    ASSERT_TRUE(monitor) << monitor.error().message;
    ASSERT_TRUE((*monitor)->start());

    Player::Options options;
    options.audioOutput = [] { return platform::makePulsePlayerOutput("Zentrope test"); };
    Player player(options);
    ASSERT_TRUE(player.replaceCurrentItem(composition.value()));
    std::optional<double> shown;
    player.setFrameReadyCallback([&] {
        auto f = player.currentFrame();
        std::lock_guard<std::mutex> g(m);
        if (!shown && f && levelOf(*f) == 2) shown = hostNow();
    });
    test::sleepSeconds(2.1);  // see SlowRenderingSkipsFramesButNeverHoldsUpTheSound
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0; }));
    test::sleepSeconds(0.3);
    (*monitor)->stop();
    std::lock_guard<std::mutex> g(m);
    ASSERT_TRUE(heard);
    ASSERT_TRUE(shown);
    double offset = *shown - *heard;
    std::printf("frame shown %.1f ms after its click was heard\n", offset * 1000);
    EXPECT_LT(std::abs(offset), 0.045);
}

TEST_F(PlayerTest, WithoutASoundServerPlaysOnTheHostClock) {
    test::writeTone(recording_.folder / "system.caf", 1.0, 1000);
    Player::Options options;
    options.audioOutput = []() -> Result<std::unique_ptr<PlayerAudioOutput>> { return Error("no server"); };
    Player player(options);
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    player.setPlaybackRange(std::nullopt, 0.3);
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.rate() == 0; }, 5));
    EXPECT_NEAR(player.currentTime(), 0.3, 1e-9);
    EXPECT_FALSE(player.audioActive());
}

// A sound output whose flush, once sound was written, waits until the test lets it go, like one
// whose server is slow to drop its buffer: the player's sound thread gives up its lock meanwhile.
class HeldFlushOutput : public PlayerAudioOutput {
public:
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool flushing = false;
        bool release = false;
        std::atomic<int> writes{0};
    };
    explicit HeldFlushOutput(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    Status write(const float*, int frames) override {
        ++gate_->writes;
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t(1e6 * frames / Player::kSampleRate)));
        return {};
    }
    double latencySeconds() override { return 0; }
    void flush() override {
        if (gate_->writes == 0) return;  // the flush before the first run: nothing to hold
        std::unique_lock<std::mutex> g(gate_->lock);
        gate_->flushing = true;
        gate_->changed.notify_all();
        gate_->changed.wait(g, [&] { return gate_->release; });
    }

private:
    std::shared_ptr<Gate> gate_;
};

// The item goes (the editor closing) while the sound thread is inside a flush after a seek: when
// it comes back it finds no item to play and waits, instead of opening the sound of none.
TEST_F(PlayerTest, AnItemRemovedDuringASoundFlushIsNotPlayed) {
    test::writeTone(recording_.folder / "system.caf", 1.0, 1000);
    auto gate = std::make_shared<HeldFlushOutput::Gate>();
    Player::Options options;
    options.audioOutput = [gate]() -> Result<std::unique_ptr<PlayerAudioOutput>> {
        return std::unique_ptr<PlayerAudioOutput>(std::make_unique<HeldFlushOutput>(gate));
    };
    Player player(options);
    ASSERT_TRUE(player.replaceCurrentItem(compose(std::make_shared<test::StretchRenderer>(Size{32, 18}))));
    player.play();
    ASSERT_TRUE(waitFor([&] { return gate->writes > 0; }, 10)) << "the sound plays";
    player.seek(0.5);
    {
        std::unique_lock<std::mutex> g(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(g, std::chrono::seconds(10), [&] { return gate->flushing; }));
    }
    ASSERT_TRUE(player.replaceCurrentItem(std::nullopt));
    {
        std::lock_guard<std::mutex> g(gate->lock);
        gate->release = true;
    }
    gate->changed.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(player.rate(), 0);
}

}  // namespace
}  // namespace travo
