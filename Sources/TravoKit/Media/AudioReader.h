// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes the first sound track of a file (.caf with AAC or PCM, the sound of a movie) and
// converts it to 48 kHz stereo 32-bit float, planar, whatever its own rate and layout. The
// first sample of the file is time 0.
//
// Thread-safety: one reader is used by one thread at a time.

#include <filesystem>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Error.h"

namespace travo {

class AudioReader {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kNoAudioTrack = 3;

    // Fails when the file cannot be opened or decoded; a file without sound fails with code
    // kNoAudioTrack.
    static Result<std::unique_ptr<AudioReader>> open(const std::filesystem::path& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // Seconds, as the container states it (or as far as the packets reach when it does not).
    double durationSeconds() const;

    // Reads up to `count` samples per channel into `left` and `right`; returns how many were
    // read, fewer than asked only at the end of the file (0 there).
    Result<int> read(float* left, float* right, int count);

    // Skips to time t: the next sample read is the one at t.
    Status seek(double t);

private:
    struct Impl;
    explicit AudioReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The sound of a composition: several files, each with a volume and a length it is cut to,
// mixed by addition on one 48 kHz stereo time line that starts at 0.
class AudioMixer {
public:
    struct Input {
        std::filesystem::path file;
        double volume = 1;
        double durationSeconds = 0;  // the file is cut here (silence after)
        std::unique_ptr<AudioReader> reader;  // the file already open and unread, or null
    };

    // Opens every input that is not open yet; reading starts at `start` seconds and ends at `end`.
    static Result<std::unique_ptr<AudioMixer>> open(std::vector<Input> inputs, double start, double end);
    ~AudioMixer();

    // Mixes up to `count` samples; returns how many, 0 at the end of the range.
    Result<int> read(float* left, float* right, int count);
    // Time of the next sample to be read, seconds.
    double position() const;

private:
    AudioMixer() = default;
    struct Source;
    std::vector<Source> sources_;
    int64_t next_ = 0;   // index of the next sample on the composition's time line
    int64_t end_ = 0;    // one past the last sample to read
    std::vector<float> scratchL_, scratchR_;
};

}  // namespace travo
