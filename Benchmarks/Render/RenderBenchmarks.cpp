// SPDX-License-Identifier: GPL-3.0-or-later
// One export frame from a 2880 × 1800 recording, next to libswscale's Lanczos scaling of the
// same source to the same content size, in one run. Run: build/benchmarks/RenderBenchmarks.

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <benchmark/benchmark.h>

#include "Frames.h"
#include "Image/ImageRenderer.h"
#include "Render/SceneRenderer.h"

namespace travo {
namespace {

// Times one exported frame through SceneRenderer and ImageRenderer, and libswscale's scaling of
// the same picture. The registered functions only choose parameters; renderCase and swscaleCase do
// the work, and both read the one frame that source() keeps. renderCase builds its scene from the
// in-memory recording() and draws into buffers made before the timed loop, so their allocation is
// not measured.
constexpr int kSourceW = 2880, kSourceH = 1800;

// Built on the first call and kept until the process ends, so the plane pointers swscaleCase takes
// from it stay valid.
const SourceFrame& source() {
    static SourceFrame f = [] {
        SourceFrame s = test::yuvFrame(kSourceW, kSourceH, test::busyPattern, 120, 140);
        s.format = PixelFormat::yuv420VideoRange;
        return s;
    }();
    return f;
}

Recording recording() {
    RecordingMeta meta;
    meta.kind = CaptureKind::display;
    // 1440 × 900 points at scale 2 give 2880 × 1800 pixels, the size of source(); change these
    // together.
    meta.captureRect = {0, 0, 1440, 900};
    meta.scale = 2;
    meta.videoSize = {kSourceW, kSourceH};
    meta.duration = 20;
    EventLog ev;
    ev.moves = {0, 300, 300, 10, 900, 600, 20, 300, 300};
    ev.keys = {{1, std::string("⌘S")}};
    return Recording("/nonexistent-bench", meta, ev);
}

// buf points into this object's own vectors, so it is usable only while they live, and a copied
// Buffers would still point at the original's planes.
struct Buffers {
    std::vector<uint8_t> y, cb, cr;
    PixelBuffer buf;
    // Chroma sides round up, so an odd width keeps its last column: 5 luma samples need 3 chroma
    // samples. cr takes its size from cb, which relies on cb being declared first.
    Buffers(int w, int h) : y(size_t(w) * h), cb(size_t((w + 1) / 2) * ((h + 1) / 2)), cr(cb.size()) {
        buf.format = BufferFormat::yuv420;
        buf.width = w;
        buf.height = h;
        buf.planes = {y.data(), cb.data(), cr.data()};
        buf.strides = {w, (w + 1) / 2, (w + 1) / 2};
    }
};

// The zoom argument counts only without blur; the blur branch fixes its own at 1.2.
void renderCase(benchmark::State& state, Size canvas, double zoom, bool blur, BufferFormat format,
                SceneRenderer::Quality quality = SceneRenderer::Quality::exportQuality) {
    // The benchmark's Arg is the renderer's thread count.
    int threads = int(state.range(0));
    ImageRenderer renderer(threads);
    Style style;
    style.motionBlur = blur;
    // Automatic zoom is off and the plan is empty; the branches below pass centre and zoom by
    // hand.
    style.zoom = Style::Zoom::off;
    style.resolution = canvas.height > 1080 ? Style::Resolution::uhd : Style::Resolution::hd;
    RenderCache cache(renderer);
    SceneRenderer scene(cache, recording(), style, canvas, quality, 60, ZoomPlan{});
    int W = int(canvas.width), H = int(canvas.height);
    Buffers yuv(W, H);
    Bitmap bgra(W, H);
    PixelBuffer dst = format == BufferFormat::yuv420 ? yuv.buf : PixelBuffer::of(bgra);
    Point centre{canvas.width / 2, canvas.height / 2};
    int subFrames = 0;
    for (auto _ : state) {
        Image img;
        // The unzoomed case goes through scene.render as a whole; the others put the cursor layer
        // over the scene themselves, giving both the same centre and zoom so that they line up.
        if (zoom == 1 && !blur) {
            img = scene.render(source(), nullptr, 1.5);
        } else if (!blur) {
            img = scene.cursorLayer(1.5, centre, zoom, 0).composited(scene.scene(source(), centre, zoom, 1.5));
        } else {
            // A fast pan: ten camera sub-frames, as the renderer makes at most.
            std::optional<Image> acc;
            for (int i = 0; i < 10; ++i) {
                // On a 1920-wide canvas the centre moves from x = 960 to 987 in steps of 3.
                Point f{centre.x + i * 3.0, centre.y};
                // acc is empty on the first pass. Ten sub-frames of weight 0.1 add up to 1, so a
                // change to the count needs a new weight to keep the brightness.
                acc = SceneRenderer::accumulate(
                    acc, scene.cursorLayer(1.5, f, 1.2, 0).composited(scene.scene(source(), f, 1.2, 1.5)), 0.1);
            }
            img = acc->cropped({0, 0, canvas.width, canvas.height});
            subFrames = 10;
        }
        renderer.render(img, dst);
        benchmark::DoNotOptimize(yuv.y.data());
    }
    // Stays 0, and so unreported, in the cases without blur.
    if (subFrames) state.counters["subFrames"] = subFrames;
}

void BM_Zoom1_1080p_yuv(benchmark::State& s) { renderCase(s, {1920, 1080}, 1, false, BufferFormat::yuv420); }
void BM_Zoom1_1080p_bgra(benchmark::State& s) { renderCase(s, {1920, 1080}, 1, false, BufferFormat::bgra); }
// Any zoom other than 1 takes the branch that composites the cursor layer by hand.
void BM_Zoom2_3_1080p_yuv(benchmark::State& s) { renderCase(s, {1920, 1080}, 2.3, false, BufferFormat::yuv420); }
// One sub-frame of the motion-blur case alone (zoom 1.2, background showing at the sides).
void BM_Zoom1_2_1080p_yuv(benchmark::State& s) { renderCase(s, {1920, 1080}, 1.2, false, BufferFormat::yuv420); }
void BM_Zoom1_2160p_yuv(benchmark::State& s) { renderCase(s, {3840, 2160}, 1, false, BufferFormat::yuv420); }
void BM_MotionBlur10_1080p_yuv(benchmark::State& s) { renderCase(s, {1920, 1080}, 1.2, true, BufferFormat::yuv420); }
// The editor's player: a 720-line BGRA picture, drawn at export quality (Lanczos) and at preview
// quality (the widened tent filter).
void BM_Player720p_export(benchmark::State& s) { renderCase(s, {1280, 720}, 1, false, BufferFormat::bgra); }
void BM_Player720p_preview(benchmark::State& s) {
    renderCase(s, {1280, 720}, 1, false, BufferFormat::bgra, SceneRenderer::Quality::preview);
}

// Runs with one and then two threads. Real time is used because the default CPU time covers the
// main thread alone and would miss work done on others.
BENCHMARK(BM_Zoom1_1080p_yuv)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zoom1_1080p_bgra)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zoom2_3_1080p_yuv)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zoom1_2_1080p_yuv)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zoom1_2160p_yuv)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MotionBlur10_1080p_yuv)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// One thread only, so the default CPU time is kept.
BENCHMARK(BM_Player720p_export)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Player720p_preview)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference: libswscale's Lanczos from the same 4:2:0 source to the content size of a
// 1080p canvas (1469 × 918) or a 2160p canvas (2938 × 1836), one thread.
void swscaleCase(benchmark::State& state, int dw, int dh, AVPixelFormat out) {
    const SourceFrame& f = source();
    // Created once, outside the timed loop, so setting up the filters is not part of the result.
    SwsContext* ctx = sws_getContext(kSourceW, kSourceH, AV_PIX_FMT_YUV420P, dw, dh, out, SWS_LANCZOS, nullptr, nullptr,
                                     nullptr);
    uint8_t* dst[4];
    int dstStride[4];
    av_image_alloc(dst, dstStride, dw, dh, out, 32);
    // libswscale takes arrays of four planes; 4:2:0 fills three, and the last is null with stride
    // 0.
    const uint8_t* src[4] = {f.planes[0], f.planes[1], f.planes[2], nullptr};
    int srcStride[4] = {f.strides[0], f.strides[1], f.strides[2], 0};
    // Each iteration passes the whole picture as one slice, from row 0 through all 1800 rows.
    for (auto _ : state) sws_scale(ctx, src, srcStride, 0, kSourceH, dst, dstStride);
    // av_image_alloc puts all planes in one block that starts at dst[0], so this frees them all.
    av_freep(&dst[0]);
    sws_freeContext(ctx);
}
// The size keeps the source's 1.6 aspect: 918 × 1.6 = 1468.8, rounded to 1469.
void BM_Swscale_1080p_yuv(benchmark::State& s) { swscaleCase(s, 1469, 918, AV_PIX_FMT_YUV420P); }
void BM_Swscale_1080p_bgra(benchmark::State& s) { swscaleCase(s, 1469, 918, AV_PIX_FMT_BGRA); }
void BM_Swscale_2160p_yuv(benchmark::State& s) { swscaleCase(s, 2938, 1836, AV_PIX_FMT_YUV420P); }
// No Arg here, since swscaleCase never reads a range.
BENCHMARK(BM_Swscale_1080p_yuv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Swscale_1080p_bgra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Swscale_2160p_yuv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace travo

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
