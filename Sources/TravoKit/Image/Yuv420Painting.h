// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 4:2:0 output of a prepared image, a row pair at a time: the parts of the pair where a node
// writes planes itself (directly from a frame's planes, or from a bitmap's converted once) go
// straight into the output; the rest is composited in BGRA and converted, flattened onto black.
//
// Thread-safety: a row pair uses the calling thread's scratch memory only; different row pairs
// of one buffer may be painted on different threads at once.

#include <cstdint>

namespace travo::image_detail {

class Prepared;

// A row pair of 4:2:0 output, each pointer at buffer column 0 (chroma at column 0 / 2).
struct YuvRows {
    uint8_t* y0 = nullptr;
    uint8_t* y1 = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
};

// Writes the row pair (R, R + 1) of `node` flattened onto black over [x0, x1) (x0 even); without
// `second` only row R exists (the last row of an odd height), and y1 is not written.
void yuvPair(const Prepared& node, int R, bool second, int x0, int x1, int width, bool fullRange, const YuvRows& out);

}  // namespace travo::image_detail
