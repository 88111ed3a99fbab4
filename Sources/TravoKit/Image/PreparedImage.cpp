// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreparedImage.h"

#include <cmath>
#include <cstring>

#include "PixelKernels.h"

namespace travo::image_detail {

// Turns an image recipe into a tree of painting nodes, then composites or adds up their rows.
// prepare() walks the recipe recursively, and the finished nodes are only read. While painting, a
// stack skips the columns that opaque layers above hide, and a sum gathers its terms in floating
// point before a single blend. For 4:2:0 output, directPieces() picks the columns whose planes a
// node can write itself. Sums work in this per-thread scratch, whose depth counters give each
// nested sum buffers of its own.
thread_local Scratch tScratch;

namespace {

// Disjoint column ranges in increasing order. When full, a new range merges with its
// neighbours into one: coverage may only grow, never shrink.
struct SpanSet {
    static constexpr int kMax = 32;
    Span items[kMax];
    int count = 0;

    // Keeps the items sorted with a real gap between neighbours, so ranges that merely touch are
    // joined too. With [0, 10) and [20, 30) stored, adding [10, 20) absorbs both: s grows to [0,
    // 30), j - i is 2 and count drops to 1.
    void add(Span s) {
        if (s.empty()) return;
        int i = 0;
        while (i < count && items[i].x1 < s.x0) ++i;  // items before s, not touching
        int j = i;
        while (j < count && items[j].x0 <= s.x1) {  // items touching s merge into it
            s.x0 = std::min(s.x0, items[j].x0);
            s.x1 = std::max(s.x1, items[j].x1);
            ++j;
        }
        if (j == i && count == kMax) {
            // No room: grow the nearest neighbour to cover s.
            int k = i < count ? i : count - 1;
            // The columns between s and this item now count as covered although no layer may touch
            // them. In directPieces() this only costs direct pieces, because those columns fall to
            // the BGRA path.
            items[k].x0 = std::min(items[k].x0, s.x0);
            items[k].x1 = std::max(items[k].x1, s.x1);
            if (k > 0 && items[k - 1].x1 >= items[k].x0) {
                items[k - 1].x1 = std::max(items[k - 1].x1, items[k].x1);
                std::copy(items + k + 1, items + count, items + k);
                --count;
            }
            return;
        }
        // Replace items [i, j) with s.
        int removed = j - i;
        if (removed == 0) {
            std::copy_backward(items + i, items + count, items + count + 1);
            ++count;
        } else if (removed > 1) {
            std::copy(items + j, items + count, items + i + 1);
            count -= removed - 1;
        }
        items[i] = s;
    }
    // The parts of `range` outside the set, in order.
    template <typename F>
    void forEachGap(Span range, const F& f) const {
        // x is the first column not yet accounted for. With items [10, 20) and [30, 40), the range
        // [0, 35) yields [0, 10) and [20, 30); x then stands at 40, so no tail follows.
        int x = range.x0;
        for (int i = 0; i < count && x < range.x1; ++i) {
            if (items[i].x1 <= x) continue;
            if (items[i].x0 >= range.x1) break;
            if (items[i].x0 > x) f(Span{x, items[i].x0});
            x = std::max(x, items[i].x1);
        }
        if (x < range.x1) f(Span{x, range.x1});
    }
    bool covers(Span range) const {
        bool gap = false;
        forEachGap(range, [&](Span) { gap = true; });
        return !gap;
    }
};

class PreparedOver final : public Prepared {
public:
    std::vector<std::unique_ptr<Prepared>> layers;

    Span span(int R) const override {
        Span s{INT32_MAX, INT32_MIN};
        for (const auto& l : layers) {
            Span ls = l->span(R);
            if (ls.empty()) continue;
            s.x0 = std::min(s.x0, ls.x0);
            s.x1 = std::max(s.x1, ls.x1);
        }
        return s.x0 > s.x1 ? Span{} : s;
    }
    // One span cannot hold two separate ranges, so the longer one is kept and the other forgotten:
    // [0, 10) with [10, 30) gives [0, 30), but [0, 10) with [20, 25) gives [0, 10). Reporting too
    // few opaque columns only costs extra painting; reporting too many would leave holes.
    static Span merge(Span a, Span b) {
        if (a.empty()) return b;
        if (b.empty()) return a;
        if (a.x0 <= b.x1 && b.x0 <= a.x1) return {std::min(a.x0, b.x0), std::max(a.x1, b.x1)};
        return (a.x1 - a.x0) >= (b.x1 - b.x0) ? a : b;
    }
    Span opaque(int R) const override {
        Span s;
        for (const auto& l : layers) s = merge(s, l->opaque(R));
        return s;
    }
    void paint(int R, int x0, int x1, uint8_t* dst) const override {
        size_t n = layers.size();
        Span occ[16];
        std::vector<Span> occBig;
        Span* o = occ;
        if (n > 16) {
            occBig.resize(n);
            o = occBig.data();
        }
        o[n - 1] = {};
        // o[j] holds opaque columns of the layers above j, built from the top down. Starting at n
        // - 1 needs at least one layer, which prepare() ensures by returning PreparedEmpty for an
        // empty stack.
        for (size_t j = n - 1; j > 0; --j) o[j - 1] = merge(o[j], layers[j]->opaque(R));
        for (size_t j = 0; j < n; ++j) {
            Span s = layers[j]->span(R).meet({x0, x1});
            if (s.empty()) continue;
            Span hidden = o[j].meet(s);
            if (hidden.empty()) {
                layers[j]->paint(R, s.x0, s.x1, dst);
                continue;
            }
            // Only the parts beside the hidden columns are painted: a layer over [0, 100) with
            // [30, 60) hidden paints [0, 30) and [60, 100), and one hidden entirely paints
            // nothing.
            if (s.x0 < hidden.x0) layers[j]->paint(R, s.x0, hidden.x0, dst);
            if (hidden.x1 < s.x1) layers[j]->paint(R, hidden.x1, s.x1, dst);
        }
    }

    bool yuvCapable() const override {
        for (const auto& l : layers)
            if (l->yuvCapable()) return true;
        return false;
    }
    // From the top down, each layer that writes planes claims what no layer above it touches.
    void directPieces(int R, Span range, Pieces& out) const override {
        SpanSet covered;
        for (size_t j = layers.size(); j-- > 0;) {
            const Prepared& layer = *layers[j];
            if (layer.yuvCapable()) covered.forEachGap(range, [&](Span free) { layer.directPieces(R, free, out); });
            // Added after the layer was offered its gaps, or it would hide itself. Both rows
            // count, since a piece spans the row pair, and so do translucent layers, since they
            // change the pixels beneath them.
            covered.add(layer.span(R).meet(range));
            covered.add(layer.span(R + 1).meet(range));
            if (covered.covers(range)) return;
        }
    }
};

class PreparedSum final : public Prepared {
public:
    std::vector<std::pair<std::unique_ptr<Prepared>, float>> terms;
    bool unitWeight = false;

    Span span(int R) const override {
        Span s{INT32_MAX, INT32_MIN};
        for (const auto& t : terms) {
            Span ts = t.first->span(R);
            if (ts.empty()) continue;
            s.x0 = std::min(s.x0, ts.x0);
            s.x1 = std::max(s.x1, ts.x1);
        }
        return s.x0 > s.x1 ? Span{} : s;
    }
    // The sum is opaque only where every term is and the weights add up to 1. Without terms the
    // total is 0, so unitWeight is false and the unbounded starting span is never returned.
    Span opaque(int R) const override {
        if (!unitWeight) return {};
        Span s{INT32_MIN, INT32_MAX};
        for (const auto& t : terms) s = s.meet(t.first->opaque(R));
        return s.empty() ? Span{} : s;
    }
    void paint(int R, int x0, int x1, uint8_t* dst) const override {
        Span s = span(R).meet({x0, x1});
        if (s.empty()) return;
        Scratch& sc = tScratch;
        // A term may itself be a sum that paints through the same scratch, so each nesting depth
        // owns a row and an accumulator. The decrement at the end must match this increment.
        int level = sc.depth++;
        if (int(sc.levelRows.size()) <= level) {
            sc.levelRows.resize(level + 1);
            sc.levelAcc.resize(level + 1);
        }
        int n = s.x1 - s.x0;
        // Rows are indexed by buffer column so that terms paint at their own columns.
        uint8_t* row = Scratch::ensure(sc.levelRows[level], 4 * size_t(s.x1) + 64);
        float* acc = Scratch::ensure(sc.levelAcc[level], 4 * size_t(n) + 16);
        std::fill(acc, acc + 4 * size_t(n), 0.f);
        for (const auto& [term, w] : terms) {
            Span ts = term->span(R).meet(s);
            if (ts.empty()) continue;
            // The row is reused by each term and paint() composites onto what is there, so the
            // columns this term touches must start transparent. Other columns may hold old pixels,
            // but they are not read.
            std::memset(row + 4 * size_t(ts.x0), 0, 4 * size_t(ts.x1 - ts.x0));
            term->paint(R, ts.x0, ts.x1, row);
            kernels::accumulate(row + 4 * size_t(ts.x0), ts.x1 - ts.x0, w, acc + 4 * size_t(ts.x0 - s.x0));
        }
        kernels::roundAccumulated(acc, n, row + 4 * size_t(s.x0));
        kernels::blendOver(row + 4 * size_t(s.x0), dst + 4 * size_t(s.x0), n);
        sc.depth--;
    }

    // Opaque terms weighing 1 in all: their 4:2:0 planes sum to the planes of their sum, so each
    // term writes its own planes and they are averaged in floating point, rounded once.
    bool yuvCapable() const override {
        if (!unitWeight) return false;
        for (const auto& t : terms)
            if (!t.first->yuvCapable()) return false;
        return true;
    }
    void paintYuv(int R, int x0, int x1, const YuvRows& out) const override {
        Scratch& sc = tScratch;
        int level = sc.yuvDepth++;
        // Use lv only before the term loop. A nested sum may grow yuvLevels, which moves the
        // levels and leaves this reference dangling; the plane and accumulator pointers stay valid
        // because moving a vector keeps its heap buffer.
        Scratch::YuvLevel& lv = sc.yuvLevel(level);
        int n = x1 - x0, cx0 = x0 / 2, cn = (x1 + 1) / 2 - cx0;
        // Term planes are indexed by buffer column like the output; sums by piece column.
        YuvRows term{Scratch::ensure(lv.planes[0], size_t(x1) + 32), Scratch::ensure(lv.planes[1], size_t(x1) + 32),
                     Scratch::ensure(lv.planes[2], size_t(x1 + 1) / 2 + 32),
                     Scratch::ensure(lv.planes[3], size_t(x1 + 1) / 2 + 32)};
        float* acc[4];
        for (int p = 0; p < 4; ++p) {
            size_t count = p < 2 ? size_t(n) : size_t(cn);
            acc[p] = Scratch::ensure(lv.acc[p], count + 8);
            std::fill(acc[p], acc[p] + count, 0.f);
        }
        for (const auto& [t, w] : terms) {
            yuvPair(*t, R, true, x0, x1, width, fullRange, term);
            kernels::accumulateBytes(term.y0 + x0, n, w, acc[0]);
            kernels::accumulateBytes(term.y1 + x0, n, w, acc[1]);
            kernels::accumulateBytes(term.cb + cx0, cn, w, acc[2]);
            kernels::accumulateBytes(term.cr + cx0, cn, w, acc[3]);
        }
        kernels::roundBytes(acc[0], n, out.y0 + x0);
        kernels::roundBytes(acc[1], n, out.y1 + x0);
        kernels::roundBytes(acc[2], cn, out.cb + cx0);
        kernels::roundBytes(acc[3], cn, out.cr + cx0);
        sc.yuvDepth--;
    }

    int width = 0;
    bool fullRange = false;
};

class PreparedEmpty final : public Prepared {
public:
    Span span(int) const override { return {}; }
    void paint(int, int, int, uint8_t*) const override {}
};

}  // namespace

std::unique_ptr<Prepared> prepare(const Image& image, const Geometry& g) {
    const Node& n = *image.node();
    switch (n.kind) {
    case Node::Kind::empty: return std::make_unique<PreparedEmpty>();
    case Node::Kind::leaf: return prepareLeaf(n.leaf, g);
    case Node::Kind::over: {
        auto p = std::make_unique<PreparedOver>();
        for (const auto& l : n.layers) p->layers.push_back(prepare(l, g));
        if (p->layers.empty()) return std::make_unique<PreparedEmpty>();
        return p;
    }
    case Node::Kind::sum: {
        auto p = std::make_unique<PreparedSum>();
        p->width = g.width;
        p->fullRange = g.fullRange;
        double total = 0;
        for (const auto& [img, w] : n.terms) {
            // A leaf's own alpha joins the term's weight, so that it is applied in floating
            // point rather than rounded to 8 bits before the sum.
            if (img.node()->kind == Node::Kind::leaf && img.node()->leaf.alpha < 1) {
                // Works on a copy, so the recipe keeps its alpha. Setting alpha to 1 also lets the
                // leaf report opaque columns: two opaque leaves with alpha 0.3 and 0.7 and weight
                // 1 become opaque terms weighing 1 in all.
                Leaf leaf = img.node()->leaf;
                float weight = w * leaf.alpha;
                leaf.alpha = 1;
                p->terms.emplace_back(prepareLeaf(leaf, g), weight);
                total += weight;
                continue;
            }
            p->terms.emplace_back(prepare(img, g), w);
            total += w;
        }
        // The tolerance absorbs float rounding in the weights. A total outside it disables both
        // opaque() and direct 4:2:0 output for this sum.
        p->unitWeight = std::abs(total - 1) < 1e-4;
        return p;
    }
    }
    return std::make_unique<PreparedEmpty>();
}

}  // namespace travo::image_detail
