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
#include "Timeline/Tightening.h"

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

// "Enhance voice": the microphone cleaned up before it is mixed, all with FFmpeg's filters.
//  1. afftdn removes the steady background noise (fan, hum, room tone) with a noise profile
//     learned from the recording itself: before the range is read, up to kNoiseSampleSeconds of
//     the microphone outside its speech (`speech`, widened by kSoundMargin) are sent through it
//     while it samples noise, and that output is thrown away. Its noise floor sits kNoiseFloorAbove
//     over the sample's level, and it reduces by at most kNoiseReduction dB, spectrally, so
//     nothing warbles as a gate would.
//  2. speechnorm levels the voice: quiet half-cycles are raised, loud ones lowered, while the
//     residual noise under its threshold is left alone.
//  3. With `duckComputer`, sidechaincompress lowers the computer's sound while the cleaned
//     voice sounds.
//  4. With `loudness` (the export), the whole mix is normalised to kTargetLoudness LUFS
//     integrated with true peaks at or under -1 dBTP: the range is mixed once and measured
//     (ebur128, EBU R128), then mixed again with the one gain that brings it to the target and
//     alimiter's lookahead limiter holding the peaks at kLimiterCeiling (two passes; loudnorm's
//     linear mode gives up whenever the peaks would pass its limit, and its dynamic mode misses
//     the target on a short recording and pumps).
// Without a microphone input there is nothing to clean up: the mix is the plain one.
struct VoiceCleanup {
    static constexpr double kNoiseSampleSeconds = 3;
    static constexpr double kNoiseFloorAbove = 11;   // dB
    static constexpr double kNoiseReduction = 24;    // dB
    static constexpr double kTargetLoudness = -16;   // LUFS
    static constexpr double kLimiterCeiling = -2.5;  // dBFS sample peaks: -1 dBTP with room for the
                                                     // peaks between samples and the encoder's overshoot

    std::vector<Tightening::Span> speech;  // of the microphone, recording time
    bool duckComputer = false;
    bool loudness = false;
};

// The sound of a composition: several files, each with a volume and a length it is cut to,
// mixed by addition on one 48 kHz stereo time line that starts at 0.
class AudioMixer {
public:
    struct Input {
        std::filesystem::path file;
        double volume = 1;
        double durationSeconds = 0;           // the file is cut here (silence after)
        std::unique_ptr<AudioReader> reader;  // the file already open and unread, or null
        bool voice = false;                   // the microphone: what a VoiceCleanup cleans up
    };

    // Opens every input that is not open yet; reading starts at `start` seconds and ends at `end`.
    // With `cleanup` and a voice input, the voice is cleaned up as VoiceCleanup says.
    static Result<std::unique_ptr<AudioMixer>> open(std::vector<Input> inputs, double start, double end,
                                                    const VoiceCleanup* cleanup = nullptr);
    ~AudioMixer();

    // Mixes up to `count` samples; returns how many, 0 at the end of the range.
    Result<int> read(float* left, float* right, int count);
    // Time of the next sample to be read, seconds.
    double position() const;

    // The integrated loudness (LUFS) and true peak (dBTP) of a mix, measured by ebur128.
    struct Loudness {
        double integrated = -70;
        double truePeak = -70;
    };
    static Result<Loudness> measure(AudioMixer& mixer);

private:
    AudioMixer() = default;
    struct Source;
    struct Cleaner;
    Status mixAt(int64_t at, int n, float* left, float* right, float* voice);
    Result<int> readCleaned(float* left, float* right, int n);
    std::vector<Source> sources_;
    std::unique_ptr<Cleaner> cleaner_;
    int64_t next_ = 0;  // index of the next sample on the composition's time line
    int64_t end_ = 0;   // one past the last sample to read
    std::vector<float> scratchL_, scratchR_;
};

}  // namespace travo
