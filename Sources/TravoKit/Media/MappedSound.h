// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound through a time map: reads 48 kHz stereo float samples of recording time from a source
// and gives the samples of video time.
//
// - A kept segment plays as it is.
// - A segment sped up to at most kMaxAudibleSpeed is time-stretched with its pitch kept
//   (libavfilter's atempo, one stage per factor of 2 at most), then padded or cut to its exact
//   length in video time, so the next segment starts on its frame.
// - A faster segment is silent.
// - A cut segment is left out.
// Every boundary between segments fades over kFadeSamples (10 ms): what follows the boundary
// fades in while the sound that went on in the recording (the first samples of the cut or of
// the sped-up stretch, after a kept stretch) fades out, so nothing clicks and a cut is a short
// crossfade. A sped-up stretch fades out its own last 10 ms. The fades lie after each boundary
// and take no time: sample n of the output is at video time start + n / 48000 exactly.
//
// Thread-safety: one reader is used by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Timeline/TimeMap.h"

namespace travo {

class MappedSound {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kFadeSamples = kSampleRate / 100;
    static constexpr double kMaxAudibleSpeed = 2;

    // Reads up to `count` samples of recording time, in order from the start of the range, into
    // two planes; returns how many (fewer only at the end).
    using Source = std::function<Result<int>(float* left, float* right, int count)>;

    // The sound of recording time `start` … `end` through `map`; `source` reads from `start` on.
    static std::unique_ptr<MappedSound> make(Source source, const TimeMap& map, double start, double end);
    ~MappedSound();
    MappedSound(const MappedSound&) = delete;
    MappedSound& operator=(const MappedSound&) = delete;

    // Up to `count` samples of video time; 0 at the end. Fails with the source's error or the
    // time stretcher's.
    Result<int> read(float* left, float* right, int count);
    // Video time of the next sample, seconds.
    double position() const;
    // Samples in all: from map.videoTime(start) to map.videoTime(end).
    int64_t length() const;

    // The atempo stages that play sound `speed` times faster: "atempo=2,atempo=1.5" for 3.
    static std::string atempoChain(double speed);

private:
    struct Impl;
    explicit MappedSound(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace travo
