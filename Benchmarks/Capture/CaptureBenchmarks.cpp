// SPDX-License-Identifier: GPL-3.0-or-later
// The capture path's BGRA -> 4:2:0 conversion of a whole display, next to libswscale doing the
// same conversion (BT.709, video range, one thread) as the movie writer used to.
//
// build/benchmarks/CaptureBenchmarks   (configure with -DZENTROPE_BUILD_BENCHMARKS=ON)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Image/Yuv420Conversion.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// The generator's fixed seed gives both benchmarks the same noise at a given size. Width and
// height must be even for the chroma planes to fit: 1920 x 1080 takes 8,294,400 bytes of bgra,
// 2,073,600 of y and 518,400 each of cb and cr. cb must stay declared before cr, which takes its
// size from it.
struct Frame {
    int w, h;
    std::vector<uint8_t> bgra, y, cb, cr;
    Frame(int width, int height)
        : w(width), h(height), bgra(size_t(w) * h * 4), y(size_t(w) * h), cb(size_t(w) * h / 4), cr(cb.size()) {
        std::mt19937 rng(1);
        for (auto& b : bgra) b = uint8_t(rng());
    }
};

void ours(benchmark::State& state) {
    Frame f(int(state.range(0)), int(state.range(1)));
    // The planes point into f's vectors, so those must not be resized while out is in use.
    travo::Yuv420Planes out{f.y.data(), f.cb.data(), f.cr.data(), f.w, f.w / 2, f.w / 2};
    for (auto _ : state) {
        travo::convertBgraToYuv420(f.bgra.data(), f.w * 4, f.w, f.h, out);
        benchmark::DoNotOptimize(f.y.data());
    }
}

void swscale(benchmark::State& state) {
    Frame f(int(state.range(0)), int(state.range(1)));
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", f.w, 0);
    av_opt_set_int(sws, "srch", f.h, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "dstw", f.w, 0);
    av_opt_set_int(sws, "dsth", f.h, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(sws, "threads", 1, 0);
    // The options have to be set before this call, which builds the scaler from them.
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        state.SkipWithError("libswscale refused the conversion");
        sws_freeContext(sws);
        return;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The source is full range (1) and the destination video range (0). Brightness is unchanged,
    // and contrast and saturation are 16.16 fixed point, so 1 << 16 means 1.0.
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    // BGRA is packed in one plane; the other pointers stay null.
    const uint8_t* src[4] = {f.bgra.data()};
    int srcStride[4] = {f.w * 4};
    uint8_t* dst[4] = {f.y.data(), f.cb.data(), f.cr.data()};
    int dstStride[4] = {f.w, f.w / 2, f.w / 2};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, f.h, dst, dstStride);
        benchmark::DoNotOptimize(f.y.data());
    }
    sws_freeContext(sws);
}

}  // namespace

BENCHMARK(ours)->Args({1920, 1080})->Args({2880, 1800})->Unit(benchmark::kMillisecond);
// Same sizes as above, so the timings compare pair by pair.
BENCHMARK(swscale)->Args({1920, 1080})->Args({2880, 1800})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
