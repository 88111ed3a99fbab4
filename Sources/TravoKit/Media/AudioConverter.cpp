// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioConverter.h"

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace travo {

namespace {

// Wraps a libswresample context that turns PCM buffers of one format into another. `create` maps
// both formats to the library's sample formats and layouts, installs a channel matrix when the
// counts differ, and initialises the context; `convert` then runs buffers through it. The context
// carries filter state from call to call, so the buffers of a stream must come in order through
// the same converter.
AVSampleFormat sampleFormat(const AudioFormat& f) {
    switch (f.sampleType) {
    case SampleType::float32: return f.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    case SampleType::int16: return f.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
    case SampleType::int32: return f.interleaved ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S32P;
    }
    return AV_SAMPLE_FMT_NONE;
}

std::string avText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// An unspecified-order layout: the channels are taken by position, not by speaker name, so that
// the map below means "channel 0 and channel 1".
AVChannelLayout positional(uint32_t channels) {
    AVChannelLayout l{};
    if (channels <= 2) av_channel_layout_default(&l, int(channels));
    else {
        l.order = AV_CHANNEL_ORDER_UNSPEC;
        l.nb_channels = int(channels);
    }
    return l;
}

}  // namespace

// Also covers a converter abandoned halfway through `create`, as `swr_free` accepts a null
// context.
AudioConverter::~AudioConverter() { swr_free(&swr_); }

Result<std::unique_ptr<AudioConverter>> AudioConverter::create(const AudioFormat& from, const AudioFormat& to) {
    if (from.channels == 0 || to.channels == 0 || from.sampleRate <= 0 || to.sampleRate <= 0)
        return Error("invalid format");
    std::unique_ptr<AudioConverter> c(new AudioConverter());
    c->from_ = from;
    c->to_ = to;
    AVChannelLayout in = positional(from.channels), out = positional(to.channels);
    int rc = swr_alloc_set_opts2(&c->swr_, &out, sampleFormat(to), int(std::lround(to.sampleRate)), &in,
                                 sampleFormat(from), int(std::lround(from.sampleRate)), 0, nullptr);
    if (rc < 0 || !c->swr_) return Error("libswresample: " + avText(rc), "FFmpeg", rc);
    // With equal counts no matrix is set and the library's own mapping applies.
    if (from.channels != to.channels) {
        // Row per output channel, column per input channel.
        std::vector<double> matrix(size_t(to.channels) * from.channels, 0.0);
        if (to.channels == 1) {
            // Mono output averages channels 0 and 1 at 0.5 each, so two full-scale channels can't
            // exceed full scale. Further channels keep weight 0.
            for (uint32_t i = 0; i < std::min<uint32_t>(from.channels, 2); ++i)
                matrix[i] = 1.0 / std::min<uint32_t>(from.channels, 2);
        } else {
            // Each output takes the input of the same number, or the last one when inputs run out.
            // From 6 to 2 channels the ones sit at indexes 0 and 7; from 1 to 2 both rows read
            // channel 0.
            for (uint32_t o = 0; o < to.channels; ++o)
                matrix[size_t(o) * from.channels + (from.channels == 1 ? 0 : std::min(o, from.channels - 1))] = 1.0;
        }
        // Has to come before `swr_init`, which builds the mixing from it.
        rc = swr_set_matrix(c->swr_, matrix.data(), int(from.channels));
        if (rc < 0) return Error("libswresample: " + avText(rc), "FFmpeg", rc);
    }
    rc = swr_init(c->swr_);
    if (rc < 0) return Error("libswresample: " + avText(rc), "FFmpeg", rc);
    return c;
}

Result<PcmBuffer> AudioConverter::convert(const PcmBuffer& input) {
    // 1024 frames from 44100 to 48000 Hz need 1115 when rounded up, and 32 more leave room for
    // samples held back by earlier calls.
    int64_t capacity = int64_t(std::ceil(to_.sampleRate / from_.sampleRate * double(input.frames))) + 32;
    PcmBuffer out = PcmBuffer::allocate(to_, capacity);
    std::vector<uint8_t*> outPlanes(out.planes.size());
    for (size_t i = 0; i < outPlanes.size(); ++i) outPlanes[i] = out.mutablePlane(i);
    std::vector<const uint8_t*> inPlanes = input.planes;
    int n = swr_convert(swr_, outPlanes.data(), int(capacity), inPlanes.data(), int(input.frames));
    if (n < 0) return Error("audio conversion failed: " + avText(n), "FFmpeg", n);
    // Cuts the frame count from the allocated capacity to what was really produced.
    out.frames = n;
    return out;
}

}  // namespace travo
