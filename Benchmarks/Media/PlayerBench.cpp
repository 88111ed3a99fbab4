// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's playback on a recording, as the editor runs it: the scene renderer at preview
// quality through the player, at the size the editor renders in its default window (the 16:9
// picture shown 1180 x 664 is rendered 720 lines high; PREVIEW_SHORT_SIDE changes it), sound to
// the default PulseAudio sink when there is one. Prints one line per figure:
//   frames shown per second, frames skipped, frames reused or redrawn in part, CPU seconds per
//   second of playback;
//   look changes while playing (a new renderer built on the process's render cache, as the
//   editor builds it, swapped in) until the first frame drawn with it is shown, p50 and p95 for
//   each kind: zoom level, background, padding, camera bubble size;
//   a seek while paused until the exact frame is shown (p50, p95 of 20 random seeks over the
//   whole recording);
//   a scrub: positions 1/10 s apart, as a drag along the strip makes them, until a frame for
//   each shows, and letting go until the exact frame shows (p50, p95);
//   peak memory (resident set).
// With a camera.mov in the bundle, the camera bubble is on (the bundle's meta.json is not changed).
//
//   media_player_bench BUNDLE [SECONDS]
// Driven by player_vs_ffplay.sh, which runs ffplay on the same file in the same run.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Base/HostClock.h"
#include "Media/Player.h"
#include "Platform/Linux/Pulse/PulsePlayerOutput.h"
#include "Render/SceneRenderer.h"

using namespace travo;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024;
}

double previewShortSide() {
    const char* text = std::getenv("PREVIEW_SHORT_SIDE");
    double side = text ? std::atof(text) : 720;
    return side >= 2 ? side : 720;
}

std::shared_ptr<const SceneFrameRenderer> makeRenderer(const Recording& r, const Style& style, const ZoomPlan& plan) {
    Size canvas = style.canvasSize(r.contentRect(0).size, previewShortSide());
    auto scene = std::make_shared<const SceneRenderer>(RenderCache::shared(), r, style, canvas,
                                                       SceneRenderer::Quality::preview, 60.0, plan);
    return std::make_shared<const SceneFrameRenderer>(scene);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0);
    return v[std::min(i, v.size() - 1)];
}

std::string figures(const std::vector<double>& seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "p50 %.0f ms, p95 %.0f ms", percentile(seconds, 0.5) * 1000,
                  percentile(seconds, 0.95) * 1000);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: media_player_bench BUNDLE [SECONDS]\n";
        return 2;
    }
    double seconds = argc > 2 ? std::stod(argv[2]) : 20;
    auto loaded = Recording::load(argv[1]);
    if (!loaded) {
        std::cerr << loaded.error().message << "\n";
        return 1;
    }
    Recording recording = *loaded;
    std::error_code ec;
    if (std::filesystem::exists(recording.cameraURL(), ec)) recording.meta.hasCamera = true;
    Style style;
    ZoomPlan plan = ZoomPlan::automatic(recording, style.zoom);
    auto composition = TravoComposition::make(recording, makeRenderer(recording, style, plan));
    if (!composition) {
        std::cerr << composition.error().message << "\n";
        return 1;
    }
    Player::Options options;
    options.audioOutput = [] { return platform::makePulsePlayerOutput("Zentrope benchmark"); };
    Player player(options);
    std::mutex m;
    std::condition_variable cv;
    int64_t frames = 0;
    player.setFrameReadyCallback([&] {
        std::lock_guard<std::mutex> g(m);
        ++frames;
        cv.notify_all();
    });
    if (Status s = player.replaceCurrentItem(*composition); !s) {
        std::cerr << s.error().message << "\n";
        return 1;
    }
    double length = std::min(seconds, composition->asset.duration());
    player.setPlaybackRange(std::nullopt, length);

    // Warm-up: the caches the renderer fills on its first frames.
    player.play();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    player.pause();
    player.seek(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.resetStatistics();

    double cpu0 = cpuSeconds(), wall0 = hostNow();
    player.play();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool withSound = player.audioActive();
    while (player.rate() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double wall = hostNow() - wall0, cpu = cpuSeconds() - cpu0;
    auto stats = player.statistics();
    std::printf("playback: %.1f s, %.1f frames shown per second, %lld shown, %lld skipped (%.1f %%), sound %s\n", wall,
                double(stats.framesShown) / wall, (long long)stats.framesShown, (long long)stats.framesSkipped,
                100.0 * double(stats.framesSkipped) / double(std::max<int64_t>(1, stats.framesShown + stats.framesSkipped)),
                withSound ? "through PulseAudio (its clock leads)" : "off (host clock)");
    std::printf("frames reused whole %lld, redrawn in part %lld, source frames decoded %lld\n",
                (long long)stats.framesReused, (long long)stats.framesRedrawnInPart, (long long)stats.framesDecoded);
    std::printf("cpu: %.2f cores while playing (%.1f s of %.1f s)\n", cpu / wall, cpu, wall);

    // Look changes while playing, as the editor makes them: a renderer built for the new look on
    // the shared render cache, swapped in; the time until the first frame drawn with it shows.
    player.seek(0);
    player.play();
    auto lookChange = [&](const Style& next, const ZoomPlan& nextPlan, std::vector<double>& builds) {
        if (player.rate() == 0) {
            player.seek(0);
            player.play();
        }
        double t0 = hostNow();
        auto renderer = makeRenderer(recording, next, nextPlan);
        builds.push_back(hostNow() - t0);
        int64_t before;
        {
            std::lock_guard<std::mutex> g(m);
            before = frames;
        }
        player.setVideoComposition(TravoComposition::videoComposition(renderer));
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, std::chrono::seconds(5), [&] { return frames > before; });
        double took = hostNow() - t0;
        g.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return took;
    };
    struct Kind {
        const char* name;
        std::function<void(int, Style&, ZoomPlan&)> change;
    };
    const Style::Zoom levels[] = {Style::Zoom::subtle, Style::Zoom::normal, Style::Zoom::off};
    const CameraStyle::Size sizes[] = {CameraStyle::Size::small, CameraStyle::Size::large, CameraStyle::Size::medium};
    std::vector<Kind> kinds = {
        {"zoom level",
         [&](int i, Style& s, ZoomPlan& p) {
             s.zoom = levels[i % 3];
             p = ZoomPlan::automatic(recording, s.zoom);
         }},
        {"background", [](int i, Style& s, ZoomPlan&) { s.background = Style::Background::gradient((i + 1) % 6); }},
        // A slider drag: a new padding every time.
        {"padding", [](int i, Style& s, ZoomPlan&) { s.padding = 0.04 + 0.004 * i; }},
        {"bubble size", [&](int i, Style& s, ZoomPlan&) { s.camera.size = sizes[i % 3]; }},
    };
    constexpr int kChanges = 10;
    for (const Kind& kind : kinds) {
        std::vector<double> looks, builds;
        for (int i = 0; i < kChanges; ++i) {
            Style next = style;
            ZoomPlan nextPlan = plan;
            kind.change(i, next, nextPlan);
            looks.push_back(lookChange(next, nextPlan, builds));
        }
        std::printf("look change to screen, %s: %s (building the renderer: %s)\n", kind.name, figures(looks).c_str(),
                    figures(builds).c_str());
    }
    player.pause();
    player.setVideoComposition(TravoComposition::videoComposition(makeRenderer(recording, style, plan)));

    auto seekAndWait = [&](double t) {
        std::atomic<bool> done{false};
        double t0 = hostNow();
        player.seek(t, [&](bool) { done = true; });
        while (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return hostNow() - t0;
    };
    std::vector<double> seeks;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, composition->asset.duration());
    for (int i = 0; i < 20; ++i) seeks.push_back(seekAndWait(at(random)));
    std::printf("seek to exact frame: %s\n", figures(seeks).c_str());

    // A drag along the strip: forwards 1/10 s a step, then back over the same stretch, each
    // position until a frame for it shows; then letting go, until the exact frame shows.
    auto scrubAndWait = [&](double t) {
        int64_t before;
        {
            std::lock_guard<std::mutex> g(m);
            before = frames;
        }
        double t0 = hostNow();
        player.scrub(t);
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, std::chrono::seconds(5), [&] { return frames > before; });
        return hostNow() - t0;
    };
    std::vector<double> scrubs, releases;
    for (int drag = 0; drag < 4; ++drag) {
        double start = length * (0.1 + 0.2 * drag);
        for (int i = 0; i < 15; ++i) scrubs.push_back(scrubAndWait(start + 0.1 * i));
        for (int i = 14; i >= 1; --i) scrubs.push_back(scrubAndWait(start + 0.1 * i + 0.05));
        std::atomic<bool> done{false};
        double t0 = hostNow();
        player.endScrub([&](bool) { done = true; });
        while (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
        releases.push_back(hostNow() - t0);
    }
    std::printf("scrub (positions 0.1 s apart, forwards and back) to a frame shown: %s\n", figures(scrubs).c_str());
    std::printf("letting go of a scrub to the exact frame: %s\n", figures(releases).c_str());
    std::printf("peak memory: %.0f MB\n", peakMegabytes());
    return 0;
}
