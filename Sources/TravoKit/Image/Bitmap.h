// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An owned raster: 8 bits per channel, premultiplied alpha, sRGB, rows top-down.
//
// Byte order is B, G, R, A (cairo's native ARGB32 on little-endian machines), which is also the
// renderer's working order, so bitmaps drawn with cairo need no conversion. As an image its
// extent is (0, 0, width, height) with the origin at the bottom-left: memory row 0 is the top.
//
// Thread-safety: a Bitmap is mutable while it is drawn and read-only once it is shared
// (std::shared_ptr<const Bitmap>); shared bitmaps may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace travo {

struct Bitmap {
    int width = 0;
    int height = 0;
    size_t stride = 0;  // bytes per row, a multiple of 4
    std::vector<uint8_t> pixels;
    bool opaque = false;  // every pixel has alpha 255; lets the renderer skip what lies below

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), stride(size_t(w) * 4), pixels(size_t(w) * 4 * size_t(h), 0) {}

    bool isEmpty() const { return width <= 0 || height <= 0; }
    uint8_t* row(int y) { return pixels.data() + size_t(y) * stride; }
    const uint8_t* row(int y) const { return pixels.data() + size_t(y) * stride; }

    // Pixel (x, y) in memory order (y from the top) as B, G, R, A.
    const uint8_t* at(int x, int y) const { return row(y) + size_t(x) * 4; }

    // Recomputes `opaque` from the pixels.
    void updateOpaque();
};

using BitmapRef = std::shared_ptr<const Bitmap>;

}  // namespace travo
