// The editor's playback on a recording, as the editor runs it: the scene renderer at preview
// quality (1080-pixel short side) through the player, sound to the default PulseAudio sink when
// there is one. Prints one line per figure:
//   frames shown per second, frames skipped, CPU seconds per second of playback,
//   a look change (a new renderer built, swapped in) until its first frame is shown,
//   a seek while paused until the exact frame is shown (median and worst of 20).
//
//   media_player_bench BUNDLE [SECONDS]
// Driven by player_vs_ffplay.sh, which runs ffplay on the same file in the same run.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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

std::shared_ptr<const SceneFrameRenderer> makeRenderer(const Recording& r, const Style& style) {
    Size canvas = style.canvasSize(r.contentRect(0).size, 1080);
    auto scene = std::make_shared<const SceneRenderer>(RenderCache::shared(), r, style, canvas,
                                                       SceneRenderer::Quality::preview, 60.0);
    return std::make_shared<const SceneFrameRenderer>(scene);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: media_player_bench BUNDLE [SECONDS]\n";
        return 2;
    }
    double seconds = argc > 2 ? std::stod(argv[2]) : 20;
    auto recording = Recording::load(argv[1]);
    if (!recording) {
        std::cerr << recording.error().message << "\n";
        return 1;
    }
    Style style;
    auto composition = TravoComposition::make(*recording, makeRenderer(*recording, style));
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
    std::printf("playback: %.1f s, %.1f frames shown per second, %lld shown, %lld skipped, sound %s\n", wall,
                double(stats.framesShown) / wall, (long long)stats.framesShown, (long long)stats.framesSkipped,
                withSound ? "through PulseAudio (its clock leads)" : "off (host clock)");
    std::printf("cpu: %.2f cores while playing (%.1f s of %.1f s)\n", cpu / wall, cpu, wall);

    // Look changes while playing: build a renderer for another background, swap it in, wait for
    // the first frame after the swap.
    player.seek(0);
    player.play();
    std::vector<double> looks, builds;
    for (int i = 0; i < 8; ++i) {
        Style next = style;
        next.background = Style::Background::gradient((i + 1) % 6);
        double t0 = hostNow();
        auto renderer = makeRenderer(*recording, next);
        builds.push_back(hostNow() - t0);
        int64_t before;
        {
            std::lock_guard<std::mutex> g(m);
            before = frames;
        }
        player.setVideoComposition(TravoComposition::videoComposition(renderer));
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, std::chrono::seconds(5), [&] { return frames > before; });
        looks.push_back(hostNow() - t0);
        g.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    player.pause();
    std::printf("look change to screen: median %.0f ms, worst %.0f ms (building the renderer: median %.0f ms)\n",
                median(looks) * 1000, *std::max_element(looks.begin(), looks.end()) * 1000, median(builds) * 1000);

    std::vector<double> seeks;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, length);
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> done{false};
        double t0 = hostNow();
        player.seek(at(random), [&](bool) { done = true; });
        while (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
        seeks.push_back(hostNow() - t0);
    }
    std::printf("seek to exact frame: median %.0f ms, worst %.0f ms\n", median(seeks) * 1000,
                *std::max_element(seeks.begin(), seeks.end()) * 1000);
    return 0;
}
