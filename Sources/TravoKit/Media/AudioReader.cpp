// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioReader.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/AtomicFile.h"
#include "FFmpeg.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace travo {

struct AudioReader::Impl {
    std::filesystem::path path;
    ff::FormatInput input;
    int streamIndex = -1;
    ff::CodecContext codec;
    ff::Swr swr;
    ff::Fifo fifo;
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    double duration = 0;
    bool flushed = false;
    bool drained = false;

    Status openAll() {
        auto in = ff::openInput(path.string());
        if (!in) return in.error();
        input = std::move(in.value());
        const AVCodec* decoder = nullptr;
        int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (index == AVERROR_STREAM_NOT_FOUND) return Error(path.string() + " has no sound", "Travo", kNoAudioTrack);
        if (index < 0) return ff::error("can't decode the sound of " + path.string(), index);
        streamIndex = index;
        AVStream* st = input->streams[index];
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (int(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
        codec.reset(avcodec_alloc_context3(decoder));
        int rc = avcodec_parameters_to_context(codec.get(), st->codecpar);
        if (rc >= 0) {
            codec->pkt_timebase = st->time_base;
            rc = avcodec_open2(codec.get(), decoder, nullptr);
        }
        if (rc < 0) return ff::error("can't decode the sound of " + path.string(), rc);
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&codec->ch_layout, codec->ch_layout.nb_channels);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* raw = nullptr;
        rc = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, kSampleRate, &codec->ch_layout,
                                 codec->sample_fmt, codec->sample_rate, 0, nullptr);
        swr.reset(raw);
        if (rc >= 0 && codec->ch_layout.nb_channels == 1) {
            // A microphone is usually mono: it plays on both sides at full level, not as a
            // centre channel 3 dB down.
            const double both[2] = {1.0, 1.0};
            rc = swr_set_matrix(swr.get(), both, 1);
        }
        if (rc >= 0) rc = swr_init(swr.get());
        if (rc < 0) return ff::error("can't convert the sound of " + path.string(), rc);
        fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096));
        flushed = drained = false;
        return {};
    }

    // Decodes until the FIFO holds `want` samples or the file ends.
    Status fill(int want) {
        while (av_audio_fifo_size(fifo.get()) < want && !drained) {
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                int out = swr_get_out_samples(swr.get(), frame->nb_samples);
                if (Status s = convert(frame->extended_data, frame->nb_samples, out); !s) return s;
                av_frame_unref(frame.get());
                continue;
            }
            if (rc == AVERROR_EOF) {
                // The resampler's delay line holds the last few samples.
                if (Status s = convert(nullptr, 0, swr_get_out_samples(swr.get(), 0)); !s) return s;
                drained = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) return ff::error("can't decode the sound of " + path.string(), rc);
            if (flushed) {
                drained = true;
                break;
            }
            rc = av_read_frame(input.get(), packet.get());
            if (rc == AVERROR_EOF) {
                flushed = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (rc < 0) return ff::error("can't read " + path.string(), rc);
            if (packet->stream_index == streamIndex) {
                rc = avcodec_send_packet(codec.get(), packet.get());
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    return ff::error("can't decode the sound of " + path.string(), rc);
                }
            }
            av_packet_unref(packet.get());
        }
        return {};
    }

    Status convert(uint8_t** data, int samples, int room) {
        if (room <= 0) return {};
        std::vector<float> l(room), r(room);
        uint8_t* out[2] = {reinterpret_cast<uint8_t*>(l.data()), reinterpret_cast<uint8_t*>(r.data())};
        int n = swr_convert(swr.get(), out, room, const_cast<const uint8_t**>(data), samples);
        if (n < 0) return ff::error("can't convert the sound of " + path.string(), n);
        void* planes[2] = {l.data(), r.data()};
        if (n > 0 && av_audio_fifo_write(fifo.get(), planes, n) < n) return Error("out of memory reading " + path.string());
        return {};
    }
};

AudioReader::AudioReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioReader::~AudioReader() = default;

Result<std::unique_ptr<AudioReader>> AudioReader::open(const std::filesystem::path& path) {
    // FFmpeg would wait for ever on a FIFO and read a device without end: only files are media.
    if (std::error_code ec; std::filesystem::exists(path, ec))
        if (Status s = checkRegularFile(path); !s) return s.error();
    ff::routeLogging();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    if (Status s = impl->openAll(); !s) return s.error();
    AVStream* st = impl->input->streams[impl->streamIndex];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        impl->duration = ff::seconds(st->duration, st->time_base);
    else if (impl->input->duration != AV_NOPTS_VALUE)
        impl->duration = double(impl->input->duration) / AV_TIME_BASE;
    if (impl->duration <= 0) {
        // Some writers leave the length out: count the packets' durations.
        auto again = ff::openInput(path.string());
        if (again) {
            ff::Packet p = ff::makePacket();
            double end = 0;
            AVRational tb = again.value()->streams[impl->streamIndex]->time_base;
            while (av_read_frame(again.value().get(), p.get()) >= 0) {
                if (p->stream_index == impl->streamIndex && p->pts != AV_NOPTS_VALUE)
                    end = std::max(end, ff::seconds(p->pts + p->duration, tb));
                av_packet_unref(p.get());
            }
            impl->duration = end;
        }
    }
    return std::unique_ptr<AudioReader>(new AudioReader(std::move(impl)));
}

double AudioReader::durationSeconds() const { return impl_->duration; }

Result<int> AudioReader::read(float* left, float* right, int count) {
    Impl& a = *impl_;
    if (Status s = a.fill(count); !s) return s.error();
    void* planes[2] = {left, right};
    int n = av_audio_fifo_read(a.fifo.get(), planes, count);
    return std::max(n, 0);
}

Status AudioReader::seek(double t) {
    // Sound files are small and cheap to decode: starting again and skipping is exact, where a
    // container seek would land on a packet boundary with the decoder's priming to undo.
    Impl& a = *impl_;
    if (Status s = a.openAll(); !s) return s;
    int64_t skip = std::llround(std::max(0.0, t) * kSampleRate);
    while (skip > 0) {
        int chunk = int(std::min<int64_t>(skip, 8192));
        if (Status s = a.fill(chunk); !s) return s;
        int got = av_audio_fifo_drain(a.fifo.get(), std::min(chunk, av_audio_fifo_size(a.fifo.get())));
        (void)got;
        if (a.drained && av_audio_fifo_size(a.fifo.get()) == 0) break;
        skip -= chunk;
    }
    return {};
}

struct AudioMixer::Source {
    std::unique_ptr<AudioReader> reader;
    float volume = 1;
    int64_t end = 0;  // one past its last sample on the time line
};

AudioMixer::~AudioMixer() = default;

Result<std::unique_ptr<AudioMixer>> AudioMixer::open(std::vector<Input> inputs, double start, double end) {
    std::unique_ptr<AudioMixer> mixer(new AudioMixer());
    mixer->next_ = std::llround(std::max(0.0, start) * AudioReader::kSampleRate);
    mixer->end_ = std::llround(std::max(0.0, end) * AudioReader::kSampleRate);
    for (Input& in : inputs) {
        auto reader = in.reader ? Result<std::unique_ptr<AudioReader>>(std::move(in.reader)) : AudioReader::open(in.file);
        if (!reader) return reader.error();
        Source s;
        s.volume = float(in.volume);
        s.end = std::llround(in.durationSeconds * AudioReader::kSampleRate);
        if (mixer->next_ > 0)
            if (Status st = (*reader)->seek(start); !st) return st.error();
        s.reader = std::move(reader.value());
        mixer->sources_.push_back(std::move(s));
    }
    return mixer;
}

Result<int> AudioMixer::read(float* left, float* right, int count) {
    int n = int(std::min<int64_t>(count, end_ - next_));
    if (n <= 0) return 0;
    std::fill(left, left + n, 0.f);
    std::fill(right, right + n, 0.f);
    scratchL_.resize(n);
    scratchR_.resize(n);
    for (Source& s : sources_) {
        int want = int(std::clamp<int64_t>(s.end - next_, 0, n));
        if (want == 0) continue;
        auto got = s.reader->read(scratchL_.data(), scratchR_.data(), want);
        if (!got) return got.error();
        for (int i = 0; i < got.value(); ++i) {
            left[i] += s.volume * scratchL_[i];
            right[i] += s.volume * scratchR_[i];
        }
        // A file shorter than it claimed simply falls silent.
        if (got.value() < want) s.end = next_ + got.value();
    }
    next_ += n;
    return n;
}

double AudioMixer::position() const { return double(next_) / AudioReader::kSampleRate; }

}  // namespace travo
