// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The format of a stream of linear PCM audio, described the way sound servers and files describe
// it: rate, channels, sample type and layout, with the derived byte sizes and flag bits that
// diagnostic messages print. A plain value; two buffers are "of the same format" when these
// compare equal.

#include <cstdint>
#include <cstdio>
#include <string>

namespace travo {

enum class SampleType { float32, int16, int32 };

struct AudioFormat {
    // Flag bits of `flags()`, as audio files record them.
    static constexpr uint32_t kIsFloat = 1u << 0;
    static constexpr uint32_t kIsBigEndian = 1u << 1;
    static constexpr uint32_t kIsSignedInteger = 1u << 2;
    static constexpr uint32_t kIsPacked = 1u << 3;
    static constexpr uint32_t kIsNonInterleaved = 1u << 5;

    double sampleRate = 48000;
    uint32_t channels = 2;
    SampleType sampleType = SampleType::float32;
    bool interleaved = true;  // false: one plane per channel

    uint32_t bitsPerChannel() const { return sampleType == SampleType::int16 ? 16 : 32; }
    // Bytes of one frame within one buffer: all channels when interleaved, one channel otherwise.
    uint32_t bytesPerFrame() const {
        uint32_t bytes = bitsPerChannel() / 8;
        return interleaved ? bytes * channels : bytes;
    }
    uint32_t planeCount() const { return interleaved ? 1 : channels; }
    uint32_t flags() const {
        uint32_t f = kIsPacked;
        f |= sampleType == SampleType::float32 ? kIsFloat : kIsSignedInteger;
        if (!interleaved) f |= kIsNonInterleaved;
        return f;
    }
    // "lpcm 48000 Hz, 2 ch, 8 bytes/frame, 32 bits, flags 0x9"
    std::string text() const {
        char buf[160];
        std::snprintf(buf, sizeof buf, "lpcm %.0f Hz, %u ch, %u bytes/frame, %u bits, flags 0x%x", sampleRate, channels,
                      bytesPerFrame(), bitsPerChannel(), flags());
        return buf;
    }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

}  // namespace travo
