// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "Base/AtomicFile.h"
#include "FFmpeg.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace travo {

namespace {

// Frames closer than this are the same instant (well under a frame at any real rate).
constexpr double kTimeSlack = 1e-6;

bool passesThrough(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12 ||
           format == AV_PIX_FMT_BGRA;
}

SourceFrame wrap(ff::Frame frame, double time) {
    SourceFrame out;
    AVFrame* f = frame.get();
    out.width = f->width;
    out.height = f->height;
    out.time = time;
    switch (f->format) {
    case AV_PIX_FMT_BGRA: out.format = PixelFormat::bgra; break;
    case AV_PIX_FMT_YUVJ420P: out.format = PixelFormat::yuv420FullRange; break;
    default:
        out.format = f->color_range == AVCOL_RANGE_JPEG ? PixelFormat::yuv420FullRange : PixelFormat::yuv420VideoRange;
        break;
    }
    out.nv12 = f->format == AV_PIX_FMT_NV12;
    int planes = f->format == AV_PIX_FMT_BGRA ? 1 : (out.nv12 ? 2 : 3);
    for (int i = 0; i < planes; ++i) {
        out.planes[i] = f->data[i];
        out.strides[i] = f->linesize[i];
    }
    out.keeper = std::shared_ptr<AVFrame>(frame.release(), ff::FrameDeleter());
    return out;
}

}  // namespace

struct VideoDecoder::Impl {
    std::filesystem::path path;
    ff::FormatInput input;
    int streamIndex = -1;
    AVStream* stream = nullptr;
    const AVCodec* decoder = nullptr;
    ff::CodecContext codec;
    ff::Packet packet = ff::makePacket();
    ff::Sws sws;
    VideoInfo info;
    double firstTime = NAN;  // presentation time of the file's first frame, once seen
    // A seek came before the first frame was seen: the first frame decoded is not the file's.
    bool seekedBeforeFirst = false;
    bool flushed = false;  // the end of the file has been sent to the decoder
    bool ended = false;    // the decoder has returned its last frame
    std::atomic<int64_t> decodedCount{0};
    std::optional<SourceFrame> current;  // the frame handed out last by frameAt/next
    std::optional<SourceFrame> pending;  // decoded but not yet in effect
    // Every frame's presentation time, ascending, and which of them are key frames: known at
    // open, so that a seek goes straight to the key frame before its target and stops decoding
    // at the target itself. Empty when the file lists no frames.
    std::vector<double> frameTimes;
    std::vector<double> keyTimes;

    // The position in frameTimes of the frame in effect at t (the first frame before it).
    size_t indexAt(double t) const {
        auto after = std::upper_bound(frameTimes.begin(), frameTimes.end(), t + kTimeSlack);
        return after == frameTimes.begin() ? 0 : size_t(after - frameTimes.begin() - 1);
    }
    std::optional<double> keyTimeAt(double t) const {
        if (keyTimes.empty() || frameTimes.empty()) return std::nullopt;
        double target = frameTimes[indexAt(t)];
        auto after = std::upper_bound(keyTimes.begin(), keyTimes.end(), target + kTimeSlack);
        return after == keyTimes.begin() ? keyTimes.front() : *(after - 1);
    }

    Status openCodec(const VideoDecoder::Options& options) {
        ff::CodecContext c(avcodec_alloc_context3(decoder));
        if (!c) return Error("out of memory opening " + path.string());
        int rc = avcodec_parameters_to_context(c.get(), stream->codecpar);
        if (rc < 0) return ff::error("can't decode the video of " + path.string(), rc);
        c->thread_count = options.threads;
        // Frame threading is used whenever it is allowed and the codec has it, slices otherwise.
        c->thread_type = options.threading == VideoDecoder::Options::Threading::slices
                             ? FF_THREAD_SLICE
                             : FF_THREAD_FRAME | FF_THREAD_SLICE;
        c->pkt_timebase = stream->time_base;
        rc = avcodec_open2(c.get(), decoder, nullptr);
        if (rc < 0) return ff::error("can't decode the video of " + path.string(), rc);
        codec = std::move(c);
        return {};
    }

    Error failure(const std::string& what, int code) const { return ff::error(what + " " + path.string(), code); }

    Result<std::optional<SourceFrame>> decodeOne() {
        if (ended) return std::optional<SourceFrame>();
        ff::Frame frame = ff::makeFrame();
        for (;;) {
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) break;
            if (rc == AVERROR_EOF) {
                ended = true;
                return std::optional<SourceFrame>();
            }
            if (rc != AVERROR(EAGAIN)) return failure("can't decode", rc);
            if (flushed) {
                ended = true;
                return std::optional<SourceFrame>();
            }
            rc = av_read_frame(input.get(), packet.get());
            if (rc == AVERROR_EOF) {
                flushed = true;
                rc = avcodec_send_packet(codec.get(), nullptr);
                if (rc < 0 && rc != AVERROR_EOF) return failure("can't decode", rc);
                continue;
            }
            if (rc < 0) return failure("can't read", rc);
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet.get());
                continue;
            }
            rc = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN)) return failure("can't decode", rc);
        }
        decodedCount.fetch_add(1, std::memory_order_relaxed);
        int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        double time = ts == AV_NOPTS_VALUE ? 0 : ff::seconds(ts, stream->time_base);
        if (std::isnan(firstTime) && !seekedBeforeFirst) firstTime = time;
        if (!passesThrough(frame->format)) {
            auto converted = convert(*frame);
            if (!converted) return converted.error();
            frame = std::move(converted.value());
        }
        return std::optional<SourceFrame>(wrap(std::move(frame), time));
    }

    Result<ff::Frame> convert(const AVFrame& src) {
        sws.reset(sws_getCachedContext(sws.release(), src.width, src.height, AVPixelFormat(src.format), src.width,
                                       src.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws)
            return Error("can't convert " + std::string(av_get_pix_fmt_name(AVPixelFormat(src.format))) +
                         " frames of " + path.string());
        ff::Frame out = ff::makeFrame();
        out->format = AV_PIX_FMT_YUV420P;
        out->width = src.width;
        out->height = src.height;
        out->color_range = src.color_range;
        int rc = av_frame_get_buffer(out.get(), 0);
        if (rc < 0) return failure("can't convert frames of", rc);
        sws_scale(sws.get(), src.data, src.linesize, 0, src.height, out->data, out->linesize);
        return out;
    }

    // Seeks to the key frame before t: the listed one itself when the file lists its frames.
    Status seek(double t) {
        auto key = keyTimeAt(t);
        int64_t ts = key ? int64_t(std::llround(*key / av_q2d(stream->time_base)))
                         : int64_t(std::floor(t / av_q2d(stream->time_base)));
        int rc = av_seek_frame(input.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) rc = av_seek_frame(input.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        if (rc < 0) return failure("can't seek in", rc);
        avcodec_flush_buffers(codec.get());
        if (std::isnan(firstTime)) seekedBeforeFirst = true;
        flushed = ended = false;
        current.reset();
        pending.reset();
        return {};
    }

    // Whether a key frame lies after the current frame and at or before t, so that seeking
    // skips decoding work instead of repeating it.
    bool keyFrameBetween(double t) const {
        if (!current) return false;
        if (auto key = keyTimeAt(t)) return *key > current->time + kTimeSlack;
        int64_t ts = int64_t(std::floor(t / av_q2d(stream->time_base)));
        int i = av_index_search_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
        if (i < 0) return false;
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (!entry) return false;
        // Without a list the index holds decode times, and a key frame is shown up to the
        // reordering delay after it is decoded: a target in between is a frame of the GOP before
        // it, which the demuxer (seeking by presentation time) goes back a whole GOP for. Only a
        // target clearly past the key frame is worth the seek.
        const double key = ff::seconds(entry->timestamp, stream->time_base);
        return key > current->time + kTimeSlack && t >= key + reorderSeconds();
    }

    // More than the time a frame may be shown after it is decoded, for files without a list.
    double reorderSeconds() const {
        double frame = 1.0 / 30;
        if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
            frame = 1.0 / av_q2d(stream->avg_frame_rate);
        else if (info.frameCount > 0 && info.durationSeconds > 0)
            frame = info.durationSeconds / double(info.frameCount);
        return std::max(0.25, double(stream->codecpar->video_delay + 3) * frame);
    }

    // The frame list: from the demuxer's index when decode order is presentation order (every
    // recording of ours: no B-frames; the index's times are decode times). A file whose header
    // leaves out the sample count or the end of the last frame gets a pass over the packets (no
    // decoding), which finds those and the list too. Otherwise (B-frames: an export) there is no
    // list, and seeks find the key frame through the demuxer.
    void buildFrameList() {
        AVRational tb = stream->time_base;
        int entries = avformat_index_get_entries_count(stream);
        bool listed = stream->codecpar->video_delay == 0 && entries > 0 &&
                      (info.frameCount <= 0 || entries == info.frameCount) && info.durationSeconds > 0;
        if (listed) {
            frameTimes.reserve(size_t(entries));
            for (int i = 0; i < entries; ++i) {
                const AVIndexEntry* e = avformat_index_get_entry(stream, i);
                if (!e || (e->flags & AVINDEX_DISCARD_FRAME)) continue;
                double time = ff::seconds(e->timestamp, tb);
                frameTimes.push_back(time);
                if (e->flags & AVINDEX_KEYFRAME) keyTimes.push_back(time);
            }
            if (info.frameCount <= 0) info.frameCount = int64_t(frameTimes.size());
        } else if (info.frameCount <= 0 || info.durationSeconds <= 0) {
            scanPackets();
        }
        std::sort(frameTimes.begin(), frameTimes.end());
        std::sort(keyTimes.begin(), keyTimes.end());
        if (keyTimes.empty()) frameTimes.clear();  // nothing to seek to: decode as if unlisted
        if (!frameTimes.empty()) {
            double gap = std::max(frameTimes.front(), info.durationSeconds - frameTimes.back());
            for (size_t i = 1; i < frameTimes.size(); ++i) gap = std::max(gap, frameTimes[i] - frameTimes[i - 1]);
            info.longestFrameGapSeconds = gap;
        }
    }

    void scanPackets() {
        auto again = ff::openInput(path.string());
        if (!again) return;
        ff::Packet p = ff::makePacket();
        int64_t count = 0;
        double end = 0;
        AVRational tb = again.value()->streams[streamIndex]->time_base;
        while (av_read_frame(again.value().get(), p.get()) >= 0) {
            if (p->stream_index == streamIndex) {
                ++count;
                if (p->pts != AV_NOPTS_VALUE) {
                    double time = ff::seconds(p->pts, tb);
                    end = std::max(end, ff::seconds(p->pts + p->duration, tb));
                    frameTimes.push_back(time);
                    if (p->flags & AV_PKT_FLAG_KEY) keyTimes.push_back(time);
                }
            }
            av_packet_unref(p.get());
        }
        if (size_t(count) != frameTimes.size()) {
            frameTimes.clear();
            keyTimes.clear();
        }
        if (info.frameCount <= 0) info.frameCount = count;
        if (end > info.durationSeconds) info.durationSeconds = end;
    }
};

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoDecoder::~VideoDecoder() = default;

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open(const std::filesystem::path& path) {
    return open(path, Options{});
}

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open(const std::filesystem::path& path, Options options) {
    ff::routeLogging();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    auto input = ff::openInput(path.string());
    if (!input) return input.error();
    impl->input = std::move(input.value());
    const AVCodec* decoder = nullptr;
    int index = av_find_best_stream(impl->input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) return Error(ErrorKind::noVideoTrack, path.string());
    if (index < 0) return ff::error("can't decode the video of " + path.string(), index);
    impl->streamIndex = index;
    impl->stream = impl->input->streams[index];
    for (unsigned i = 0; i < impl->input->nb_streams; ++i)
        if (int(i) != index) impl->input->streams[i]->discard = AVDISCARD_ALL;

    impl->decoder = decoder;
    if (Status s = impl->openCodec(options); !s) return s.error();

    VideoInfo& info = impl->info;
    info.width = impl->stream->codecpar->width;
    info.height = impl->stream->codecpar->height;
    info.codecName = avcodec_get_name(impl->stream->codecpar->codec_id);
    AVRational tb = impl->stream->time_base;
    if (impl->stream->duration != AV_NOPTS_VALUE && impl->stream->duration > 0) {
        int64_t start = impl->stream->start_time != AV_NOPTS_VALUE ? std::max<int64_t>(impl->stream->start_time, 0) : 0;
        // Summed in seconds: a damaged file's start and duration may overflow as ticks.
        info.durationSeconds = ff::seconds(start, tb) + ff::seconds(impl->stream->duration, tb);
    } else if (impl->input->duration != AV_NOPTS_VALUE) {
        info.durationSeconds = double(impl->input->duration) / AV_TIME_BASE;
    }
    info.frameCount = impl->stream->nb_frames;
    impl->buildFrameList();
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(impl)));
}

const VideoInfo& VideoDecoder::info() const { return impl_->info; }

Status VideoDecoder::reopen(Options options) {
    Impl& d = *impl_;
    if (Status s = d.openCodec(options); !s) return s;
    // The demuxer stays where the old codec left it: start again from the first key frame, which
    // is the file's first frame when the file lists its frames.
    bool seekedBefore = d.seekedBeforeFirst;
    Status s = d.seek(0);
    if (s && !d.keyTimes.empty()) d.seekedBeforeFirst = seekedBefore;
    return s;
}

Result<std::optional<SourceFrame>> VideoDecoder::next() {
    Impl& d = *impl_;
    if (d.pending) {
        d.current = std::move(d.pending);
        d.pending.reset();
        return d.current;
    }
    auto frame = d.decodeOne();
    if (!frame) return frame.error();
    if (frame.value()) d.current = frame.value();
    return frame;
}

Result<SourceFrame> VideoDecoder::frameAt(double t) { return frameAt(t, nullptr); }

Result<SourceFrame> VideoDecoder::frameAt(double t, const std::function<bool()>& stop) {
    return frameAt(t, stop, nullptr);
}

Result<SourceFrame> VideoDecoder::frameAt(double t, const std::function<bool()>& stop,
                                          const std::function<void(const SourceFrame&)>& passed) {
    Impl& d = *impl_;
    if (d.current) {
        bool isFirst = !std::isnan(d.firstTime) && d.current->time <= d.firstTime + kTimeSlack;
        if (t < d.current->time - kTimeSlack && !isFirst) {
            if (auto s = d.seek(t); !s) return s.error();
        } else if (!d.pending && d.keyFrameBetween(t)) {
            if (auto s = d.seek(t); !s) return s.error();
        } else if (d.pending && t >= d.pending->time && d.keyFrameBetween(t)) {
            if (auto s = d.seek(t); !s) return s.error();
        }
    } else if (t > 0.5 || d.ended) {
        // Nothing in hand yet: start from the key frame before t rather than the file's start.
        if (auto s = d.seek(t); !s) return s.error();
    }
    // The frame in hand before this call was handed out already: it is not passed again.
    std::optional<double> handedOut = d.current ? std::optional<double>(d.current->time) : std::nullopt;
    for (;;) {
        // The listed frame in effect at t is in hand: the frame after it need not be decoded.
        if (d.current && !d.frameTimes.empty() && std::abs(d.current->time - d.frameTimes[d.indexAt(t)]) <= kTimeSlack)
            break;
        if (d.current && stop && stop()) break;
        if (!d.pending) {
            auto frame = d.decodeOne();
            if (!frame) return frame.error();
            if (!frame.value()) break;
            d.pending = std::move(frame.value());
        }
        if (!d.current || d.pending->time <= t + kTimeSlack) {
            if (passed && d.current && !(handedOut && std::abs(d.current->time - *handedOut) <= kTimeSlack))
                passed(*d.current);
            d.current = std::move(d.pending);
            d.pending.reset();
            continue;
        }
        break;
    }
    if (!d.current) return Error("no frame to decode in " + d.path.string(), "Media");
    return *d.current;
}

std::optional<double> VideoDecoder::frameTimeAt(double t) const {
    if (impl_->frameTimes.empty()) return std::nullopt;
    return impl_->frameTimes[impl_->indexAt(t)];
}

std::optional<double> VideoDecoder::keyFrameTimeAt(double t) const { return impl_->keyTimeAt(t); }

int64_t VideoDecoder::framesDecoded() const { return impl_->decodedCount.load(std::memory_order_relaxed); }

}  // namespace travo
