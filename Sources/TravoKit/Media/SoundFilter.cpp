// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundFilter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cstdio>

#include "FFmpeg.h"

namespace travo {

// Runs sound through a libavfilter graph that the caller feeds and drains by hand. make() creates
// one buffer source per input and one sink, then has libavfilter parse the description between
// them. push() stamps a block of samples and queues it on one source; pull() empties the sink
// until the graph wants more input or reports its end. The graph owns its filter contexts, so the
// raw pointers in sources_ and sink_ are valid just as long as graph_ lives.
void SoundFilter::GraphDeleter::operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }

SoundFilter::~SoundFilter() = default;

// Builds the graph in a fixed order: sources, sink, parsed description, then configuration. On
// failure the half-built object goes out of scope and takes the graph and its filters with it;
// only the AVFilterInOut lists need freeing by hand.
Result<std::unique_ptr<SoundFilter>> SoundFilter::make(const std::vector<int>& inputChannels, int outputChannels,
                                                       const std::string& description) {
    ff::routeLogging();
    // The constructor is private, so std::make_unique can't call it.
    std::unique_ptr<SoundFilter> f(new SoundFilter());
    f->graph_.reset(avfilter_graph_alloc());
    if (!f->graph_) return Error("Couldn't make the sound's filter graph.", "FFmpeg");
    // One thread per graph: the graphs are small and several run at once (player, export).
    f->graph_->nb_threads = 1;
    f->channels_ = inputChannels;
    f->outputChannels_ = outputChannels;
    f->pts_.assign(inputChannels.size(), 0);

    AVFilterInOut* outputs = nullptr;  // the open outputs of our sources, for the description's inputs
    for (size_t i = 0; i < inputChannels.size(); ++i) {
        AVChannelLayout layout;
        // Picks libavutil's usual layout for the count, so 1 channel is mono and 2 are stereo. The
        // source wants the layout as text, hence the description below.
        av_channel_layout_default(&layout, inputChannels[i]);
        char layoutName[64];
        av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
        char args[200];
        // With a time base of 1/48000 a timestamp is a plain sample count: pts 480 is 10 ms.
        // push() relies on this.
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=fltp:channel_layout=%s", kSampleRate,
                      kSampleRate, layoutName);
        AVFilterContext* src = nullptr;
        const std::string name = "in" + std::to_string(i);
        int rc = avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), name.c_str(), args, nullptr,
                                              f->graph_.get());
        if (rc < 0) {
            avfilter_inout_free(&outputs);
            return ff::error("can't make the sound's filter graph", rc);
        }
        f->sources_.push_back(src);
        AVFilterInOut* io = avfilter_inout_alloc();
        if (!io) {
            avfilter_inout_free(&outputs);
            return Error("Couldn't make the sound's filter graph.", "FFmpeg");
        }
        // The name has to match the label in the description, "in0" for "[in0]". It is a copy from
        // libavutil's allocator because avfilter_inout_free frees it.
        io->name = av_strdup(name.c_str());
        io->filter_ctx = src;
        io->pad_idx = 0;
        // Each source goes to the front, so the list runs backwards. The parser finds entries by
        // name, so the order doesn't matter.
        io->next = outputs;
        outputs = io;
    }
    int rc = avfilter_graph_create_filter(&f->sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                          f->graph_.get());
    if (rc < 0) {
        avfilter_inout_free(&outputs);
        return ff::error("can't make the sound's filter graph", rc);
    }
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!inputs) {
        avfilter_inout_free(&outputs);
        return Error("Couldn't make the sound's filter graph.", "FFmpeg");
    }
    // The lists are named from the description's side: its open output "[out]" runs into the sink,
    // so the sink belongs in `inputs`.
    inputs->name = av_strdup("out");
    inputs->filter_ctx = f->sink_;
    inputs->pad_idx = 0;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, outputChannels);
    char outName[64];
    av_channel_layout_describe(&outLayout, outName, sizeof outName);
    // Cuts the text at its last "[out]" and puts the conversions before a new label:
    // "[in0]volume=2[out]" becomes "[in0]volume=2,aresample=48000,aformat=…[out]". Without a label
    // rfind gives npos and substr keeps the whole text.
    const std::string full = description.substr(0, description.rfind("[out]")) +
                             ",aresample=" + std::to_string(kSampleRate) +
                             ",aformat=sample_fmts=fltp:sample_rates=" + std::to_string(kSampleRate) +
                             ":channel_layouts=" + outName + "[out]";
    // The parser rewrites both pointers to what it left unlinked, so both lists are freed before
    // rc is looked at, on success and failure alike.
    rc = avfilter_graph_parse_ptr(f->graph_.get(), full.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc < 0) return ff::error("can't make the sound's filter graph \"" + description + "\"", rc);
    // Checks the links and settles the formats between filters; the graph can't take sound before
    // this.
    rc = avfilter_graph_config(f->graph_.get(), nullptr);
    if (rc < 0) return ff::error("can't make the sound's filter graph \"" + description + "\"", rc);
    return f;
}

// A positive count copies the samples into a new frame, so the caller's planes are free again on
// return. Any other count sends a null frame, which marks the end of this input alone. An input
// index out of range makes at() throw.
Status SoundFilter::push(int input, const float* const* planes, int count) {
    AVFilterContext* src = sources_.at(size_t(input));
    int rc = 0;
    if (count > 0) {
        ff::Frame frame = ff::makeFrame();
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kSampleRate;
        av_channel_layout_default(&frame->ch_layout, channels_[size_t(input)]);
        frame->nb_samples = count;
        // Each input keeps its own clock. Pushes of 1024 and then 512 samples get pts 0 and 1024,
        // and the next one gets 1536.
        frame->pts = pts_[size_t(input)];
        pts_[size_t(input)] += count;
        // av_frame_get_buffer sizes the planes from the format, channel layout and sample count,
        // so those are set first.
        if ((rc = av_frame_get_buffer(frame.get(), 0)) < 0) return ff::error("can't filter the sound", rc);
        for (int c = 0; c < channels_[size_t(input)]; ++c)
            std::copy(planes[c], planes[c] + count, reinterpret_cast<float*>(frame->extended_data[c]));
        // The source takes over the frame's buffer reference and leaves the frame blank, so the
        // wrapper then frees only the shell.
        rc = av_buffersrc_add_frame_flags(src, frame.get(), 0);
    } else {
        rc = av_buffersrc_add_frame_flags(src, nullptr, 0);
    }
    if (rc < 0) return ff::error("can't filter the sound", rc);
    return {};
}

// Samples already in `out` stay, and new ones are appended behind them. The return value counts
// samples per channel, and 0 is a normal answer while the filters still gather input.
Result<int> SoundFilter::pull(std::vector<std::vector<float>>& out) {
    out.resize(size_t(outputChannels_));
    int total = 0;
    for (;;) {
        ff::Frame frame = ff::makeFrame();
        int rc = av_buffersink_get_frame(sink_, frame.get());
        // EAGAIN means the graph needs more input before it can give a frame, so it ends this call
        // without an error. Only end of file sets ended_.
        if (rc == AVERROR(EAGAIN)) break;
        if (rc == AVERROR_EOF) {
            ended_ = true;
            break;
        }
        if (rc < 0) return ff::error("can't filter the sound", rc);
        for (int c = 0; c < outputChannels_; ++c) {
            const float* p = reinterpret_cast<const float*>(frame->extended_data[c]);
            out[size_t(c)].insert(out[size_t(c)].end(), p, p + frame->nb_samples);
        }
        total += frame->nb_samples;
        // Entries are merged into metadata_: a new value replaces the same key, and a key this
        // frame lacks keeps its earlier value.
        if (frame->metadata) {
            const AVDictionaryEntry* e = nullptr;
            while ((e = av_dict_get(frame->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) metadata_[e->key] = e->value;
        }
    }
    return total;
}

// Only a negative result counts as failure; the filter's text reply is dropped.
Status SoundFilter::command(const std::string& target, const std::string& name, const std::string& argument) {
    char reply[256] = {};
    int rc = avfilter_graph_send_command(graph_.get(), target.c_str(), name.c_str(), argument.c_str(), reply,
                                         sizeof reply, 0);
    if (rc < 0) return ff::error("can't set " + target + " " + name, rc);
    return {};
}

// The graph keeps ownership of the returned context, so it must not be freed or used after this
// object is gone.
AVFilterContext* SoundFilter::filter(const std::string& name) const {
    return avfilter_graph_get_filter(graph_.get(), name.c_str());
}

}  // namespace travo
