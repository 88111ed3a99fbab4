// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "Base/UsableCpus.h"
#include "BandPool.h"
#include "ImageRendererCaches.h"
#include "PixelKernels.h"
#include "PreparedImage.h"

namespace travo {

using image_detail::Prepared;
using image_detail::Scratch;
using image_detail::Span;
using image_detail::tScratch;
using image_detail::YuvRows;

// Renders an Image by preparing it once for the destination's geometry and then painting bands of
// rows on the pool's threads. The render calls all end in renderRows: render passes the full row
// range, and rasterize wraps a new Bitmap with PixelBuffer::of and calls render. PixelBuffer::of
// only borrows the bitmap's memory, so the bitmap must outlive the buffer. The bands share the
// prepared tree, which belongs to renderRows, so pool_->run must finish before that method
// returns.
PixelBuffer PixelBuffer::of(Bitmap& bitmap) {
    PixelBuffer b;
    b.format = BufferFormat::bgra;
    b.width = bitmap.width;
    b.height = bitmap.height;
    b.planes[0] = bitmap.pixels.data();
    b.strides[0] = int(bitmap.stride);
    return b;
}

namespace {

// Clears only what the image does not promise to cover opaquely, then paints. With width 100 and
// an opaque span of 20 to 80, bytes 0 to 79 and 320 to 399 are zeroed.
void renderRow(const Prepared& root, int R, int width, uint8_t* row) {
    Span o = root.opaque(R).meet({0, width});
    if (o.empty()) {
        std::memset(row, 0, 4 * size_t(width));
    } else {
        if (o.x0 > 0) std::memset(row, 0, 4 * size_t(o.x0));
        if (o.x1 < width) std::memset(row + 4 * size_t(o.x1), 0, 4 * size_t(width - o.x1));
    }
    root.paint(R, 0, width, row);
}

}  // namespace

ImageRenderer::ImageRenderer(int threads) {
    if (threads <= 0) threads = usableCpuCount();
    pool_ = std::make_unique<BandPool>(threads);
    caches_ = std::make_unique<ImageRendererCaches>();
}

ImageRenderer::~ImageRenderer() = default;

ImageRenderer& ImageRenderer::shared() {
    // Never destroyed: work on other threads (an editor's export, a renderer being built) may
    // still render while the process exits, after static destructors have run.
    static ImageRenderer* renderer = new ImageRenderer(0);
    return *renderer;
}

int ImageRenderer::threadCount() const { return pool_->count(); }

void ImageRenderer::render(const Image& image, const PixelBuffer& dst, Point origin) const {
    renderRows(image, dst, origin, 0, dst.height);
}

void ImageRenderer::renderRows(const Image& image, const PixelBuffer& dst, Point origin, int firstRow, int endRow) const {
    if (dst.width <= 0 || dst.height <= 0) return;
    // Rows are computed one by one (4:2:0 in pairs) from the whole buffer's geometry, so a band
    // of them is what the full render writes there.
    firstRow = std::max(0, firstRow & ~1);
    // Rows [5, 8) and [4, 7) both become [4, 8), so the two rows that share a chroma row are
    // written together; only the buffer's end can leave an odd endRow.
    endRow = std::min(dst.height, endRow + (endRow & 1));
    if (firstRow >= endRow) return;
    image_detail::Geometry g{origin.x, origin.y, dst.width, dst.height, caches_.get()};
    g.yuv = dst.format == BufferFormat::yuv420;
    g.fullRange = dst.fullRange;
    std::unique_ptr<Prepared> root = image_detail::prepare(image, g);

    // Bands of 16 rows (even, for 4:2:0), a few per thread so that uneven rows balance out.
    const int bandRows = 16;
    // 1080 rows make 1095 / 16 = 68 bands, the last with 8 rows.
    int bands = (endRow - firstRow + bandRows - 1) / bandRows;
    auto band = [&](int b) {
        int rStart = firstRow + b * bandRows, rEnd = std::min(endRow, rStart + bandRows);
        Scratch& s = tScratch;
        s.depth = 0;
        switch (dst.format) {
        case BufferFormat::bgra:
        case BufferFormat::rgba:
            for (int R = rStart; R < rEnd; ++R) {
                uint8_t* row = dst.planes[0] + size_t(R) * dst.strides[0];
                renderRow(*root, R, dst.width, row);
                // Painting works in B G R A, so the swap must wait until the row is complete.
                if (dst.format == BufferFormat::rgba) kernels::swapRedBlue(row, dst.width);
            }
            break;
        case BufferFormat::yuv420: {
            s.yuvDepth = 0;
            for (int R = rStart; R < rEnd; R += 2) {
                // At height 5 the pair at R = 4 has no second row, so y1 is null and one luma row
                // is written.
                bool second = R + 1 < dst.height;
                YuvRows out;
                out.y0 = dst.planes[0] + size_t(R) * dst.strides[0];
                out.y1 = second ? out.y0 + dst.strides[0] : nullptr;
                out.cb = dst.planes[1] + size_t(R / 2) * dst.strides[1];
                out.cr = dst.planes[2] + size_t(R / 2) * dst.strides[2];
                image_detail::yuvPair(*root, R, second, 0, dst.width, dst.width, dst.fullRange, out);
            }
            break;
        }
        }
    };
    pool_->run(bands, band);
}

std::shared_ptr<Bitmap> ImageRenderer::rasterize(const Image& image, const Rect& rect) const {
    // A span from 0.5 to 3.2 starts at 0 and gets ceil(3.2) - 0 = 4 pixels.
    double x0 = std::floor(rect.minX()), y0 = std::floor(rect.minY());
    int w = int(std::ceil(rect.maxX()) - x0), h = int(std::ceil(rect.maxY()) - y0);
    auto bitmap = std::make_shared<Bitmap>(std::max(w, 0), std::max(h, 0));
    // An empty rectangle gives an empty bitmap, not a null pointer.
    if (bitmap->isEmpty()) return bitmap;
    render(image, PixelBuffer::of(*bitmap), {x0, y0});
    bitmap->updateOpaque();
    return bitmap;
}

}  // namespace travo
