// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the buffers a camera delivers (Motion-JPEG pictures or packed YUYV 4:2:2) into 4:2:0
// video-range frames for the recorder, the writer and the live viewers. The captured bytes are
// read during decode() only, so the caller may hand its buffer back to the device right after.
//
// Thread-safety: one decoder is used from one thread at a time; its frames may be read from any
// thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Base/Error.h"
#include "Image/SourceFrame.h"

namespace travo {

class CameraFrameDecoder {
public:
    enum class Input { mjpeg, yuyv };

    // `width` x `height`: the size the camera was set to; `yuyvStride`: bytes per YUYV row as the
    // device reports it (0: 2 x width).
    static Result<std::unique_ptr<CameraFrameDecoder>> create(Input input, int width, int height, int yuyvStride = 0);
    ~CameraFrameDecoder();
    CameraFrameDecoder(const CameraFrameDecoder&) = delete;
    CameraFrameDecoder& operator=(const CameraFrameDecoder&) = delete;

    // One captured buffer as a frame stamped `time`. A damaged picture (cameras send some) is an
    // error for this buffer only; the next one decodes afresh.
    Result<SourceFrame> decode(const uint8_t* data, size_t size, double time);

private:
    struct Impl;
    explicit CameraFrameDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace travo
