// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestPattern.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
}

#include <string>

#include "Media/FFmpeg.h"

namespace travo {

// Makes moving test pictures with libavfilter's testsrc2 source, which needs no input. create()
// builds a graph of the source, a conversion to yuv420p and a sink, and next() pulls one frame
// from that sink per call. Pictures are passed on without copying: each SourceFrame points into an
// AVFrame that its keeper holds. Times come from a running frame index divided by the frame rate,
// so they start at 0 and are evenly spaced.
struct TestPattern::Impl {
    ff::FilterGraph graph;
    AVFilterContext* sink = nullptr;  // owned by the graph
    int fps = 30;
    int64_t index = 0;
};

TestPattern::TestPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestPattern::~TestPattern() = default;

Result<std::unique_ptr<TestPattern>> TestPattern::create(int width, int height, int fps) {
    // 4:2:0 video has one chroma sample per 2 × 2 pixels, so both sides must be even.
    if (width < 2 || height < 2 || width % 2 || height % 2 || fps < 1)
        return Error("A test pattern needs an even size and a positive frame rate.", "FFmpeg");
    ff::routeLogging();
    auto impl = std::make_unique<Impl>();
    impl->fps = fps;
    impl->graph.reset(avfilter_graph_alloc());
    if (!impl->graph) return Error("Couldn't make the test pattern's filter graph.", "FFmpeg");
    int rc = avfilter_graph_create_filter(&impl->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          impl->graph.get());
    if (rc < 0) return ff::error("can't make the test pattern's sink", rc);

    // The graph's one open output ("out") feeds the sink.
    ff::FilterInOut inputs(avfilter_inout_alloc());
    inputs->name = av_strdup("out");
    inputs->filter_ctx = impl->sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    // The parser may replace or clear both list heads, so they are handed over as raw pointers.
    // Both go back into owners before rc is checked, which frees what is left on every path.
    AVFilterInOut* rawInputs = inputs.release();
    AVFilterInOut* rawOutputs = nullptr;
    // For 1920 × 1080 at 30 this gives "testsrc2=size=1920x1080:rate=30,format=yuv420p". The text
    // has no labels, so its one open end is joined to "out".
    const std::string description = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                    ":rate=" + std::to_string(fps) + ",format=yuv420p";
    rc = avfilter_graph_parse_ptr(impl->graph.get(), description.c_str(), &rawInputs, &rawOutputs, nullptr);
    inputs.reset(rawInputs);
    ff::FilterInOut outputs(rawOutputs);
    if (rc < 0) return ff::error("can't make the test pattern", rc);
    rc = avfilter_graph_config(impl->graph.get(), nullptr);
    if (rc < 0) return ff::error("can't make the test pattern", rc);
    return std::unique_ptr<TestPattern>(new TestPattern(std::move(impl)));
}

// Any negative result is an error here, the end of the stream included.
Result<SourceFrame> TestPattern::next() {
    ff::Frame frame = ff::makeFrame();
    int rc = av_buffersink_get_frame(impl_->sink, frame.get());
    if (rc < 0) return ff::error("test pattern", rc);
    SourceFrame out;
    out.format = PixelFormat::yuv420VideoRange;
    out.width = frame->width;
    out.height = frame->height;
    for (int i = 0; i < 3; ++i) {
        out.planes[i] = frame->data[i];
        out.strides[i] = frame->linesize[i];
    }
    // The cast keeps the division from being done in whole numbers: index 45 at 30 fps is 1.5 s.
    out.time = double(impl_->index++) / impl_->fps;
    // Releasing empties `frame`, so its sizes and plane pointers are read before this. The planes
    // are valid while a copy of the keeper lives.
    out.keeper = std::shared_ptr<AVFrame>(frame.release(), ff::FrameDeleter());
    return out;
}

}  // namespace travo
