// SPDX-License-Identifier: GPL-3.0-or-later
// Building the cursor track and the camera path for long synthetic recordings, and the cost of
// the per-frame queries.
//
// The recording: a display capture, 1920 x 1080, the cursor logged at 240 Hz gliding between
// click targets, a click every 3 s, and a 2 s typing burst (8 keys a second, caret samples) once a
// minute, all within one area of the screen that changes every minute. A click every 3 s keeps
// one group open for the whole recording, so the plan is one block as long as the recording,
// re-aimed at every click and smoothed end to end: the camera path's worst case.
//
// Memory: this program counts every heap allocation; "peak_MB" is the highest heap in use while
// building, above what was in use before (the recording itself is not counted; "input_MB" is).
//
// Run: build/benchmarks/MotionBenchmark [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <random>

#include "Bundle/Layout.h"
#include "Motion/CameraPath.h"
#include "Motion/CursorTrack.h"
#include "Motion/ZoomPlanner.h"

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void* counted(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    long long now = liveBytes += (long long)malloc_usable_size(p);
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
    return p;
}
void uncounted(void* p) {
    if (!p) return;
    liveBytes -= (long long)malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

using namespace travo;

namespace {

Recording synthetic(double seconds) {
    RecordingMeta meta;
    meta.kind = CaptureKind::display;
    meta.captureRect = Rect(0, 0, 1920, 1080);
    meta.videoSize = {1920, 1080};
    meta.duration = seconds;
    EventLog ev;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(-1, 1);

    // The user works in one area of the screen for a minute at a time; click targets fall within
    // 250 x 150 pixels of its middle, close enough that every group keeps a block.
    std::vector<Point> areas;
    for (double t = 0; t <= seconds + 60; t += 60) areas.push_back({960 + 460 * unit(rng), 540 + 240 * unit(rng)});
    // Click targets every 3 s; the cursor glides to each one over the second before it.
    std::vector<Point> targets;
    for (double t = 0; t <= seconds + 3; t += 3) {
        Point a = areas[size_t(t / 60)];
        targets.push_back({a.x + 250 * unit(rng), a.y + 150 * unit(rng)});
    }
    size_t n = size_t(seconds * 240);
    ev.moves.reserve(3 * n);
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / 240;
        size_t k = size_t(t / 3);
        double phase = std::clamp((t - 3 * double(k) - 1.5) / 1.0, 0.0, 1.0);
        double s = phase * phase * (3 - 2 * phase);
        Point a = targets[k], b = targets[k + 1];
        double wobble = 3 * std::sin(t * 7);
        // Rounded as the input recorder stores them.
        ev.moves.insert(ev.moves.end(), {std::round(t * 1e4) / 1e4, std::round((a.x + (b.x - a.x) * s + wobble) * 100) / 100,
                                         std::round((a.y + (b.y - a.y) * s) * 100) / 100});
    }
    for (size_t k = 1; 3.0 * double(k) < seconds; ++k) {
        double t = 3.0 * double(k);
        Point p = targets[k];
        ev.clicks.push_back({t, p.x, p.y, 0, true});
        ev.clicks.push_back({t + 0.12, p.x, p.y, 0, false});
    }
    for (double start = 31; start + 2 < seconds; start += 60) {
        Point a = areas[size_t(start / 60)];
        for (double t = start; t < start + 2; t += 0.125) {
            ev.keys.push_back({t, std::nullopt});
            ev.carets.push_back({t, Rect(a.x - 80 + 80 * (t - start), a.y, 2, 18)});
        }
        ev.keys.push_back({start + 2.5, "⌘S"});
        ev.scrolls.push_back(start + 2.7);
    }
    return Recording("/nonexistent", meta, ev);
}

Layout wideLayout() { return Layout({1920, 1080}, Rect(0, 0, 1920, 1080), 0.075); }

double megabytes(long long bytes) { return double(bytes) / (1024.0 * 1024.0); }

long long inputBytes(const Recording& r) {
    const EventLog& e = r.events;
    return (long long)(e.moves.capacity() * sizeof(double) + e.clicks.capacity() * sizeof(EventLog::Click) +
                       e.keys.capacity() * sizeof(EventLog::Key) + e.carets.capacity() * sizeof(EventLog::Caret));
}

// args: minutes
void BM_TrackAndPath(benchmark::State& state) {
    Recording r = synthetic(double(state.range(0)) * 60);
    ZoomPlan plan = ZoomPlanner::plan(r, Style::Zoom::normal);
    Layout layout = wideLayout();
    long long peak = 0;
    for (auto _ : state) {
        long long before = liveBytes.load();
        peakBytes = before;
        CursorTrack track(r, 1.0, true);
        CameraPath path(r, track, layout, plan);
        benchmark::DoNotOptimize(path.fx.data());
        peak = std::max(peak, peakBytes.load() - before);
    }
    state.counters["peak_MB"] = megabytes(peak);
    state.counters["input_MB"] = megabytes(inputBytes(r));
    state.counters["blocks"] = double(plan.blocks.size());
}
BENCHMARK(BM_TrackAndPath)->Arg(10)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CursorTrack(benchmark::State& state) {
    Recording r = synthetic(double(state.range(0)) * 60);
    for (auto _ : state) {
        CursorTrack track(r, 1.0, true);
        benchmark::DoNotOptimize(track.xs.data());
    }
}
BENCHMARK(BM_CursorTrack)->Arg(10)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CameraPath(benchmark::State& state) {
    Recording r = synthetic(double(state.range(0)) * 60);
    ZoomPlan plan = ZoomPlanner::plan(r, Style::Zoom::normal);
    CursorTrack track(r, 1.0, true);
    Layout layout = wideLayout();
    for (auto _ : state) {
        CameraPath path(r, track, layout, plan);
        benchmark::DoNotOptimize(path.fx.data());
    }
}
BENCHMARK(BM_CameraPath)->Arg(10)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(3);

// The planner is not part of the goal but runs whenever an editor opens; shown for scale.
void BM_Plan(benchmark::State& state) {
    Recording r = synthetic(double(state.range(0)) * 60);
    for (auto _ : state) benchmark::DoNotOptimize(ZoomPlanner::plan(r, Style::Zoom::normal).blocks.size());
}
BENCHMARK(BM_Plan)->Arg(10)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(3);

// Per-frame queries at scattered times, so that nothing stays in cache by accident.
struct Built {
    Recording recording;
    CursorTrack track;
    CameraPath path;
    std::vector<double> times;
    explicit Built(double minutes)
        : recording(synthetic(minutes * 60)),
          track(recording, 1.0, true),
          path(recording, track, wideLayout(), ZoomPlanner::plan(recording, Style::Zoom::normal)) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> t(0, minutes * 60);
        times.resize(4096);
        for (double& v : times) v = t(rng);
    }
};

const Built& built(int minutes) {
    static Built ten(10), hour(60), two(120);
    return minutes == 10 ? ten : minutes == 60 ? hour : two;
}

template <typename Query>
void queryBenchmark(benchmark::State& state, Query query) {
    const Built& b = built(int(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(b, b.times[i]));
        i = (i + 1) & 4095;
    }
}

void BM_Position(benchmark::State& s) {
    queryBenchmark(s, [](const Built& b, double t) { return b.track.position(t); });
}
void BM_Opacity(benchmark::State& s) {
    queryBenchmark(s, [](const Built& b, double t) { return b.track.opacity(t); });
}
void BM_PressScale(benchmark::State& s) {
    queryBenchmark(s, [](const Built& b, double t) { return b.track.pressScale(t); });
}
void BM_State(benchmark::State& s) {
    queryBenchmark(s, [](const Built& b, double t) { return b.path.state(t); });
}
// Frame order at 60 frames per second, as playback and export ask.
void BM_StateInFrameOrder(benchmark::State& state) {
    const Built& b = built(int(state.range(0)));
    double duration = b.recording.meta.duration;
    size_t frame = 0;
    for (auto _ : state) {
        double t = double(frame) / 60;
        benchmark::DoNotOptimize(b.path.state(t));
        benchmark::DoNotOptimize(b.track.position(t));
        frame = t > duration ? 0 : frame + 1;
    }
}
BENCHMARK(BM_StateInFrameOrder)->Arg(10)->Arg(120);
BENCHMARK(BM_Position)->Arg(10)->Arg(120);
BENCHMARK(BM_Opacity)->Arg(10)->Arg(120);
BENCHMARK(BM_PressScale)->Arg(10)->Arg(120);
BENCHMARK(BM_State)->Arg(10)->Arg(120);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
