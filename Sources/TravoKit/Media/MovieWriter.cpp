// SPDX-License-Identifier: GPL-3.0-or-later
#include "MovieWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Base/RegularFile.h"
#include "FFmpeg.h"
#include "Image/Yuv420Conversion.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace travo {

namespace {

// How far the sound track may run ahead of the video before it stops being "ready": enough to
// keep both encoders busy, small enough that the muxer's interleaving buffer stays tiny.
constexpr double kAudioLead = 1.0;

AVPixelFormat sourcePixelFormat(const SourceFrame& f) {
    if (f.format == PixelFormat::bgra) return AV_PIX_FMT_BGRA;
    if (f.nv12) return AV_PIX_FMT_NV12;
    return f.format == PixelFormat::yuv420FullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
}

struct Queued {
    SourceFrame frame;
    int64_t pts = 0;
    bool key = false;
};

}  // namespace

struct MovieWriter::Impl {
    std::filesystem::path path;
    Settings settings;
    AVFormatContext* out = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ff::CodecContext video;
    ff::CodecContext audio;

    // Guarded by `lock`: the queue, the flags, the state and the first failure.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::deque<Queued> queue;
    bool videoDone = false;
    bool audioDone = false;
    bool stopping = false;
    State state = State::created;
    std::optional<Error> failure;
    double sourceStart = 0;
    int64_t lastPts = INT64_MIN;
    double lastKeyTime = -1e300;
    double videoQueuedSeconds = -1e300;  // newest queued frame, seconds from the start
    double audioSeconds = 0;             // sound appended so far, seconds from the start

    // Only the muxer: FFmpeg's interleaving writer is not safe from two threads.
    std::mutex muxLock;

    // Encoding thread only (and finish() after joining it).
    std::thread encoderThread;
    ff::Sws sws;
    int swsWidth = 0, swsHeight = 0;
    AVPixelFormat swsFormat = AV_PIX_FMT_NONE;
    ff::Frame converted;
    ff::Packet heldVideo;  // written once the next packet tells its duration
    // Fragmented video-only files: the shortest fragment in encoder ticks (none: -1), and the
    // decoding time of the current fragment's first packet.
    int64_t minFragmentTicks = -1;
    int64_t fragmentStartDts = INT64_MIN;

    // appendAudio's caller only.
    std::mutex audioLock;
    ff::Fifo fifo;
    int64_t audioPts = 0;
    std::vector<float> interleaved;  // for encoders that take interleaved samples

    ~Impl() {
        if (out) {
            if (!(out->oformat->flags & AVFMT_NOFILE)) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    void fail(const Error& e) {
        std::lock_guard<std::mutex> g(lock);
        if (!failure) failure = e;
        if (state == State::writing || state == State::created) state = State::failed;
        changed.notify_all();
    }
    std::optional<Error> currentFailure() const {
        std::lock_guard<std::mutex> g(lock);
        return failure;
    }

    Status write(AVPacket* packet) {
        std::lock_guard<std::mutex> g(muxLock);
        int rc = av_interleaved_write_frame(out, packet);
        if (rc < 0) return ff::error("can't write " + path.string(), rc);
        return {};
    }

    int64_t nominalFrameTicks() const {
        return std::max<int64_t>(1, std::llround(settings.video.timeScale / settings.video.expectedFrameRate));
    }

    Status writeVideoPacket(ff::Packet packet) {
        packet->stream_index = videoStream->index;
        // Video alone is cut into fragments by time, at whatever frame comes once the fragment
        // is long enough: a fragment need not start at a key frame (a reader decodes on from the
        // one before), and short fragments keep what a crash can cost short. The muxer would
        // close a fragment only when handed the packet after it, and that packet is held here
        // until the frame after it is encoded; the fragment is complete as soon as the next
        // frame exists, so it is closed (and on disk) now.
        const bool cut = minFragmentTicks >= 0 && heldVideo && packet->dts - fragmentStartDts >= minFragmentTicks;
        if (heldVideo) {
            int64_t gap = packet->dts - heldVideo->dts;
            heldVideo->duration = gap > 0 ? gap : nominalFrameTicks();
            av_packet_rescale_ts(heldVideo.get(), video->time_base, videoStream->time_base);
            Status s = write(heldVideo.get());
            heldVideo.reset();
            if (!s) return s;
        }
        if (cut) {
            std::lock_guard<std::mutex> g(muxLock);
            int rc = av_write_frame(out, nullptr);
            if (rc < 0) return ff::error("can't write " + path.string(), rc);
        }
        if (cut || fragmentStartDts == INT64_MIN) fragmentStartDts = packet->dts;
        heldVideo = std::move(packet);
        return {};
    }

    Status drainVideo() {
        for (;;) {
            ff::Packet packet = ff::makePacket();
            int rc = avcodec_receive_packet(video.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return ff::error("can't encode the video of " + path.string(), rc);
            if (Status s = writeVideoPacket(std::move(packet)); !s) return s;
        }
    }

    Result<ff::Frame> inputFrame(const Queued& item) {
        const SourceFrame& f = item.frame;
        const VideoSettings& v = settings.video;
        ff::Frame frame = ff::makeFrame();
        bool direct = f.format == PixelFormat::yuv420VideoRange && !f.nv12 && f.width == v.width &&
                      f.height == v.height && f.keeper;
        if (direct) {
            // Hand the planes to the encoder as they are; the buffer reference keeps the
            // producer's memory alive until the encoder lets go of the frame.
            auto* holder = new std::shared_ptr<const void>(f.keeper);
            frame->buf[0] = av_buffer_create(
                const_cast<uint8_t*>(f.planes[0]), 1,
                [](void* opaque, uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(opaque); }, holder,
                AV_BUFFER_FLAG_READONLY);
            if (!frame->buf[0]) {
                delete holder;
                return Error("out of memory encoding " + path.string());
            }
            for (int i = 0; i < 3; ++i) {
                frame->data[i] = const_cast<uint8_t*>(f.planes[i]);
                frame->linesize[i] = f.strides[i];
            }
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = f.width;
            frame->height = f.height;
        } else {
            if (!converted) {
                converted = ff::makeFrame();
                converted->format = AV_PIX_FMT_YUV420P;
                converted->width = v.width;
                converted->height = v.height;
                int rc = av_frame_get_buffer(converted.get(), 0);
                if (rc < 0) return ff::error("can't convert frames for " + path.string(), rc);
            }
            int rc = av_frame_make_writable(converted.get());
            if (rc < 0) return ff::error("can't convert frames for " + path.string(), rc);
            if (f.format == PixelFormat::bgra && f.width == v.width && f.height == v.height) {
                convertBgraToYuv420(f.planes[0], f.strides[0], f.width, f.height,
                                    {converted->data[0], converted->data[1], converted->data[2], converted->linesize[0],
                                     converted->linesize[1], converted->linesize[2]});
            } else {
                AVPixelFormat from = sourcePixelFormat(f);
                if (!sws || swsWidth != f.width || swsHeight != f.height || swsFormat != from) {
                    sws.reset(sws_alloc_context());
                    av_opt_set_int(sws.get(), "srcw", f.width, 0);
                    av_opt_set_int(sws.get(), "srch", f.height, 0);
                    av_opt_set_int(sws.get(), "src_format", from, 0);
                    av_opt_set_int(sws.get(), "dstw", v.width, 0);
                    av_opt_set_int(sws.get(), "dsth", v.height, 0);
                    av_opt_set_int(sws.get(), "dst_format", AV_PIX_FMT_YUV420P, 0);
                    av_opt_set_int(sws.get(), "sws_flags", SWS_BILINEAR, 0);
                    av_opt_set_int(sws.get(), "threads", 0, 0);
                    if (sws_init_context(sws.get(), nullptr, nullptr) < 0) {
                        sws.reset();
                        return Error("can't convert frames for " + path.string());
                    }
                    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                    int srcFull = f.format == PixelFormat::yuv420VideoRange ? 0 : 1;
                    sws_setColorspaceDetails(sws.get(), bt709, srcFull, bt709, 0, 0, 1 << 16, 1 << 16);
                    swsWidth = f.width;
                    swsHeight = f.height;
                    swsFormat = from;
                }
                // sws_scale reads the producer's planes in place (sws_scale_frame would first copy
                // a frame that has no buffer references).
                const uint8_t* planes[4] = {f.planes[0], f.planes[1], f.planes[2], nullptr};
                int strides[4] = {f.strides[0], f.strides[1], f.strides[2], 0};
                rc = sws_scale(sws.get(), planes, strides, 0, f.height, converted->data, converted->linesize);
                if (rc < 0) return ff::error("can't convert frames for " + path.string(), rc);
            }
            rc = av_frame_ref(frame.get(), converted.get());
            if (rc < 0) return ff::error("can't convert frames for " + path.string(), rc);
        }
        frame->pts = item.pts;
        frame->pict_type = item.key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        frame->color_primaries = AVCOL_PRI_BT709;
        frame->color_trc = AVCOL_TRC_BT709;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->color_range = AVCOL_RANGE_MPEG;
        return frame;
    }

    void encodeLoop() {
        for (;;) {
            Queued item;
            {
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [&] { return stopping || failure || !queue.empty() || videoDone; });
                if (stopping || failure) return;
                if (queue.empty()) break;  // videoDone
                item = std::move(queue.front());
                queue.pop_front();
                changed.notify_all();
            }
            auto frame = inputFrame(item);
            item.frame = {};
            if (!frame) return fail(frame.error());
            int rc = avcodec_send_frame(video.get(), frame.value().get());
            if (rc < 0) return fail(ff::error("can't encode the video of " + path.string(), rc));
            if (Status s = drainVideo(); !s) return fail(s.error());
        }
        int rc = avcodec_send_frame(video.get(), nullptr);
        if (rc < 0 && rc != AVERROR_EOF) return fail(ff::error("can't encode the video of " + path.string(), rc));
        if (Status s = drainVideo(); !s) return fail(s.error());
    }

    Status encodeAudio(AVFrame* frame) {
        int rc = avcodec_send_frame(audio.get(), frame);
        if (rc < 0 && rc != AVERROR_EOF) return ff::error("can't encode the sound of " + path.string(), rc);
        for (;;) {
            ff::Packet packet = ff::makePacket();
            rc = avcodec_receive_packet(audio.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return ff::error("can't encode the sound of " + path.string(), rc);
            packet->stream_index = audioStream->index;
            av_packet_rescale_ts(packet.get(), audio->time_base, audioStream->time_base);
            if (Status s = write(packet.get()); !s) return s;
        }
    }

    // Encodes whole encoder frames from the FIFO; with `all`, the remainder too.
    Status encodeFifo(bool all) {
        int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        bool smallLast = audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (all && av_audio_fifo_size(fifo.get()) > 0)) {
            int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            ff::Frame frame = ff::makeFrame();
            frame->nb_samples = smallLast ? n : frameSize;
            frame->format = audio->sample_fmt;
            frame->sample_rate = audio->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
            int rc = av_frame_get_buffer(frame.get(), 0);
            if (rc < 0) return ff::error("can't encode the sound of " + path.string(), rc);
            if (n < frame->nb_samples)
                av_samples_set_silence(frame->data, 0, frame->nb_samples, audio->ch_layout.nb_channels, audio->sample_fmt);
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), n);
            frame->pts = audioPts;
            audioPts += n;
            if (Status s = encodeAudio(frame.get()); !s) return s;
        }
        return {};
    }

    bool readyLocked(Track track) const {
        if (state != State::writing || failure) return false;
        if (track == Track::video) return !videoDone && int(queue.size()) < settings.queueFrames;
        if (audioDone || !audio) return false;
        return videoDone || audioSeconds <= videoQueuedSeconds + kAudioLead || audioSeconds < kAudioLead;
    }

    // Seconds from the start at or after which the next frame is made a key frame: the interval
    // less half a frame, so that frame times' jitter does not push a key frame one frame late.
    double keyFrameDueLocked() const {
        return lastKeyTime + settings.video.maxKeyFrameIntervalSeconds - 0.5 / settings.video.expectedFrameRate;
    }

    void stopThread() {
        {
            std::lock_guard<std::mutex> g(lock);
            stopping = true;
            queue.clear();
            changed.notify_all();
        }
        if (encoderThread.joinable()) encoderThread.join();
    }
};

MovieWriter::MovieWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MovieWriter::~MovieWriter() {
    State s = state();
    if (s == State::created || s == State::writing) cancel();
    impl_->stopThread();
}

Result<std::unique_ptr<MovieWriter>> MovieWriter::create(const std::filesystem::path& path, const Settings& settings) {
    ff::routeLogging();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->settings = settings;
    const VideoSettings& v = settings.video;
    if (v.width <= 0 || v.height <= 0 || v.width % 2 || v.height % 2)
        return Error("can't write " + path.string() + ": the video size " + std::to_string(v.width) + " x " +
                     std::to_string(v.height) + " is not a positive even size");

    const char* formatName = settings.container == Container::quickTime ? "mov"
                             : settings.container == Container::webm    ? "webm"
                                                                        : "mp4";
    int rc = avformat_alloc_output_context2(&impl->out, nullptr, formatName, path.c_str());
    if (rc < 0) return ff::error("can't write " + path.string(), rc);

    const char* encoderName = v.codec == Codec::h264 ? "libx264" : v.codec == Codec::hevc ? "libx265" : "libvpx-vp9";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder) return Error(std::string("can't write ") + path.string() + ": no " + encoderName + " encoder");
    impl->video.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = impl->video.get();
    c->width = v.width;
    c->height = v.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, v.timeScale};
    c->framerate = av_d2q(v.expectedFrameRate, 100000);
    c->gop_size = std::max(1, int(std::floor(v.maxKeyFrameIntervalSeconds * v.expectedFrameRate)));
    c->keyint_min = 1;
    c->thread_count = v.threads;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    if (v.bitRate > 0) c->bit_rate = v.bitRate;
    if (v.maxBFrames >= 0) c->max_b_frames = v.maxBFrames;
    // Fragments carry no edit list, so reordered frames would shift every time by the
    // reordering delay: fragmented files are written without B-frames.
    if (settings.container == Container::quickTime && settings.fragmentSeconds > 0) c->max_b_frames = 0;
    if (impl->out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (v.codec == Codec::vp9) {
        // libvpx's "good" deadline runs at a few frames a second at 1080p on a desktop CPU; the
        // real-time one at its fastest speed keeps an export of 1080p60 within a few times real
        // time, with rows of a frame encoded in parallel.
        av_dict_set(&options, "deadline", v.preset.empty() ? "realtime" : v.preset.c_str(), 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
    } else if (!v.preset.empty()) {
        av_dict_set(&options, "preset", v.preset.c_str(), 0);
    }
    if (!v.tune.empty()) av_dict_set(&options, "tune", v.tune.c_str(), 0);
    if (!v.profile.empty() && v.codec == Codec::h264) av_dict_set(&options, "profile", v.profile.c_str(), 0);
    if (v.bitRate <= 0) av_dict_set(&options, "crf", std::to_string(v.crf).c_str(), 0);
    if (v.codec == Codec::hevc)
        av_dict_set(&options, "x265-params", c->max_b_frames == 0 ? "log-level=error:bframes=0" : "log-level=error", 0);
    // x264 signals the smallest profile its tools need; the fastest presets switch off the 8x8
    // transform and would come out as Baseline. Keep it on when High is asked for.
    if (v.codec == Codec::h264 && v.profile == "high") av_dict_set(&options, "x264-params", "8x8dct=1", 0);
    // Our own key frames bound the interval in time as well, whatever the frame timing.
    if (v.codec != Codec::vp9) av_dict_set(&options, "forced-idr", "1", 0);
    rc = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (rc < 0) return ff::error(std::string("can't open the ") + encoderName + " encoder for " + path.string(), rc);

    impl->videoStream = avformat_new_stream(impl->out, nullptr);
    if (!impl->videoStream) return Error("out of memory writing " + path.string());
    avcodec_parameters_from_context(impl->videoStream->codecpar, c);
    impl->videoStream->time_base = c->time_base;
    impl->videoStream->avg_frame_rate = c->framerate;
    if (v.codec == Codec::hevc) impl->videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (settings.audio) {
        const bool opus = settings.audio->codec == AudioCodec::opus;
        // FFmpeg's own Opus encoder is experimental; libopus takes interleaved float.
        const AVCodec* aac = opus ? avcodec_find_encoder_by_name("libopus") : avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) return Error("can't write " + path.string() + (opus ? ": no Opus encoder" : ": no AAC encoder"));
        impl->audio.reset(avcodec_alloc_context3(aac));
        AVCodecContext* a = impl->audio.get();
        a->sample_fmt = opus ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
        a->sample_rate = settings.audio->sampleRate;
        av_channel_layout_default(&a->ch_layout, settings.audio->channels);
        a->bit_rate = settings.audio->bitRate;
        a->time_base = AVRational{1, a->sample_rate};
        if (impl->out->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(a, aac, nullptr);
        if (rc < 0)
            return ff::error(std::string("can't open the ") + (opus ? "Opus" : "AAC") + " encoder for " + path.string(),
                             rc);
        impl->audioStream = avformat_new_stream(impl->out, nullptr);
        if (!impl->audioStream) return Error("out of memory writing " + path.string());
        avcodec_parameters_from_context(impl->audioStream->codecpar, a);
        impl->audioStream->time_base = a->time_base;
        impl->fifo.reset(av_audio_fifo_alloc(a->sample_fmt, a->ch_layout.nb_channels, a->frame_size * 4));
        if (!impl->fifo) return Error("out of memory writing " + path.string());
    }

    rc = avio_open(&impl->out->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return ff::error("can't create " + path.string(), rc);
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(impl)));
}

Status MovieWriter::start(double sourceTime) {
    Impl& w = *impl_;
    if (state() != State::created) return Error("can't start writing " + w.path.string() + " twice");
    AVDictionary* options = nullptr;
    std::string flags;
    if (w.settings.container == Container::quickTime && w.settings.fragmentSeconds > 0) {
        // With sound, fragments start at key frames once at least fragmentSeconds have passed
        // (video alone is cut by hand, below); the empty movie header up front makes every
        // completed fragment readable after a crash.
        // Key frames are forced once the interval less half a frame has passed (their times
        // carry the grab clock's jitter), so the fragment's lower bound allows a frame of slack:
        // with a bound of exactly fragmentSeconds, a key frame a little early would be passed
        // over and the fragment would run on to the next one, twice as long.
        flags = "+frag_keyframe+empty_moov+default_base_moof";
        double interval = std::min(w.settings.fragmentSeconds, w.settings.video.maxKeyFrameIntervalSeconds);
        double minimum = std::max(0.0, interval - 1.0 / w.settings.video.expectedFrameRate);
        av_dict_set(&options, "min_frag_duration", std::to_string(int64_t(minimum * 1e6)).c_str(), 0);
        // Video alone can be cut by hand without upsetting the interleaving of a sound track, at
        // half the fragment length: a still screen's frames come about a fragment apart, a
        // little early or late with the grab clock, and each of them must close one.
        if (!w.audioStream)
            w.minFragmentTicks = std::max<int64_t>(0, std::llround(w.settings.fragmentSeconds / 2 *
                                                                   w.settings.video.timeScale));
        // A fragment only protects against a crash once it is on disk, not in the I/O buffer.
        w.out->flush_packets = 1;
    }
    if (w.settings.container == Container::mpeg4 && w.settings.fastStart) flags += "+faststart";
    if (!flags.empty()) av_dict_set(&options, "movflags", flags.c_str(), 0);
    int rc = avformat_write_header(w.out, &options);
    av_dict_free(&options);
    if (rc < 0) {
        Error e = ff::error("can't write " + w.path.string(), rc);
        w.fail(e);
        return e;
    }
    {
        std::lock_guard<std::mutex> g(w.lock);
        w.sourceStart = sourceTime;
        w.state = State::writing;
    }
    w.encoderThread = std::thread([&w] {
        pthread_setname_np(pthread_self(), "travo-encode");
        w.encodeLoop();
    });
    return {};
}

bool MovieWriter::readyFor(Track track) const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->readyLocked(track);
}

void MovieWriter::waitUntilReady(Track track) const {
    Impl& w = *impl_;
    std::unique_lock<std::mutex> g(w.lock);
    w.changed.wait(g, [&] {
        return w.readyLocked(track) || w.failure || w.state != State::writing ||
               (track == Track::video ? w.videoDone : w.audioDone);
    });
}

Status MovieWriter::appendVideo(const SourceFrame& frame) {
    Impl& w = *impl_;
    std::unique_lock<std::mutex> g(w.lock);
    if (w.failure) return *w.failure;
    if (w.state != State::writing || w.videoDone)
        return Error("can't append video to " + w.path.string() + ": not writing");
    if (!frame.isValid()) return Error("can't append an empty frame to " + w.path.string());
    double relative = frame.time - w.sourceStart;
    int64_t pts = std::llround(relative * w.settings.video.timeScale);
    if (relative < -1e-9) return Error("can't append video to " + w.path.string() + ": frame before the start");
    if (pts <= w.lastPts) return Error("can't append video to " + w.path.string() + ": frame times must increase");
    w.changed.wait(g, [&] { return w.failure || w.stopping || int(w.queue.size()) < w.settings.queueFrames; });
    if (w.failure) return *w.failure;
    if (w.stopping) return Error("can't append video to " + w.path.string() + ": cancelled");
    Queued item{frame, pts, false};
    if (relative >= w.keyFrameDueLocked()) {
        item.key = true;
        w.lastKeyTime = relative;
    }
    w.lastPts = pts;
    w.videoQueuedSeconds = relative;
    w.queue.push_back(std::move(item));
    w.changed.notify_all();
    return {};
}

Status MovieWriter::appendAudio(const float* const* planes, int sampleCount) {
    Impl& w = *impl_;
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.failure) return *w.failure;
        if (!w.audio) return Error("can't append audio to " + w.path.string() + ": it has no sound track");
        if (w.state != State::writing || w.audioDone)
            return Error("can't append audio to " + w.path.string() + ": not writing");
    }
    std::lock_guard<std::mutex> a(w.audioLock);
    if (sampleCount <= 0) return {};
    int rc;
    if (av_sample_fmt_is_planar(w.audio->sample_fmt)) {
        rc = av_audio_fifo_write(w.fifo.get(), reinterpret_cast<void**>(const_cast<float**>(planes)), sampleCount);
    } else {
        const int channels = w.audio->ch_layout.nb_channels;
        w.interleaved.resize(size_t(sampleCount) * channels);
        for (int i = 0; i < sampleCount; ++i)
            for (int c = 0; c < channels; ++c) w.interleaved[size_t(i) * channels + c] = planes[c][i];
        void* data[1] = {w.interleaved.data()};
        rc = av_audio_fifo_write(w.fifo.get(), data, sampleCount);
    }
    if (rc < sampleCount) return Error("out of memory writing " + w.path.string());
    if (Status s = w.encodeFifo(false); !s) {
        w.fail(s.error());
        return s;
    }
    std::lock_guard<std::mutex> g(w.lock);
    w.audioSeconds += double(sampleCount) / w.audio->sample_rate;
    w.changed.notify_all();
    return {};
}

void MovieWriter::markFinished(Track track) {
    std::lock_guard<std::mutex> g(impl_->lock);
    (track == Track::video ? impl_->videoDone : impl_->audioDone) = true;
    impl_->changed.notify_all();
}

Status MovieWriter::finish(std::optional<double> endTime) {
    Impl& w = *impl_;
    State s = state();
    if (s == State::completed) return {};
    if (s == State::cancelled) return Error("can't finish " + w.path.string() + ": cancelled");
    if (s == State::created) return Error("can't finish " + w.path.string() + ": not started");
    markFinished(Track::video);
    markFinished(Track::audio);
    if (w.encoderThread.joinable()) w.encoderThread.join();
    auto fail = [&](const Error& e) -> Status {
        w.fail(e);
        if (w.out->pb) avio_closep(&w.out->pb);
        return *w.currentFailure();
    };
    if (auto f = w.currentFailure()) return fail(*f);

    if (w.heldVideo) {
        int64_t ticks = w.nominalFrameTicks();
        if (endTime && w.video->max_b_frames == 0) {
            int64_t end = std::llround((*endTime - w.sourceStart) * w.settings.video.timeScale);
            if (end > w.heldVideo->pts) ticks = end - w.heldVideo->pts;
        }
        w.heldVideo->duration = ticks;
        av_packet_rescale_ts(w.heldVideo.get(), w.video->time_base, w.videoStream->time_base);
        Status written = w.write(w.heldVideo.get());
        w.heldVideo.reset();
        if (!written) return fail(written.error());
    }
    if (w.audio) {
        std::lock_guard<std::mutex> a(w.audioLock);
        if (Status st = w.encodeFifo(true); !st) return fail(st.error());
        if (Status st = w.encodeAudio(nullptr); !st) return fail(st.error());
    }
    int rc = av_write_trailer(w.out);
    if (rc < 0) return fail(ff::error("can't finish " + w.path.string(), rc));
    rc = avio_closep(&w.out->pb);
    if (rc < 0) return fail(ff::error("can't finish " + w.path.string(), rc));
    std::lock_guard<std::mutex> g(w.lock);
    w.state = State::completed;
    w.changed.notify_all();
    return {};
}

void MovieWriter::cancel() {
    Impl& w = *impl_;
    w.stopThread();
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.state == State::completed || w.state == State::cancelled) return;
        w.state = State::cancelled;
        w.changed.notify_all();
    }
    if (w.out && w.out->pb) avio_closep(&w.out->pb);
    std::error_code ignored;
    std::filesystem::remove(w.path, ignored);
}

void MovieWriter::abandon() {
    Impl& w = *impl_;
    w.stopThread();
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.state == State::completed || w.state == State::cancelled) return;
        if (w.state != State::failed) w.state = State::cancelled;
        w.changed.notify_all();
    }
    // What the muxer still holds stays unwritten: the file ends with the last fragment it wrote,
    // and a fragment the failing write tore is cut off.
    if (w.out && w.out->pb) avio_closep(&w.out->pb);
    if (w.settings.container == Container::quickTime && w.settings.fragmentSeconds > 0)
        (void)cutToWholeFragments(w.path);
}

Result<bool> MovieWriter::cutToWholeFragments(const std::filesystem::path& path) {
    auto opened = openRegularFile(path, FileAccess::readWrite);
    if (!opened) return opened.error();
    const int fd = opened->get();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Error("can't read " + path.string() + ": " + std::strerror(errno), "System", errno);
    const uint64_t size = uint64_t(st.st_size);
    // Top-level boxes in order: ftyp and moov, then a moof and an mdat for each fragment. The file
    // is whole up to the end of the last box that is complete and, for a moof, followed by its
    // complete mdat.
    uint64_t at = 0, whole = 0;
    bool openFragment = false;
    for (;;) {
        uint8_t head[16];
        if (at + 8 > size || ::pread(fd, head, 8, off_t(at)) != 8) break;
        uint64_t boxSize = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
        if (boxSize == 1) {
            if (at + 16 > size || ::pread(fd, head + 8, 8, off_t(at + 8)) != 8) break;
            boxSize = 0;
            for (int i = 8; i < 16; ++i) boxSize = boxSize << 8 | head[i];
        }
        if (boxSize < 8 || boxSize > size - at) break;  // runs to or past the end: torn
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        at += boxSize;
        if (type == "moof") {
            openFragment = true;
            continue;
        }
        if (type == "mdat") openFragment = false;
        if (!openFragment) whole = at;
    }
    if (whole == 0 || whole >= size) return false;
    if (::ftruncate(fd, off_t(whole)) != 0)
        return Error("can't cut " + path.string() + ": " + std::strerror(errno), "System", errno);
    return true;
}

std::optional<Error> MovieWriter::failure() const { return impl_->currentFailure(); }

double MovieWriter::keyFrameDue() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->sourceStart + impl_->keyFrameDueLocked();
}

MovieWriter::State MovieWriter::state() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->state;
}

const std::filesystem::path& MovieWriter::path() const { return impl_->path; }

}  // namespace travo
