// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CPU evaluator of Image recipes: renders the part of an image that falls inside a
// rectangle into a caller's pixel buffer, in bands of rows spread over a pool of threads.
//
// Fast paths cover what finished frames contain: an unscaled bitmap at a whole-pixel offset is
// copied row by row; scaled sources go through one separable filter (Lanczos-3 widened for
// downscaling, or bilinear), vertical pass first, in 14-bit fixed point; a rounded-rectangle mask
// costs nothing inside its straight-edged interior; the inside of an opaque layer is written
// without blending and hides whatever lies below it; 4:2:0 frames are filtered plane by plane and
// converted to colour only for the output pixels they cover; weighted sums accumulate in floating
// point and are rounded once, so averaging many sub-frames does not band.
//
// The work is split by job: BandPool (the threads), ImageRendererCaches (what outlives a frame),
// PreparedImage and PreparedLeaf (the recipe specialised for one buffer), Yuv420Painting (4:2:0
// output without the BGRA round trip where it can).
//
// Thread-safety: one ImageRenderer may be used by several threads at once; each render call
// blocks until its buffer is complete. `shared()` is the process-wide instance using every core.

#include <array>
#include <cstdint>
#include <memory>

#include "Bitmap.h"
#include "Image.h"

namespace travo {

class BandPool;
class ImageRendererCaches;

enum class BufferFormat {
    bgra,    // premultiplied, bytes B G R A (one plane)
    rgba,    // premultiplied, bytes R G B A (one plane)
    yuv420,  // three planes Y, Cb, Cr at half width and height (rounded up), BT.709; the
             // picture is flattened onto black (it is opaque wherever a background is drawn)
};

// A caller-owned destination. Row 0 is the top row. For yuv420, odd widths and heights are
// allowed; chroma planes are ceil(width / 2) × ceil(height / 2).
struct PixelBuffer {
    BufferFormat format = BufferFormat::bgra;
    int width = 0;
    int height = 0;
    std::array<uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
    bool fullRange = false;  // yuv420 only: 0..255 instead of 16..235 / 16..240

    static PixelBuffer of(Bitmap& bitmap);
};

class ImageRenderer {
public:
    // threads = 0 uses one thread per CPU the process may run on (usableCpuCount()).
    explicit ImageRenderer(int threads = 0);
    ~ImageRenderer();
    ImageRenderer(const ImageRenderer&) = delete;
    ImageRenderer& operator=(const ImageRenderer&) = delete;

    static ImageRenderer& shared();

    int threadCount() const;

    // Renders the rectangle (origin.x, origin.y, dst.width, dst.height) of the image plane
    // (bottom-left origin) into `dst`; the buffer's top row is the rectangle's top edge.
    // Pixels the image does not cover become transparent (black for yuv420).
    void render(const Image& image, const PixelBuffer& dst, Point origin = {}) const;
    // The same render, writing only buffer rows [firstRow, endRow) (rounded out to even rows):
    // they come out exactly as render() writes them, and the other rows are left alone. Redraws
    // the band a small moving thing covers over an earlier frame.
    void renderRows(const Image& image, const PixelBuffer& dst, Point origin, int firstRow, int endRow) const;

    // Renders (x, y, width, height) into a new bitmap; the rectangle is rounded outwards to
    // whole pixels.
    std::shared_ptr<Bitmap> rasterize(const Image& image, const Rect& rect) const;

private:
    std::unique_ptr<BandPool> pool_;
    std::unique_ptr<ImageRendererCaches> caches_;  // filter tables and planes kept between frames
};

}  // namespace travo
