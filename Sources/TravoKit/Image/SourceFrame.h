// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One decoded or captured video frame as it arrives from a decoder or a screen source, before
// any conversion: 8-bit 4:2:0 YCbCr (BT.709, video or full range) or 32-bit BGRA.
//
// The planes are borrowed from whoever produced the frame; `keeper` holds that producer's buffer
// (an AVFrame, a shared-memory segment) alive for as long as any copy of the SourceFrame exists.
// Frames are immutable once made and may be read from any thread.

#include <array>
#include <cstdint>
#include <memory>

namespace travo {

enum class PixelFormat {
    yuv420VideoRange,  // Y 16..235, CbCr 16..240; three planes Y, Cb, Cr (or two with interleaved CbCr: see `nv12`)
    yuv420FullRange,   // Y, Cb, Cr 0..255
    bgra,              // one plane, B G R A bytes; alpha straight (not premultiplied) unless `premultiplied`
};

struct SourceFrame {
    PixelFormat format = PixelFormat::bgra;
    int width = 0;   // pixels
    int height = 0;  // pixels
    // yuv: planes[0] = Y, planes[1] = Cb, planes[2] = Cr, unless nv12 (planes[1] = interleaved CbCr).
    // bgra: planes[0] only.
    std::array<const uint8_t*, 3> planes{};
    std::array<int, 3> strides{};  // bytes per row of each plane
    bool nv12 = false;
    bool premultiplied = false;  // bgra only
    double time = 0;             // seconds on the producer's time line (presentation time)
    std::shared_ptr<const void> keeper;

    bool isValid() const { return width > 0 && height > 0 && planes[0] != nullptr; }
};

}  // namespace travo
