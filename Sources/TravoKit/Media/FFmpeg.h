// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the Media module: RAII owners for FFmpeg handles and the conversion of FFmpeg
// error codes into travo::Error with FFmpeg's own text attached. Not installed for other modules.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

#include "Base/Error.h"

namespace travo::ff {

// Closes the input and, for one opened by openInput, the file it reads.
struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct FilterInOutDeleter {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoDeleter>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using FilterInOut = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;

inline Frame makeFrame() { return Frame(av_frame_alloc()); }
inline Packet makePacket() { return Packet(av_packet_alloc()); }

// FFmpeg's description of an error code ("Invalid data found when processing input").
std::string describe(int code);
// "<what>: <FFmpeg's text>", domain "FFmpeg", the code kept.
Error error(const std::string& what, int code);

// Opens a file for demuxing and reads its stream information. The error names the file.
// Only what the recorder writes is opened: the file must be a regular file itself (a link in its
// place, a FIFO or a device is refused without blocking; openRegularFile), FFmpeg reads it through
// our own descriptor with no protocol of its own (so nothing else is ever opened by name), and
// the detected format must be one of kInputFormats: QuickTime/MP4 or CAF, never a playlist (HLS,
// concat) or any other demuxer that would read further files.
inline constexpr const char* kInputFormats = "mov,mp4,m4a,caf";
Result<FormatInput> openInput(const std::string& path);

// Sends FFmpeg's own error lines to the engine's log instead of standard error and drops its
// chatter (encoder statistics, muxer notes). Idempotent.
void routeLogging();

// Seconds of a timestamp in a time base; NaN for AV_NOPTS_VALUE.
double seconds(int64_t ts, AVRational tb);

}  // namespace travo::ff
