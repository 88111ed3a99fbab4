// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The prepared tree: an Image recipe specialised for one destination buffer, with its filter
// tables chosen and the rows and columns each node may touch (or covers opaquely) worked out,
// so that painting a row only does the work that row needs. Built once per render call; the
// leaves' preparation is in PreparedLeaf.cpp, the inner nodes' in PreparedImage.cpp.
//
// Thread-safety: a prepared tree is read-only once built and painted from several threads at
// once; each thread paints with its own scratch memory (tScratch).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Image.h"
#include "ImageRendererCaches.h"
#include "Yuv420Painting.h"

namespace travo::image_detail {

struct Span {
    int x0 = 0, x1 = 0;
    bool empty() const { return x1 <= x0; }
    Span meet(Span o) const { return {std::max(x0, o.x0), std::min(x1, o.x1)}; }
};

// Per-thread scratch memory. Nested sums take one level each.
struct Scratch {
    std::vector<int16_t> tmp;
    std::vector<uint8_t> planeRows[3];
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> outputRows;
    std::vector<std::vector<uint8_t>> levelRows;
    std::vector<std::vector<float>> levelAcc;
    int depth = 0;
    // 4:2:0 output: one level per nested sum.
    struct YuvLevel {
        std::vector<uint8_t> bgra[2];
        std::vector<uint8_t> planes[4];  // y0, y1, cb, cr of a sum's term
        std::vector<float> acc[4];
    };
    std::vector<YuvLevel> yuvLevels;
    int yuvDepth = 0;
    YuvLevel& yuvLevel(int level) {
        if (int(yuvLevels.size()) <= level) yuvLevels.resize(level + 1);
        return yuvLevels[level];
    }

    template <typename T>
    static T* ensure(std::vector<T>& v, size_t n) {
        if (v.size() < n) v.resize(n);
        return v.data();
    }
};

extern thread_local Scratch tScratch;

struct Geometry {
    double originX = 0, originY = 0;
    int width = 0, height = 0;
    ImageRendererCaches* caches = nullptr;
    bool yuv = false;        // the output is 4:2:0
    bool fullRange = false;  // ... in full range
    // Buffer coordinates: x from the left edge, y from the top edge, continuous.
    double bufferX(double imageX) const { return imageX - originX; }
    double bufferY(double imageY) const { return originY + height - imageY; }
};

// Column ranges of a row pair that one node writes to 4:2:0 planes itself.
struct Pieces {
    struct Piece {
        const Prepared* node;
        Span span;
    };
    static constexpr int kMax = 64;
    Piece items[kMax];
    int count = 0;
    // A piece that does not fit is left to the BGRA path, which is always right.
    void add(const Prepared* node, Span s) {
        if (!s.empty() && count < kMax) items[count++] = {node, s};
    }
};

class Prepared {
public:
    virtual ~Prepared() = default;
    // Columns of row R that may be non-transparent.
    virtual Span span(int R) const = 0;
    // Columns of row R that are fully opaque.
    virtual Span opaque(int R) const { return {}; }
    // Composites this node source-over onto dstRow over the columns [x0, x1).
    virtual void paint(int R, int x0, int x1, uint8_t* dstRow) const = 0;

    // 4:2:0 output without the BGRA round trip, for the row pair (R, R + 1).
    // Whether the node can write planes itself anywhere.
    virtual bool yuvCapable() const { return false; }
    // Adds the parts of `range` where the node (or one of its layers) writes planes itself; they
    // are opaque in both rows and nothing above them within the node covers them.
    virtual void directPieces(int R, Span range, Pieces& out) const {
        if (!yuvCapable()) return;
        out.add(this, opaque(R).meet(opaque(R + 1)).meet(range));
    }
    // Writes luma of both rows over [x0, x1) and chroma over [x0 / 2, (x1 + 1) / 2), for a piece
    // that directPieces() gave (x0 even; x1 even or the buffer's width).
    virtual void paintYuv(int R, int x0, int x1, const YuvRows& out) const {}
};

// The tree for `image` drawn into the buffer `g` describes.
std::unique_ptr<Prepared> prepare(const Image& image, const Geometry& g);
// One leaf of it (PreparedLeaf.cpp).
std::unique_ptr<Prepared> prepareLeaf(const Leaf& leaf, const Geometry& g);

}  // namespace travo::image_detail
