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

AudioFileTrack::AudioFileTrack(fs::path path) : path_(std::move(path)) {}

AudioFileTrack::~AudioFileTrack() { close(); }

fs::path AudioFileTrack::logPath() const {
    fs::path p = path_;
    p.replace_extension("log");
    return p;
}

AudioFormat AudioFileTrack::processingFormat(uint32_t incomingChannels) {
    AudioFormat f;
    f.sampleRate = kSampleRate;
    f.channels = incomingChannels == 1 ? 1 : 2;
    f.sampleType = SampleType::float32;
    f.interleaved = false;
    return f;
}

void AudioFileTrack::append(const AudioSampleBuffer& buffer) {
    if (!start_ || failed_ || closed_ || outOfSpace_) return;
    if (!buffer.format) return;
    ++seen_;
    if (seen_ <= 3) notes_.push_back(describe(buffer));
    const AudioFormat& format = *buffer.format;
    if (!file_ && !open(format)) return;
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
            file->reset();
            fail("can't convert " + format.text());
            return false;
        }
        converter = std::move(*c);
    }
    file_ = std::move(*file);
    format_ = format;
    fileFormat_ = processing;
    converter_ = std::move(converter);
    return true;
}

void AudioFileTrack::fail(const std::string& reason) {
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

Status AudioFileTrack::writeToFile(const PcmBuffer& buffer) {
    const float* planes[2] = {reinterpret_cast<const float*>(buffer.planes[0]),
                              buffer.planes.size() > 1 ? reinterpret_cast<const float*>(buffer.planes[1]) : nullptr};
    return file_->write(planes, buffer.frames);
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
    pcm.planes = buffer.planes;

    auto conv = converted(pcm);
    auto reportWriteError = [&](const Error& error) {
        drop(error.message);
        // A full disk stops the track at once: the file keeps what reached it, and nothing more
        // is tried (or logged) for every buffer that follows. The recording ends with its own
        // line saying so.
        const std::string line = "audio write failed for " + path_.filename().string() + ": " + error.message;
        if (isOutOfSpace(error)) {
            outOfSpace_ = error;
            log::debug(line);
            return;
        }
        log::warning(line);
    };
    if (!conv) {
        reportWriteError(conv.error());
        return;
    }
    PcmBuffer out = std::move(*conv);
    if (out.frames == 0) return;

    const int64_t p = std::llround((buffer.time - *start_) * kSampleRate);
    const int64_t gap = p - framesWritten_;
    int64_t trim = 0;
    if (gap > kJitterFrames) {
        int64_t remaining = gap;
        while (remaining > 0) {
            int64_t n = std::min<int64_t>(remaining, int64_t(kSampleRate));
            PcmBuffer silence = PcmBuffer::allocate(*fileFormat_, n);
            if (Status st = writeToFile(silence); !st) {
                reportWriteError(st.error());
                return;
            }
            framesWritten_ += n;
            remaining -= n;
        }
    } else if (gap <= -(kJitterFrames + 1)) {
        trim = -gap;
    }
    const int64_t n = out.frames;
    if (p + n < 1) {
        drop("stamped before the start");
        return;
    }
    if (p < 0) trim = std::max(trim, -p);
    if (trim >= n) {
        drop("overlaps audio already written");
        return;
    }
    PcmBuffer toWrite = trim == 0 ? out : out.slice(trim);
    if (Status st = writeToFile(toWrite); !st) {
        reportWriteError(st.error());
        return;
    }
    framesWritten_ += toWrite.frames;
    hasAudio_ = true;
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
    closed_ = true;
    if (file_) {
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
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [reason, count] : sorted) text += "dropped " + std::to_string(count) + ": " + reason + "\n";
    (void)writeFileAtomically(logPath(), text);
}

}  // namespace travo
