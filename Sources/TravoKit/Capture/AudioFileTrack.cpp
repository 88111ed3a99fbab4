// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioFileTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "Base/AtomicFile.h"
#include "Base/HostClock.h"
#include "Base/Log.h"

namespace travo {

namespace fs = std::filesystem;

// Writes a stream of captured audio buffers to one CAF file, placed by their time stamps. append
// opens the file on the first buffer, write converts the samples and cuts out pauses, and place
// turns a time into a frame position, filling gaps with silence and trimming overlaps. push queues
// the result in held_ and flush moves it to the file. With a clock set, flush keeps the newest
// frames back so that audio just before a pause can still be faded. close writes the rest and, if
// no audio was placed, leaves a text log instead of the audio file.
AudioFileTrack::AudioFileTrack(fs::path path) : path_(std::move(path)) {}

// close does nothing the second time, so an explicit call beforehand does no harm.
AudioFileTrack::~AudioFileTrack() { close(); }

fs::path AudioFileTrack::logPath() const {
    fs::path p = path_;
    p.replace_extension("log");
    return p;
}

AudioFormat AudioFileTrack::processingFormat(uint32_t incomingChannels) {
    AudioFormat f;
    f.sampleRate = kSampleRate;
    // Mono stays mono and everything else becomes stereo. Samples are float and not interleaved,
    // which push relies on when it reads each plane as one channel of floats.
    f.channels = incomingChannels == 1 ? 1 : 2;
    f.sampleType = SampleType::float32;
    f.interleaved = false;
    return f;
}

void AudioFileTrack::append(const AudioSampleBuffer& buffer) {
    // Buffers that come before start_ is set are ignored without being counted in seen_.
    if (!start_ || failed_ || closed_ || outOfSpace_) return;
    if (!buffer.format) return;
    ++seen_;
    // The first three descriptions are kept for the log that close writes when nothing was
    // recorded.
    if (seen_ <= 3) notes_.push_back(describe(buffer));
    const AudioFormat& format = *buffer.format;
    if (!file_ && !open(format)) return;
    // The converter and the file were built for the first format. Buffers dropped here leave a
    // hole that place fills with silence once a matching buffer arrives.
    if (format != *format_) {
        drop("format differs from the first buffer's: " + format.text());
        return;
    }
    write(buffer);
}

bool AudioFileTrack::open(const AudioFormat& format) {
    if (format.channels == 0) {
        fail("no channels in " + format.text());
        return false;
    }
    AudioFormat processing = processingFormat(format.channels);
    auto file = CafWriter::create(path_, int(processing.channels), bitRate(processing.channels));
    if (!file) {
        fail("couldn't make the file: " + file.error().message);
        return false;
    }
    std::unique_ptr<AudioConverter> converter;
    if (processing != format) {
        auto c = AudioConverter::create(format, processing);
        if (!c) {
            // The writer is still local here. fail only releases file_, so this one has to be
            // closed before fail removes the path.
            file->reset();
            fail("can't convert " + format.text());
            return false;
        }
        converter = std::move(*c);
    }
    // Members are set only after every step has succeeded, so whenever file_ is set, format_ and
    // fileFormat_ are too.
    file_ = std::move(*file);
    format_ = format;
    fileFormat_ = processing;
    converter_ = std::move(converter);
    return true;
}

void AudioFileTrack::fail(const std::string& reason) {
    // Final for this track: append refuses every later buffer, so opening is not tried again.
    failed_ = true;
    drop(reason);
    file_.reset();
    std::error_code ec;
    fs::remove(path_, ec);
}

Result<PcmBuffer> AudioFileTrack::converted(const PcmBuffer& input) {
    if (!converter_) return input;
    return converter_->convert(input);
}

// A full disk stops the track at once: the file keeps what reached it, and nothing more is tried
// (or logged) for every buffer that follows. The recording ends with its own line saying so.
void AudioFileTrack::reportWriteError(const Error& error) {
    drop(error.message);
    const std::string line = "audio write failed for " + path_.filename().string() + ": " + error.message;
    if (isOutOfSpace(error)) {
        outOfSpace_ = error;
        log::debug(line);
        return;
    }
    // Other errors leave outOfSpace_ unset, and the next buffer is tried as usual.
    log::warning(line);
}

void AudioFileTrack::write(const AudioSampleBuffer& buffer) {
    const AudioFormat& format = *format_;
    if (buffer.planes.size() != format.planeCount() || buffer.frameCount <= 0 ||
        std::any_of(buffer.planes.begin(), buffer.planes.end(), [](const uint8_t* p) { return p == nullptr; })) {
        drop("no PCM buffer for " + format.text() + " from " + std::to_string(buffer.planes.size()) + " audio buffers");
        return;
    }
    PcmBuffer pcm;
    pcm.format = format;
    pcm.frames = buffer.frameCount;
    // Only the pointers are copied. The samples stay in the caller's memory until they are
    // converted or push appends them to held_.
    pcm.planes = buffer.planes;

    auto conv = converted(pcm);
    if (!conv) {
        reportWriteError(conv.error());
        return;
    }
    PcmBuffer out = std::move(*conv);
    // No output is not an error, as a resampler may hold input back until more arrives.
    if (out.frames == 0) return;

    if (!clock_) {
        place(out, 0, out.frames, buffer.time);
        return;
    }
    // The stretches of this buffer outside every pause, each placed where the time line has it.
    const int64_t n = out.frames;
    int64_t from = 0;
    // `from` is the first frame not yet dealt with. For a buffer of 1000 frames and a pause over
    // frames 300 to 700, frames 0 to 300 are placed, `from` jumps to 700, and the rest is placed
    // after the loop. The clamps start at `from`, so the pauses must come in time order.
    for (const auto& pause : clock_->pauses()) {
        int64_t a = std::clamp<int64_t>(std::llround((pause.hostBegin - buffer.time) * kSampleRate), from, n);
        // A pause still open has an infinite end, which llround cannot convert; it takes the
        // buffer to its last frame.
        int64_t b = std::isinf(pause.hostEnd)
                        ? n
                        : std::clamp<int64_t>(std::llround((pause.hostEnd - buffer.time) * kSampleRate), a, n);
        // True for a pause that ended before this stretch, as both its ends are clamped to `from`.
        if (b <= from) continue;
        if (a > from) place(out, from, a, buffer.time + double(from) / kSampleRate);
        from = b;
        if (from >= n) break;
    }
    if (from < n) place(out, from, n, buffer.time + double(from) / kSampleRate);
}

void AudioFileTrack::place(const PcmBuffer& all, int64_t from, int64_t to, double time) {
    double since = time - *start_;
    // Times after the start are mapped to recording time, which leaves out the pauses. Earlier
    // ones keep their negative host difference, so the part before the start can be cut below.
    if (clock_ && since > 0) since = clock_->recordingTime(time);
    const int64_t p = std::llround(since * kSampleRate);
    // Positive when audio is missing, negative when it overlaps. Differences up to kJitterFrames
    // either way are ignored and the samples simply follow on. Since the position comes from the
    // stamp and not from the previous buffer, slow drift adds up until it passes the tolerance and
    // is corrected.
    const int64_t gap = p - framesWritten_;
    int64_t trim = 0;
    if (gap > kJitterFrames) {
        int64_t remaining = gap;
        while (remaining > 0) {
            // Silence goes out in pieces of at most one second, so a long gap needs no single
            // large allocation: 2.5 seconds take three pieces.
            int64_t n = std::min<int64_t>(remaining, int64_t(kSampleRate));
            PcmBuffer silence = PcmBuffer::allocate(*fileFormat_, n);
            if (Status st = push(silence); !st) {
                reportWriteError(st.error());
                return;
            }
            remaining -= n;
        }
    } else if (gap <= -(kJitterFrames + 1)) {
        trim = -gap;
    }
    const int64_t n = to - from;
    if (p + n < 1) {
        drop("stamped before the start");
        return;
    }
    // Frames before the start are cut even when the jitter tolerance would let them through. With
    // p at -100 and 400 frames, the first 100 go and 300 are written.
    if (p < 0) trim = std::max(trim, -p);
    if (trim >= n) {
        drop("overlaps audio already written");
        return;
    }
    // slice cuts the front and the frame count cuts the tail: from 300, to 700 and trim 50 start
    // at frame 350 and keep 350 frames.
    PcmBuffer toWrite = from + trim == 0 && to == all.frames ? all : all.slice(from + trim);
    toWrite.frames = n - trim;
    if (Status st = push(toWrite); !st) {
        reportWriteError(st.error());
        return;
    }
    // Set only after real samples, so a file holding nothing but silence still counts as empty in
    // close.
    hasAudio_ = true;
}

Status AudioFileTrack::push(const PcmBuffer& buffer) {
    const size_t channels = fileFormat_->channels;
    held_.resize(channels);
    for (size_t c = 0; c < channels; ++c) {
        const float* samples = reinterpret_cast<const float*>(buffer.planes[c]);
        held_[c].insert(held_[c].end(), samples, samples + buffer.frames);
    }
    // framesWritten_ counts frames queued, not frames on disk: it equals flushed_ plus the length
    // of a held_ plane, and place measures gaps against it.
    framesWritten_ += buffer.frames;
    return flush(clock_ ? kHoldFrames : 0);
}

Status AudioFileTrack::flush(int64_t keep) {
    if (held_.empty() || !file_) return {};
    const int64_t count = int64_t(held_[0].size()) - keep;
    if (count <= 0) return {};
    // Fades touch only the frames about to leave held_, so no frame is faded twice.
    if (clock_) fadeAtPauses(held_, count);
    // Two pointers are enough because processingFormat gives one or two channels.
    const float* planes[2] = {held_[0].data(), held_.size() > 1 ? held_[1].data() : nullptr};
    Status st = file_->write(planes, count);
    // Frames are removed and counted even if the write failed, which keeps flushed_ in step with
    // framesWritten_.
    for (auto& plane : held_) plane.erase(plane.begin(), plane.begin() + count);
    flushed_ += count;
    return st;
}

// A straight ramp over kFadeFrames down to each pause's place and up from it.
void AudioFileTrack::fadeAtPauses(std::vector<std::vector<float>>& planes, int64_t count) const {
    const int64_t first = flushed_, end = flushed_ + count;
    for (const auto& pause : clock_->pauses()) {
        const int64_t seam = std::llround(pause.at * kSampleRate);
        // Skips pauses whose ramps lie wholly outside the frames being flushed. A ramp split
        // between two flushes is finished by the next, since the gain depends only on the
        // position.
        if (seam + kFadeFrames <= first || seam - kFadeFrames >= end) continue;
        for (int64_t q = std::max(first, seam - kFadeFrames); q < std::min(end, seam + kFadeFrames); ++q) {
            // The distance is 1 on both sides of the seam, so the gain never quite reaches 0. If
            // kFadeFrames were 100 and the seam 1000, frames 999 and 1000 would get 0.01, and 900
            // and 1099 full volume.
            const int64_t d = q < seam ? seam - q : q - seam + 1;
            const float gain = float(d) / float(kFadeFrames);
            for (auto& plane : planes) plane[size_t(q - first)] *= gain;
        }
    }
}

std::string AudioFileTrack::describe(const AudioSampleBuffer& buffer) const {
    char head[200];
    std::snprintf(head, sizeof head, "buffer stamped %.3fs, arrived %.3fs, start %.3fs, %d frames", buffer.time,
                  hostNow(), start_.value_or(0), int(buffer.frameCount));
    std::string s = head;
    if (buffer.format) s += ", " + buffer.format->text();
    s += buffer.dataLength > 0 ? ", " + std::to_string(buffer.dataLength) + " bytes" : ", no data";
    return s;
}

void AudioFileTrack::close() {
    if (closed_) return;
    // Set before anything is written, so a repeated call returns at once and append takes no more
    // buffers.
    closed_ = true;
    if (file_) {
        // The frames held back for fading are written now. After a full disk this is skipped, but
        // finish still runs to complete what reached the file.
        if (Status st = outOfSpace_ ? Status() : flush(0); !st) reportWriteError(st.error());
        if (Status st = file_->finish(); !st)
            log::warning("audio write failed for " + path_.filename().string() + ": " + st.error().message);
        file_.reset();
    }
    if (hasAudio_) return;
    std::error_code ec;
    fs::remove(path_, ec);
    std::string text = seen_ > 0 ? std::to_string(seen_) + " buffers arrived after the start; none was written."
                                 : "No audio arrived after the start.";
    text += "\n";
    for (const auto& note : notes_) text += note + "\n";
    std::vector<std::pair<std::string, int>> sorted(drops_.begin(), drops_.end());
    // The most frequent reasons come first; equal counts keep their order from drops_.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [reason, count] : sorted) text += "dropped " + std::to_string(count) + ": " + reason + "\n";
    (void)writeFileAtomically(logPath(), text);
}

}  // namespace travo
