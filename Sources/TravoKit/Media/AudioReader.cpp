// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Base/AtomicFile.h"
#include "Base/Log.h"
#include "FFmpeg.h"
#include "SoundFilter.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace travo {

// Decodes a file's sound to stereo float samples and mixes several such files along one time line,
// optionally with a voice clean-up. In the reader, packets pass through decoder and resampler into
// a FIFO that `read` empties. The mixer sums its sources directly, or sends the voice through a
// denoiser and then, with the other sound, through a second filter graph. Loudness normalisation
// first runs a separate mixer over the same range to measure it. Sources are read strictly
// forward, so the mixer's positions must advance in step with its readers.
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

    // Serves both the first opening and `seek`: it replaces input, decoder, resampler and FIFO, so
    // that nothing decoded earlier leaks into the new run.
    Status openAll() {
        auto in = ff::openInput(path.string());
        if (!in) return in.error();
        input = std::move(in.value());
        const AVCodec* decoder = nullptr;
        int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        // Has its own error code, so a caller can tell a silent file from a broken one.
        if (index == AVERROR_STREAM_NOT_FOUND) return Error(path.string() + " has no sound", "Travo", kNoAudioTrack);
        if (index < 0) return ff::error("can't decode the sound of " + path.string(), index);
        streamIndex = index;
        AVStream* st = input->streams[index];
        // Lets the demuxer skip the packets of the other streams, such as video.
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (int(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
        codec.reset(avcodec_alloc_context3(decoder));
        int rc = avcodec_parameters_to_context(codec.get(), st->codecpar);
        if (rc >= 0) {
            // The decoder needs the time base to interpret packet timestamps, and must have it
            // before it is opened.
            codec->pkt_timebase = st->time_base;
            rc = avcodec_open2(codec.get(), decoder, nullptr);
        }
        if (rc < 0) return ff::error("can't decode the sound of " + path.string(), rc);
        // The mix down to stereo needs named speakers, so a bare channel count is given the usual
        // layout for that count.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&codec->ch_layout, codec->ch_layout.nb_channels);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* raw = nullptr;
        rc = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, kSampleRate, &codec->ch_layout, codec->sample_fmt,
                                 codec->sample_rate, 0, nullptr);
        // Ownership is taken before `rc` is looked at, so the early returns below release the
        // context.
        swr.reset(raw);
        if (rc >= 0 && codec->ch_layout.nb_channels == 1) {
            // A microphone is usually mono: it plays on both sides at full level, not as a
            // centre channel 3 dB down.
            const double both[2] = {1.0, 1.0};
            rc = swr_set_matrix(swr.get(), both, 1);
        }
        if (rc >= 0) rc = swr_init(swr.get());
        if (rc < 0) return ff::error("can't convert the sound of " + path.string(), rc);
        // 4096 is a starting size; the FIFO grows when more is written.
        fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096));
        flushed = drained = false;
        return {};
    }

    // Decodes until the FIFO holds `want` samples or the file ends.
    Status fill(int want) {
        while (av_audio_fifo_size(fifo.get()) < want && !drained) {
            // Finished frames are collected before new packets are sent, which keeps the decoder's
            // queue from filling up.
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                // An upper bound that includes samples still inside the resampler, so one
                // `convert` call can take everything.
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
            // EAGAIN means the decoder wants another packet, which the rest of the loop supplies.
            if (rc != AVERROR(EAGAIN)) return ff::error("can't decode the sound of " + path.string(), rc);
            // With the input at its end there is no packet left to give, so the loop has to stop
            // here.
            if (flushed) {
                drained = true;
                break;
            }
            rc = av_read_frame(input.get(), packet.get());
            if (rc == AVERROR_EOF) {
                flushed = true;
                // A null packet starts draining: the following receives hand out the delayed
                // frames and then report the end.
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (rc < 0) return ff::error("can't read " + path.string(), rc);
            if (packet->stream_index == streamIndex) {
                rc = avcodec_send_packet(codec.get(), packet.get());
                // Invalid data costs just the damaged packet, and decoding goes on with the next
                // one.
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    return ff::error("can't decode the sound of " + path.string(), rc);
                }
            }
            av_packet_unref(packet.get());
        }
        return {};
    }

    // Null data with 0 samples flushes the resampler. `room` is the capacity per channel and must
    // cover what may come out.
    Status convert(uint8_t** data, int samples, int room) {
        if (room <= 0) return {};
        std::vector<float> l(room), r(room);
        uint8_t* out[2] = {reinterpret_cast<uint8_t*>(l.data()), reinterpret_cast<uint8_t*>(r.data())};
        int n = swr_convert(swr.get(), out, room, const_cast<const uint8_t**>(data), samples);
        if (n < 0) return ff::error("can't convert the sound of " + path.string(), n);
        void* planes[2] = {l.data(), r.data()};
        // A short write means the FIFO could not grow.
        if (n > 0 && av_audio_fifo_write(fifo.get(), planes, n) < n)
            return Error("out of memory reading " + path.string());
        return {};
    }
};

AudioReader::AudioReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where `Impl` is complete, as its `unique_ptr` requires.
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
    // The stream's own length is preferred; the container's, in units of AV_TIME_BASE, may include
    // longer streams.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) impl->duration = ff::seconds(st->duration, st->time_base);
    else if (impl->input->duration != AV_NOPTS_VALUE) impl->duration = double(impl->input->duration) / AV_TIME_BASE;
    if (impl->duration <= 0) {
        // Some writers leave the length out: count the packets' durations.
        auto again = ff::openInput(path.string());
        if (again) {
            ff::Packet p = ff::makePacket();
            double end = 0;
            AVRational tb = again.value()->streams[impl->streamIndex]->time_base;
            // This runs on a second input, so the reader's own position stays at the start. The
            // largest packet end is kept, since packets need not come in order of time.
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

// `fill` may leave more in the FIFO than asked for, and the surplus serves the next call. Fewer
// than `count` samples come back just at the end of the file, then 0.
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
        // Skipping in pieces keeps the FIFO small however far the target lies.
        int chunk = int(std::min<int64_t>(skip, 8192));
        if (Status s = a.fill(chunk); !s) return s;
        int got = av_audio_fifo_drain(a.fifo.get(), std::min(chunk, av_audio_fifo_size(a.fifo.get())));
        (void)got;
        // The target lies beyond the end: seeking still succeeds, and later reads return 0.
        if (a.drained && av_audio_fifo_size(a.fifo.get()) == 0) break;
        skip -= chunk;
    }
    return {};
}

struct AudioMixer::Source {
    std::unique_ptr<AudioReader> reader;
    float volume = 1;
    int64_t end = 0;  // one past its last sample on the time line
    // Set just when a clean-up runs; otherwise the voice is mixed like the other sources.
    bool voice = false;
};

// The filters of a VoiceCleanup and what they have made but not given out yet.
struct AudioMixer::Cleaner {
    std::unique_ptr<SoundFilter> denoise;  // the voice alone: afftdn
    std::unique_ptr<SoundFilter> mix;      // in0 the cleaned voice, in1 the computer's sound
    int64_t primed = 0;                    // denoiser output to throw away (the noise sample)
    // Runs ahead of the mixer's `next_`, because the filters take in sound before they give any
    // out.
    int64_t fed = 0;                       // index of the next sample to send in, on the time line
    std::vector<std::vector<float>> voiceOut, mixOut;
    // Samples at the front of `mixOut` that were already handed to the caller.
    size_t mixOffset = 0;
    // Set once both filters have been told that their input is over.
    bool finished = false;
};

namespace {

constexpr int kCleanChunk = 4096;

// Four places are enough for the smallest level threshold used here, 0.001.
std::string decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

// The lower bound turns silence into -180 dB instead of minus infinity. An amplitude of 0.5 gives
// about -6.
double dB(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-9)); }

// Up to `seconds` of the voice outside its speech (and its margins), as mono samples.
Result<std::vector<float>> noiseSample(const std::filesystem::path& file, double volume,
                                       const std::vector<Tightening::Span>& speech, double length, double seconds) {
    std::vector<Tightening::Span> quiet;
    double from = 0.2;  // past the first moments, which may hold the microphone's own start
    for (const auto& s : speech) {
        // The spans must be sorted by start, since a gap is what lies between the furthest end so
        // far and the next start. For speech from 3 to 5 s and a margin m, the gaps are 0.2 to 3 -
        // m and from 5 + m on.
        const double to = s.start - Tightening::kSoundMargin;
        // Pauses under 0.2 s are passed over.
        if (to - from >= 0.2) quiet.push_back({from, to});
        // Taking the maximum keeps a span that lies inside an earlier one from moving the start
        // back into speech.
        from = std::max(from, s.end + Tightening::kSoundMargin);
    }
    if (length - from >= 0.2) quiet.push_back({from, length});
    std::vector<float> out;
    if (quiet.empty()) return out;
    auto reader = AudioReader::open(file);
    if (!reader) return reader.error();
    const int64_t want = std::llround(seconds * AudioReader::kSampleRate);
    std::vector<float> l(kCleanChunk), r(kCleanChunk);
    int64_t at = 0;  // samples read so far
    for (const auto& q : quiet) {
        const int64_t a = std::llround(q.start * AudioReader::kSampleRate);
        const int64_t b = std::llround(q.end * AudioReader::kSampleRate);
        // The file is read straight through: samples before the pause are decoded and dropped, as
        // `at` must count them.
        while (at < b && int64_t(out.size()) < want) {
            int n = int(std::min<int64_t>(kCleanChunk, b - at));
            auto got = (*reader)->read(l.data(), r.data(), n);
            if (!got) return got.error();
            // The file ended before its stated length; what was gathered so far is still used.
            if (*got == 0) return out;
            // Folded to mono and scaled by the volume just as `mixAt` does it, so that the
            // measured noise matches the signal the denoiser will get.
            for (int i = 0; i < *got; ++i)
                if (at + i >= a && int64_t(out.size()) < want)
                    out.push_back(float(volume * 0.5 * (l[size_t(i)] + r[size_t(i)])));
            at += *got;
        }
        if (int64_t(out.size()) >= want) break;
    }
    return out;
}

}  // namespace

AudioMixer::~AudioMixer() = default;

Result<std::unique_ptr<AudioMixer>> AudioMixer::open(std::vector<Input> inputs, double start, double end,
                                                     const VoiceCleanup* cleanup) {
    std::unique_ptr<AudioMixer> mixer(new AudioMixer());
    mixer->next_ = std::llround(std::max(0.0, start) * AudioReader::kSampleRate);
    mixer->end_ = std::llround(std::max(0.0, end) * AudioReader::kSampleRate);
    // Without a voice among the inputs the clean-up is skipped altogether and the plain mix is
    // used.
    const bool cleans = cleanup && std::any_of(inputs.begin(), inputs.end(), [](const Input& in) { return in.voice; });
    // The measuring pass of the loudness normalisation reads the files anew.
    std::vector<Input> again;
    if (cleans && cleanup->loudness)
        for (const Input& in : inputs) again.push_back({in.file, in.volume, in.durationSeconds, nullptr, in.voice});
    const Input* voiceInput = nullptr;
    for (Input& in : inputs) {
        // A reader handed in saves opening the file again. It must stand at its beginning when
        // `start` is 0, as no seek is made then.
        auto reader = in.reader ? Result<std::unique_ptr<AudioReader>>(std::move(in.reader)) : AudioReader::open(in.file);
        if (!reader) return reader.error();
        Source s;
        s.volume = float(in.volume);
        // Sources begin at 0 on the time line, so the duration is also the end position.
        s.end = std::llround(in.durationSeconds * AudioReader::kSampleRate);
        s.voice = cleans && in.voice;
        if (s.voice) voiceInput = &in;
        if (mixer->next_ > 0)
            if (Status st = (*reader)->seek(start); !st) return st.error();
        s.reader = std::move(reader.value());
        mixer->sources_.push_back(std::move(s));
    }
    if (!cleans) return mixer;

    // The noise profile, from the recording's own pauses.
    auto sample = noiseSample(voiceInput->file, voiceInput->volume, cleanup->speech, voiceInput->durationSeconds,
                              VoiceCleanup::kNoiseSampleSeconds);
    if (!sample) return sample.error();
    double sum = 0;
    for (float v : *sample) sum += double(v) * v;
    // The level is the RMS of the sample; without a usable pause -60 dB is assumed.
    const double noiseLevel = sample->empty() ? -60 : dB(std::sqrt(sum / double(sample->size())));
    // The bounds are the range that afftdn accepts for its noise floor.
    const double floor = std::clamp(noiseLevel + VoiceCleanup::kNoiseFloorAbove, -80.0, -20.0);
    auto cleaner = std::make_unique<Cleaner>();
    auto denoise = SoundFilter::make({1}, 1,
                                     "[in0]afftdn=nr=" + decimal(VoiceCleanup::kNoiseReduction) +
                                         ":nf=" + decimal(floor) + "[out]");
    if (!denoise) return denoise.error();
    cleaner->denoise = std::move(denoise.value());
    // Under a fifth of a second the profile is not learnt, and the filter works from the floor
    // alone.
    if (sample->size() >= size_t(AudioReader::kSampleRate / 5)) {
        // The sample goes through the same filter instance that later cleans the voice, between
        // "start" and "stop", so the learnt profile is in place before the first real sample.
        if (Status st = cleaner->denoise->command("afftdn", "sample_noise", "start"); !st) return st.error();
        for (size_t at = 0; at < sample->size(); at += kCleanChunk) {
            const float* planes[1] = {sample->data() + at};
            const int n = int(std::min<size_t>(kCleanChunk, sample->size() - at));
            if (Status st = cleaner->denoise->push(0, planes, n); !st) return st.error();
            if (auto got = cleaner->denoise->pull(cleaner->voiceOut); !got) return got.error();
        }
        if (Status st = cleaner->denoise->command("afftdn", "sample_noise", "stop"); !st) return st.error();
        // The filter also returns the sample itself. That many leading samples must be dropped, or
        // the voice would reach the mix late by the sample's length.
        cleaner->primed = int64_t(sample->size());
    }

    // Levelling: half-cycles under the residual noise's peaks are left as they are.
    const double threshold = std::clamp(std::pow(10.0, (noiseLevel - 6) / 20), 0.001, 0.05);
    // The voice then plays on both sides at full level, as the plain mix has it.
    std::string graph = "[in0]speechnorm=e=4:c=2:r=0.0005:f=0.001:p=0.5:l=1:t=" + decimal(threshold) +
                        ",pan=stereo|c0=c0|c1=c0";
    // The voice is split in two: one copy is heard, the other is the key that makes the compressor
    // lower the computer's sound while someone speaks.
    if (cleanup->duckComputer)
        graph +=
            ",asplit[voice][key];[in1][key]sidechaincompress=threshold=0.02:ratio=6:attack=20:release=400[computer];"
            "[voice][computer]";
    else graph += "[voice];[voice][in1]";
    // `normalize=0` makes this a plain sum, as in `mixAt`, where amix would otherwise scale its
    // inputs down.
    graph += "amix=inputs=2:normalize=0:duration=longest";
    if (cleanup->loudness) {
        std::unique_ptr<AudioMixer> measuring;
        {
            VoiceCleanup plain = *cleanup;
            // Switching loudness off here ends the recursion after one level. The measured mix is
            // therefore the one from before gain and limiter.
            plain.loudness = false;
            auto m = open(std::move(again), start, end, &plain);
            if (!m) return m.error();
            measuring = std::move(m.value());
        }
        auto measured = measure(*measuring);
        if (!measured) return measured.error();
        log::debug("voice clean-up: the mix measures " + decimal(measured->integrated) + " LUFS, " +
                   decimal(measured->truePeak) + " dBTP");
        // -70 LUFS is the absolute gate of the R 128 measurement. A mix at or below it is
        // practically silent and gets neither gain nor limiter.
        if (measured->integrated > -70) {
            // One gain for the whole range, so the loudness never pumps; the lookahead limiter
            // (sample peaks, with room for the peaks between samples) catches what the gain would
            // push over.
            const double gain = std::clamp(VoiceCleanup::kTargetLoudness - measured->integrated, -36.0, 36.0);
            // The limiter's lookahead (its attack, 5 ms) delays the sound: atrim takes it off
            // again (its own delay compensation loses time with frames of varying size).
            graph += ",alimiter=level_in=" + decimal(std::pow(10.0, gain / 20)) +
                     ":limit=" + decimal(std::pow(10.0, VoiceCleanup::kLimiterCeiling / 20)) +
                     ":attack=5:release=100:level=false,atrim=start_sample=" +
                     std::to_string(AudioReader::kSampleRate * 5 / 1000) + ",asetpts=N/SR/TB";
        }
    }
    // Input 0 is the mono voice and input 1 the stereo rest, matching the channel counts that
    // `readCleaned` pushes.
    auto mix = SoundFilter::make({1, 2}, 2, graph + "[out]");
    if (!mix) return mix.error();
    cleaner->mix = std::move(mix.value());
    cleaner->fed = mixer->next_;
    mixer->cleaner_ = std::move(cleaner);
    return mixer;
}

// `at` does not move the readers; it must equal the position they have reached, so calls have to
// follow one another without gaps. With `voice` given, voice sources go there as mono and stay out
// of `left` and `right`.
Status AudioMixer::mixAt(int64_t at, int n, float* left, float* right, float* voice) {
    std::fill(left, left + n, 0.f);
    std::fill(right, right + n, 0.f);
    if (voice) std::fill(voice, voice + n, 0.f);
    scratchL_.resize(size_t(n));
    scratchR_.resize(size_t(n));
    for (Source& s : sources_) {
        // Samples this source still has within the block: with its end at 1000, a block of 400 at
        // 900 wants 100, and one at 1200 wants none.
        int want = int(std::clamp<int64_t>(s.end - at, 0, n));
        if (want == 0) continue;
        auto got = s.reader->read(scratchL_.data(), scratchR_.data(), want);
        if (!got) return got.error();
        if (s.voice && voice) {
            for (int i = 0; i < got.value(); ++i)
                voice[i] += 0.5f * s.volume * (scratchL_[size_t(i)] + scratchR_[size_t(i)]);
        } else {
            for (int i = 0; i < got.value(); ++i) {
                left[i] += s.volume * scratchL_[size_t(i)];
                right[i] += s.volume * scratchR_[size_t(i)];
            }
        }
        // A file shorter than it claimed simply falls silent.
        if (got.value() < want) s.end = at + got.value();
    }
    return {};
}

// Keeps feeding both filters until `n` samples are ready, since the denoiser and the limiter hold
// sound back. What they make beyond `n` stays in `mixOut` for the next call.
Result<int> AudioMixer::readCleaned(float* left, float* right, int n) {
    Cleaner& c = *cleaner_;
    std::vector<float> l(kCleanChunk), r(kCleanChunk), v(kCleanChunk);
    auto available = [&] { return c.mixOut.empty() ? size_t(0) : c.mixOut[0].size() - c.mixOffset; };
    // Sends the denoised voice on to the mix, once the noise sample's output is thrown away.
    auto forwardVoice = [&]() -> Status {
        if (c.voiceOut.empty()) return {};
        std::vector<float>& out = c.voiceOut[0];
        // With 5000 samples to drop and blocks of 4096, the first block goes entirely and the
        // second loses 904 and passes on 3192.
        size_t skip = size_t(std::min<int64_t>(c.primed, int64_t(out.size())));
        c.primed -= int64_t(skip);
        if (out.size() > skip) {
            const float* planes[1] = {out.data() + skip};
            if (Status s = c.mix->push(0, planes, int(out.size() - skip)); !s) return s;
        }
        out.clear();
        return {};
    };
    while (available() < size_t(n) && !c.mix->ended()) {
        const size_t before = available();
        if (!c.finished) {
            // Stops at the end of the range, so the last chunk may be shorter.
            const int m = int(std::min<int64_t>(kCleanChunk, end_ - c.fed));
            if (m > 0) {
                if (Status s = mixAt(c.fed, m, l.data(), r.data(), v.data()); !s) return s.error();
                c.fed += m;
                const float* voice[1] = {v.data()};
                // Voice and computer sound of the same stretch go in with equal lengths, which
                // keeps the two inputs of the mix aligned.
                if (Status s = c.denoise->push(0, voice, m); !s) return s.error();
                const float* computer[2] = {l.data(), r.data()};
                if (Status s = c.mix->push(1, computer, m); !s) return s.error();
            }
            // Tested outside the block above, so that an empty range also closes the inputs.
            if (c.fed >= end_) {
                c.finished = true;
                if (Status s = c.denoise->push(0, nullptr, 0); !s) return s.error();
                if (Status s = c.mix->push(1, nullptr, 0); !s) return s.error();
            }
        }
        if (c.denoise) {
            if (auto got = c.denoise->pull(c.voiceOut); !got) return got.error();
            if (Status s = forwardVoice(); !s) return s.error();
            if (c.finished && c.denoise->ended()) {
                // Comes after the last voice was forwarded, because nothing can follow the end
                // mark. Resetting the denoiser then keeps the mark from being sent twice.
                if (Status s = c.mix->push(0, nullptr, 0); !s) return s.error();
                c.denoise.reset();
            }
        }
        if (auto got = c.mix->pull(c.mixOut); !got) return got.error();
        // Everything sent and nothing more comes: the filters fell short, silence fills in.
        if (c.finished && !c.denoise && available() == before) break;
    }
    // Exactly n samples: what the filters made, silence for any they fell short by at the end.
    const size_t have = std::min(available(), size_t(n));
    // `mixOut` still holds samples from earlier calls, hence the offset.
    std::copy_n(c.mixOut[0].begin() + long(c.mixOffset), have, left);
    std::copy_n(c.mixOut[1].begin() + long(c.mixOffset), have, right);
    std::fill(left + have, left + n, 0.f);
    std::fill(right + have, right + n, 0.f);
    c.mixOffset += have;
    // Erasing moves the remaining samples, so it waits until more than 65536 have been used up.
    if (c.mixOffset > (1 << 16)) {
        for (auto& plane : c.mixOut) plane.erase(plane.begin(), plane.begin() + long(c.mixOffset));
        c.mixOffset = 0;
    }
    return n;
}

Result<int> AudioMixer::read(float* left, float* right, int count) {
    // Near the end fewer than `count` samples are returned, and 0 tells the caller that the range
    // is over.
    int n = int(std::min<int64_t>(count, end_ - next_));
    if (n <= 0) return 0;
    if (cleaner_) {
        auto got = readCleaned(left, right, n);
        if (!got) return got.error();
    } else if (Status s = mixAt(next_, n, left, right, nullptr); !s) {
        return s.error();
    }
    // Moved by the samples handed out, not by what the filters took in, so `position` matches what
    // the caller has heard.
    next_ += n;
    return n;
}

double AudioMixer::position() const { return double(next_) / AudioReader::kSampleRate; }

// Reads the mixer to its end, so it needs one of its own and not the one that will be played.
Result<AudioMixer::Loudness> AudioMixer::measure(AudioMixer& mixer) {
    auto meter = SoundFilter::make({2}, 2, "[in0]ebur128=peak=true:metadata=1[out]");
    if (!meter) return meter.error();
    std::vector<float> l(kCleanChunk), r(kCleanChunk);
    std::vector<std::vector<float>> sink;
    for (;;) {
        auto got = mixer.read(l.data(), r.data(), kCleanChunk);
        if (!got) return got.error();
        const float* planes[2] = {l.data(), r.data()};
        // The final read of 0 is pushed as well, before the loop ends, to close the meter's input.
        if (Status s = (*meter)->push(0, planes, *got); !s) return s.error();
        if (auto p = (*meter)->pull(sink); !p) return p.error();
        // The meter passes the sound through; it has to be pulled to keep the graph moving, but
        // just the metadata is wanted.
        for (auto& plane : sink) plane.clear();
        if (*got == 0) break;
    }
    while (!(*meter)->ended()) {
        auto p = (*meter)->pull(sink);
        if (!p) return p.error();
        // No samples and no end means that no progress is being made, so the wait is given up.
        if (*p == 0 && !(*meter)->ended()) break;
    }
    Loudness out;
    const auto& md = (*meter)->metadata();
    // A missing entry leaves the default of `Loudness` in place.
    if (auto it = md.find("lavfi.r128.I"); it != md.end()) out.integrated = std::strtod(it->second.c_str(), nullptr);
    // The peaks arrive as amplitudes per channel, so they are converted to decibels and the louder
    // channel counts.
    for (const char* key : {"lavfi.r128.true_peaks_ch0", "lavfi.r128.true_peaks_ch1"})
        if (auto it = md.find(key); it != md.end())
            out.truePeak = std::max(out.truePeak, dB(std::strtod(it->second.c_str(), nullptr)));
    return out;
}

}  // namespace travo
