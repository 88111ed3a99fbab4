// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BGRA to 8-bit 4:2:0 planar YCbCr, BT.709 matrix, video range (Y 16..235, CbCr 16..240): what
// the video encoders take. Each chroma sample is the mean of its 2 x 2 block. Used on the capture
// path, where a whole display is converted 60 times a second, so the inner loop is AVX2 where the
// processor has it (the same integer arithmetic as the portable loop, to the bit).
//
// Thread-safety: a pure function; disjoint row ranges of one image may be converted on different
// threads at once.

#include <cstdint>

namespace travo {

struct Yuv420Planes {
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    int yStride = 0;  // bytes per row
    int cbStride = 0;
    int crStride = 0;
};

// Converts source rows [firstRow, endRow) of a `width` x `height` BGRA image (alpha ignored)
// whose rows are `stride` bytes apart. firstRow must be even; endRow < 0 means `height`. An odd
// last column or row is paired with itself.
void convertBgraToYuv420(const uint8_t* bgra, int stride, int width, int height, const Yuv420Planes& out,
                         int firstRow = 0, int endRow = -1);

namespace detail {
// The portable loop alone, for comparison with the dispatched one.
void convertBgraToYuv420Portable(const uint8_t* bgra, int stride, int width, int height, const Yuv420Planes& out,
                                 int firstRow, int endRow);
}  // namespace detail

}  // namespace travo
