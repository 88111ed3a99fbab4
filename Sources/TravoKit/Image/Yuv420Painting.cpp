// SPDX-License-Identifier: GPL-3.0-or-later
#include "Yuv420Painting.h"

#include <algorithm>
#include <cstring>

#include "PixelKernels.h"
#include "PreparedImage.h"

namespace travo::image_detail {

namespace {

// The BGRA path for part of a row pair: composite, then convert.
void bgraPair(const Prepared& node, int R, bool second, int x0, int x1, bool fullRange, const YuvRows& out,
              Scratch::YuvLevel& lv) {
    size_t n = size_t(x1 - x0);
    // Both rows are addressed by absolute column, so the buffers reach from column 0 to x1 even
    // when x0 is large. For x0 = 100 and x1 = 140 the pixels used sit at bytes 400 to 559.
    uint8_t* a = Scratch::ensure(lv.bgra[0], 4 * size_t(x1) + 64);
    uint8_t* b = Scratch::ensure(lv.bgra[1], 4 * size_t(x1) + 64);
    // The scratch row keeps pixels of earlier calls, so it is cleared to transparent black before
    // the node is painted over it.
    std::memset(a + 4 * size_t(x0), 0, 4 * n);
    node.paint(R, x0, x1, a);
    if (second) {
        std::memset(b + 4 * size_t(x0), 0, 4 * n);
        node.paint(R + 1, x0, x1, b);
    } else {
        std::memcpy(b + 4 * size_t(x0), a + 4 * size_t(x0), 4 * n);
    }
    kernels::bgraToYuv420Rows(a + 4 * size_t(x0), b + 4 * size_t(x0), int(n), fullRange, out.y0 + x0,
                              second ? out.y1 + x0 : nullptr, out.cb + x0 / 2, out.cr + x0 / 2);
}

}  // namespace

void yuvPair(const Prepared& node, int R, bool second, int x0, int x1, int width, bool fullRange, const YuvRows& out) {
    Scratch& sc = tScratch;
    // Takes a scratch level of its own until the matching decrement, so that a nested call on this
    // thread doesn't overwrite these rows.
    int level = sc.yuvDepth++;
    Pieces pieces;
    if (second) node.directPieces(R, {x0, x1}, pieces);
    // Pieces cover whole chroma samples: even columns, or the last column of an odd width.
    int kept = 0;
    for (int i = 0; i < pieces.count; ++i) {
        Span& s = pieces.items[i].span;
        // Shrinks to whole chroma samples: [3, 9) becomes [4, 8), but with width 9 it becomes [4,
        // 9). The columns cut off go through BGRA.
        s.x0 = (s.x0 + 1) & ~1;
        if (s.x1 != width) s.x1 &= ~1;
        if (!s.empty()) pieces.items[kept++] = pieces.items[i];
    }
    std::sort(pieces.items, pieces.items + kept,
              [](const Pieces::Piece& a, const Pieces::Piece& b) { return a.span.x0 < b.span.x0; });
    int x = x0;
    for (int i = 0; i < kept; ++i) {
        const Pieces::Piece& p = pieces.items[i];
        if (p.span.x0 > x) bgraPair(node, R, second, x, p.span.x0, fullRange, out, sc.yuvLevel(level));
        p.node->paintYuv(R, p.span.x0, p.span.x1, out);
        x = p.span.x1;
    }
    if (x < x1) bgraPair(node, R, second, x, x1, fullRange, out, sc.yuvLevel(level));
    sc.yuvDepth--;
}

}  // namespace travo::image_detail
