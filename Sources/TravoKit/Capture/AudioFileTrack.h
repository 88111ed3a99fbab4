// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes one captured audio stream (the computer's sound into system.caf, the microphone into
// mic.caf) as AAC at 48 kHz, aligned so that the file's first frame is recording time 0: gaps
// become silence, jitter up to 10 ms is absorbed, overlaps and sound from before the start are
// cut. It never stops a recording by itself: an unusable buffer is counted under a short reason,
// and a track that ends up with no sound leaves a plain-text .log file (system.log, mic.log)
// instead. A full disk stops the track's writing (outOfSpace), which the screen recorder takes as
// the end of the recording.
// Given the recording's clock, sound from inside a pause is left out and what follows is moved
// back by it; the sound fades out and in over kFadeFrames either side of each pause, so that the
// seam does not click. For that the last kHoldFrames wait before they go to the file (a pause
// is known only after the sound before it has arrived).
//
// Thread-safety: none. The screen recorder uses a track on its capture queue only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Capture/AudioSource.h"
#include "Capture/RecordingClock.h"
#include "Media/AudioConverter.h"
#include "Media/AudioFormat.h"
#include "Media/CafWriter.h"
#include "Media/PcmBuffer.h"

namespace travo {

class AudioFileTrack {
public:
    static constexpr double kSampleRate = 48000;
    static constexpr int64_t kJitterFrames = 480;  // 10 ms
    static constexpr int64_t kFadeFrames = 240;    // 5 ms either side of a pause
    static constexpr int64_t kHoldFrames = 960;    // 20 ms

    explicit AudioFileTrack(std::filesystem::path path);
    ~AudioFileTrack();

    // Recording time 0 on the host clock; buffers are ignored until it is set.
    void setStart(double hostTime) { start_ = hostTime; }
    std::optional<double> start() const { return start_; }
    // The recording's pauses; none: the sound is never paused.
    void setClock(std::shared_ptr<const RecordingClock> clock) { clock_ = std::move(clock); }

    void append(const AudioSampleBuffer& buffer);
    // Finishes the file, or replaces an empty one by the .log file. Idempotent.
    void close();

    bool hasAudio() const { return hasAudio_; }
    // The failed write that stopped the track because the disk is full (isOutOfSpace): the file
    // keeps what was written before it, and close() makes it whole.
    const std::optional<Error>& outOfSpace() const { return outOfSpace_; }
    int64_t framesWritten() const { return framesWritten_; }
    const std::map<std::string, int>& drops() const { return drops_; }
    const std::vector<std::string>& notes() const { return notes_; }
    int seen() const { return seen_; }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path logPath() const;

    // The format the file takes: 48000 Hz float, one plane per channel, 1 or 2 channels.
    static AudioFormat processingFormat(uint32_t incomingChannels);
    static int bitRate(uint32_t channels) { return channels == 1 ? 160000 : 256000; }

private:
    bool open(const AudioFormat& format);
    void fail(const std::string& reason);
    void drop(const std::string& reason) { ++drops_[reason]; }
    void write(const AudioSampleBuffer& buffer);
    void reportWriteError(const Error& error);
    // Places frames [from, to) of `out`, whose first frame was captured at host time `time`.
    void place(const PcmBuffer& out, int64_t from, int64_t to, double time);
    // Appends to the file through the held frames; flushes all but `keep` of them.
    Status push(const PcmBuffer& buffer);
    Status flush(int64_t keep);
    void fadeAtPauses(std::vector<std::vector<float>>& planes, int64_t count) const;
    Result<PcmBuffer> converted(const PcmBuffer& input);
    std::string describe(const AudioSampleBuffer& buffer) const;

    std::filesystem::path path_;
    std::optional<double> start_;
    std::unique_ptr<CafWriter> file_;
    std::optional<AudioFormat> format_;
    std::optional<AudioFormat> fileFormat_;
    std::unique_ptr<AudioConverter> converter_;
    bool failed_ = false;
    bool closed_ = false;
    std::optional<Error> outOfSpace_;
    int64_t framesWritten_ = 0;             // frames placed, the held ones included
    int64_t flushed_ = 0;                   // frames handed to the file
    std::vector<std::vector<float>> held_;  // one per channel: frames placed, not yet flushed
    std::shared_ptr<const RecordingClock> clock_;
    bool hasAudio_ = false;
    std::vector<std::string> notes_;
    std::map<std::string, int> drops_;
    int seen_ = 0;
};

}  // namespace travo
