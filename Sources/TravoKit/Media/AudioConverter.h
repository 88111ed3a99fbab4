// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converts PCM audio between formats (rate, channel count, sample type, layout) with
// libswresample. Going from more than two channels to two keeps channels 0 and 1 and drops the
// rest; going from two to one mixes them.
//
// Thread-safety: none; one thread at a time. The converter keeps resampling state between calls.

#include <memory>

#include "Base/Error.h"
#include "AudioFormat.h"
#include "PcmBuffer.h"

struct SwrContext;

namespace travo {

class AudioConverter {
public:
    static Result<std::unique_ptr<AudioConverter>> create(const AudioFormat& from, const AudioFormat& to);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Converts `input` (of the `from` format) in one pass. The output holds what the converter
    // could produce now, possibly 0 frames while a resampler fills its filter.
    Result<PcmBuffer> convert(const PcmBuffer& input);

private:
    AudioConverter() = default;
    ::SwrContext* swr_ = nullptr;
    AudioFormat from_, to_;
};

}  // namespace travo
