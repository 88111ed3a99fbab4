// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run of PCM frames in a given AudioFormat: planes borrowed from whoever captured them, or held
// in storage of its own (a copy, a conversion result, silence).
//
// Thread-safety: a plain value; copies share storage, which is never written once filled.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioFormat.h"

namespace travo {

struct PcmBuffer {
    AudioFormat format;
    int64_t frames = 0;
    std::vector<const uint8_t*> planes;  // format.planeCount() entries
    std::shared_ptr<std::vector<uint8_t>> storage;

    // A zero-filled buffer (silence for every sample type here) with room for `frames` frames.
    static PcmBuffer allocate(const AudioFormat& format, int64_t frames) {
        PcmBuffer b;
        b.format = format;
        b.frames = frames;
        size_t planeBytes = size_t(frames) * format.bytesPerFrame();
        b.storage = std::make_shared<std::vector<uint8_t>>(planeBytes * format.planeCount());
        for (uint32_t p = 0; p < format.planeCount(); ++p) b.planes.push_back(b.storage->data() + p * planeBytes);
        return b;
    }
    uint8_t* mutablePlane(size_t p) { return const_cast<uint8_t*>(planes[p]); }

    // A buffer of its own holding frames [from, frames) of this one.
    PcmBuffer slice(int64_t from) const {
        PcmBuffer out = allocate(format, frames - from);
        size_t bpf = format.bytesPerFrame();
        for (size_t p = 0; p < planes.size(); ++p)
            std::memcpy(out.mutablePlane(p), planes[p] + size_t(from) * bpf, size_t(out.frames) * bpf);
        return out;
    }
};

}  // namespace travo
