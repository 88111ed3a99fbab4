// SPDX-License-Identifier: GPL-3.0-or-later
// A leaf of the prepared tree: a colour, a bitmap or a video frame, with its transform, crop,
// rounded mask and opacity resolved for the destination buffer: the rows and columns it touches
// and covers opaquely, its filter tables, and whether 4:2:0 output can come from planes directly.
#include <cmath>
#include <cstring>
#include <optional>

#include "PixelKernels.h"
#include "PreparedImage.h"

namespace travo::image_detail {

namespace {

// Rounded-rectangle coverage in buffer coordinates.
struct MaskShape {
    // Buffer y grows downwards, so top is less than bottom. The radius must not exceed half the
    // shorter side, which prepare() enforces; otherwise the corners would overlap.
    double left = 0, top = 0, right = 0, bottom = 0, radius = 0;

    // Horizontal extent of the shape at height y; false when y is outside.
    bool extentAt(double y, double& xl, double& xr) const {
        if (y < top || y > bottom) return false;
        double d = 0;
        if (y < top + radius) d = top + radius - y;
        else if (y > bottom - radius) d = y - (bottom - radius);
        // d is how far y lies beyond the corner centres, and the circle equation gives the inset:
        // radius 10 and d = 6 leave sqrt(100 - 36) = 8, so each side moves in by 2. The max()
        // guards the root against a slightly negative value from rounding.
        double inset = radius - std::sqrt(std::max(0.0, radius * radius - d * d));
        xl = left + inset;
        xr = right - inset;
        return xl <= xr;
    }
    // Measures the row at the height nearest the shape's middle, where it is widest, and rounds
    // outwards, so the span errs towards too many columns.
    Span outer(int R) const {
        double cy = std::clamp((top + bottom) / 2, double(R), double(R + 1));
        cy = std::clamp(cy, top, bottom);
        double xl, xr;
        if (!(R + 1 > top && R < bottom) || !extentAt(cy, xl, xr)) return {};
        return {int(std::floor(xl)), int(std::ceil(xr))};
    }
    // The shape is convex, so columns inside it at both the top and bottom edge of the row are
    // inside it all the way between. Rounding goes inwards: extents of 2.3 to 97.6 give [3, 97). A
    // row that crosses the top or bottom of the mask has no inner columns.
    Span inner(int R) const {
        double l0, r0, l1, r1;
        if (!extentAt(R, l0, r0) || !extentAt(R + 1, l1, r1)) return {};
        return {int(std::ceil(std::max(l0, l1))), int(std::floor(std::min(r0, r1)))};
    }
    float coverage(double px, double py) const {
        double cx = (left + right) / 2, cy = (top + bottom) / 2;
        double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
        double qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
        double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        // Signed distance to the outline, negative inside. Coverage falls from 1 to 0 over one
        // pixel across the edge: a centre on the outline gets 0.5, and one 0.25 inside gets 0.75.
        double sd = outside + std::min(std::max(qx, qy), 0.0) - radius;
        return float(std::clamp(0.5 - sd, 0.0, 1.0));
    }
};

// Paints one source through ranges and filter tables that the constructor works out once. span()
// and opaque() answer from those ranges, narrowed per row by the mask. paint() and paintYuv() rely
// on them, because the tables are built only for the columns and rows the leaf may touch.
class PreparedLeaf final : public Prepared {
public:
    PreparedLeaf(const Leaf& leaf, const Geometry& g) : leaf_(leaf), g_(g) { prepare(); }

    Span span(int R) const override {
        if (R < r0_ || R >= r1_) return {};
        Span s{c0_, c1_};
        if (mask_) s = s.meet(mask_->outer(R));
        return s;
    }

    Span opaque(int R) const override {
        if (!opaqueSource_ || R < or0_ || R >= or1_) return {};
        Span s{oc0_, oc1_};
        if (mask_) s = s.meet(mask_->inner(R));
        return s;
    }

    // Opaque columns are generated straight into the destination, since they need no mask, alpha
    // or blending. Only the strips to their left and right go through the slower blendPiece().
    void paint(int R, int x0, int x1, uint8_t* dst) const override {
        Span s = span(R).meet({x0, x1});
        if (s.empty()) return;
        Span o = opaque(R).meet(s);
        if (o.empty()) {
            blendPiece(R, s.x0, s.x1, dst);
            return;
        }
        generate(R, o.x0, o.x1, dst + 4 * size_t(o.x0));
        if (s.x0 < o.x0) blendPiece(R, s.x0, o.x0, dst);
        if (o.x1 < s.x1) blendPiece(R, o.x1, s.x1, dst);
    }

    bool yuvCapable() const override { return yuvDirect_; }
    void paintYuv(int R, int x0, int x1, const YuvRows& out) const override;

private:
    void prepare();
    void prepareIdentityYuv();
    void generate(int R, int x0, int x1, uint8_t* out) const;
    void blendPiece(int R, int x0, int x1, uint8_t* dst) const;
    void samplePlane(const kernels::PlaneSource& src, const kernels::FilterTable& h, const kernels::FilterTable& v,
                     int R, int x0, int x1, uint8_t* out) const;

    Leaf leaf_;
    Geometry g_;
    int c0_ = 0, c1_ = 0, r0_ = 0, r1_ = 0;      // buffer columns and rows the leaf may touch
    int oc0_ = 0, oc1_ = 0, or0_ = 0, or1_ = 0;  // where it is opaque before its mask
    // Holds when the source is opaque and alpha is at least 1. The mask is not included; opaque()
    // applies it per row.
    bool opaqueSource_ = false;
    std::optional<MaskShape> mask_;
    bool identity_ = false;
    // Added to a buffer column or row to get the source column or row. Set only when identity_ is
    // true.
    int dx_ = 0, dy_ = 0;
    // Luma or RGBA, then chroma.
    std::shared_ptr<const kernels::FilterTable> h_, v_, hc_, vc_;
    // 4:2:0 output straight from the source: chroma at half the output size, the ranges of the
    // output, or the whole bitmap converted once.
    bool yuvDirect_ = false;
    SourceFrame yuvSource_;
    std::shared_ptr<const kernels::FilterTable> hLuma_, hcHalf_, vcHalf_;
    kernels::RangeMap lumaMap_, chromaMap_;
    ImageRendererCaches::YuvRef planes_;
    uint8_t colorBytes_[4] = {0, 0, 0, 0};
};

// The small subtraction keeps rounding noise from adding a pixel: 3.0000000001 gives 3, not 4.
int ceilToInt(double v) { return int(std::ceil(v - 1e-9)); }

// The steps depend on each other: the touched ranges come first, then the mask and opacity, then
// the tables, which are sized by those ranges. Colours and unscaled bitmaps return early because
// they need no tables.
void PreparedLeaf::prepare() {
    const AxisTransform& t = leaf_.transform;
    double extra = 0;
    bool sourced = leaf_.kind != Leaf::Kind::color;
    if (sourced) {
        double fx = t.tx - g_.originX, fy = t.ty - g_.originY;
        // An unclamped bitmap at scale 1 with a whole-pixel offset needs no filtering, so its
        // pixels can be copied. A mirrored one has scale -1 and does not qualify.
        identity_ = leaf_.kind == Leaf::Kind::bitmap && !leaf_.clamp && std::abs(t.sx - 1) < 1e-9 &&
                    std::abs(t.sy - 1) < 1e-9 && std::abs(fx - std::round(fx)) < 1e-6 &&
                    std::abs(fy - std::round(fy)) < 1e-6;
        if (!identity_) extra = 1;  // filtered edges fade over about a pixel
    }
    // Colours and clamped sources have no edge of their own; only the crop, the mask and the
    // buffer bound them.
    Rect e = (leaf_.clamp || !sourced) ? infiniteRect() : t.apply(leaf_.sourceRect).insetBy(-extra, -extra);
    auto meet = [](const Rect& a, const Rect& b) {
        if (isInfinite(a)) return b;
        if (isInfinite(b)) return a;
        return a.intersection(b);
    };
    Rect withoutMask = meet(e, leaf_.crop);
    Rect full = leaf_.mask ? meet(withoutMask, leaf_.mask->rect) : withoutMask;

    // The buffer columns [c0, c1) and rows [r0, r1) whose pixel centres lie inside r.
    auto toPixels = [&](const Rect& r, int& c0, int& c1, int& r0, int& r1) {
        if (isInfinite(r)) {
            c0 = r0 = 0;
            c1 = g_.width;
            r1 = g_.height;
            return;
        }
        auto centresIn = [](double from, double to, int limit, int& a, int& b) {
            // Pixel a has its centre at a + 0.5, so the first one inside is ceil(from - 0.5). From
            // 2.6 to 7.4 gives a = 3 and b = 7, that is pixels 3 to 6. Adjacent rectangles sharing
            // an edge therefore do not both claim a pixel.
            a = std::clamp(ceilToInt(from - 0.5), 0, limit);
            b = std::clamp(ceilToInt(to - 0.5), 0, limit);
        };
        centresIn(g_.bufferX(r.minX()), g_.bufferX(r.maxX()), g_.width, c0, c1);
        // Image y grows upwards and buffer y downwards, so maxY gives the first row.
        centresIn(g_.bufferY(r.maxY()), g_.bufferY(r.minY()), g_.height, r0, r1);
    };
    if (full.isEmpty() && !isInfinite(full)) {
        c0_ = c1_ = r0_ = r1_ = 0;
        return;
    }
    toPixels(full, c0_, c1_, r0_, r1_);

    if (leaf_.mask) {
        const Rect& m = leaf_.mask->rect;
        MaskShape s;
        s.left = g_.bufferX(m.minX());
        s.right = g_.bufferX(m.maxX());
        s.top = g_.bufferY(m.maxY());
        s.bottom = g_.bufferY(m.minY());
        s.radius = std::clamp(leaf_.mask->radius, 0.0, std::min(m.width(), m.height()) / 2);
        mask_ = s;
    }

    // Opacity: the source must be opaque, and a filtered source that is not clamped fades at its
    // edges, so only its inside counts.
    bool sourceOpaque = false;
    switch (leaf_.kind) {
    case Leaf::Kind::color: sourceOpaque = leaf_.color.a >= 1; break;
    case Leaf::Kind::bitmap: sourceOpaque = leaf_.bitmap->opaque; break;
    // A BGRA frame may carry alpha, so it is not treated as opaque.
    case Leaf::Kind::frame: sourceOpaque = leaf_.frame.format != PixelFormat::bgra; break;
    }
    opaqueSource_ = sourceOpaque && leaf_.alpha >= 1;
    if (opaqueSource_) {
        // Leaves the mask out, because opaque() narrows this range with the mask's inner span row
        // by row. Using the mask's rectangle alone would wrongly count its rounded corners.
        Rect o = withoutMask;
        if (sourced && !leaf_.clamp && !identity_) o = meet(o, t.apply(leaf_.sourceRect).insetBy(1.5, 1.5));
        if (!isInfinite(o) && o.isEmpty()) {
            opaqueSource_ = false;
        } else {
            toPixels(o, oc0_, oc1_, or0_, or1_);
        }
    }

    if (leaf_.kind == Leaf::Kind::color) {
        const Color& c = leaf_.color;
        colorBytes_[0] = uint8_t(std::lround(std::clamp(c.b, 0.f, 1.f) * 255));
        colorBytes_[1] = uint8_t(std::lround(std::clamp(c.g, 0.f, 1.f) * 255));
        colorBytes_[2] = uint8_t(std::lround(std::clamp(c.r, 0.f, 1.f) * 255));
        colorBytes_[3] = uint8_t(std::lround(std::clamp(c.a, 0.f, 1.f) * 255));
        return;
    }

    double srcW = leaf_.sourceSize.width, srcH = leaf_.sourceSize.height;
    if (identity_) {
        // With originX = 0 and tx = 10, dx_ is -10 and buffer column 10 reads source column 0. For
        // rows, a source height of 100, a buffer height of 200, originY = 0 and ty = 50 give dy_ =
        // -50, so buffer row 50 reads the source's top row.
        dx_ = int(std::lround(g_.originX - t.tx));
        dy_ = int(std::lround(srcH - g_.originY - g_.height + t.ty));
        prepareIdentityYuv();
        return;
    }

    // Source index space: x from the left, y from the top, pixel i centred at i + 0.5.
    const Rect& sr = leaf_.sourceRect;
    // The limits widen to whole source pixels, but the 1e-6 slack stops rounding noise from
    // pulling in a neighbour: a left edge of 2.9999999 counts as 3. In the upper limits, + 1e-9
    // cancels the subtraction in ceilToInt().
    int xlo = std::clamp(int(std::floor(sr.minX() + 1e-6)), 0, int(srcW));
    int xhi = std::clamp(ceilToInt(sr.maxX() - 1e-6 + 1e-9), 0, int(srcW));
    int ylo = std::clamp(int(std::floor(srcH - sr.maxY() + 1e-6)), 0, int(srcH));
    int yhi = std::clamp(ceilToInt(srcH - sr.minY() - 1e-6 + 1e-9), 0, int(srcH));
    if (xhi <= xlo || yhi <= ylo) {
        c0_ = c1_ = r0_ = r1_ = 0;
        return;
    }
    auto kernel = leaf_.sampling == Sampling::lanczos ? kernels::Kernel::lanczos3
                  : leaf_.sampling == Sampling::tent  ? kernels::Kernel::tent
                                                      : kernels::Kernel::bilinear;
    bool planar = leaf_.kind == Leaf::Kind::frame && leaf_.frame.format != PixelFormat::bgra;
    int align = planar ? 4 : 1;
    // Output X samples the source at (originX + X + 0.5 - tx) / sx; rows count from the top.
    double xScale = 1 / t.sx, xOffset = (g_.originX + 0.5 - t.tx) / t.sx;
    // The y axis is flipped as well as scaled. With srcH = 100, sy = 0.5, ty = 0, originY = 0 and
    // height = 50, yOffset is 100 - 49.5 / 0.5 = 1 and yScale is 2: row 0 samples at 1, the border
    // of source rows 0 and 1, and row 49 at 99.
    double yScale = 1 / t.sy, yOffset = srcH - (g_.originY + g_.height - 0.5 - t.ty) / t.sy;
    auto tableSpec = [&](int first, int end, double scale, double offset, double perOutput, int lo, int hi, int al) {
        return kernels::TableSpec{first, end, scale, offset, perOutput, kernel, lo, hi, leaf_.clamp, al};
    };
    // Scaled sources need g_.caches to be set, although Geometry defaults it to null. The absolute
    // value keeps the source step per output pixel positive for a mirrored image.
    h_ = g_.caches->table(tableSpec(c0_, c1_, xScale, xOffset, 1 / std::abs(t.sx), xlo, xhi, align));
    v_ = g_.caches->table(tableSpec(r0_, r1_, yScale, yOffset, 1 / std::abs(t.sy), ylo, yhi, 1));
    // Odd sizes round up, so 5 luma columns have 3 chroma columns. The luma limits widen the same
    // way: columns [3, 8) use chroma columns [1, 4).
    int cw = (int(srcW) + 1) / 2, ch = (int(srcH) + 1) / 2;
    int cxlo = xlo / 2, cxhi = std::min(cw, (xhi + 1) / 2), cylo = ylo / 2, cyhi = std::min(ch, (yhi + 1) / 2);
    if (planar) {
        // 4:2:0 chroma: co-sited with even luma columns, centred between luma rows.
        hc_ = g_.caches->table(tableSpec(c0_, c1_, xScale / 2, xOffset / 2 + 0.25, 0.5 / std::abs(t.sx), cxlo, cxhi, align));
        vc_ = g_.caches->table(tableSpec(r0_, r1_, yScale / 2, yOffset / 2, 0.5 / std::abs(t.sy), cylo, cyhi, 1));
    }
    if (!g_.yuv || !opaqueSource_) return;
    // 4:2:0 output straight from planes: the frame's own, or a large opaque bitmap's converted
    // once (its chroma is the 2 × 2 average, centred between columns as well as rows).
    double cosited = 0.25;
    if (planar) {
        yuvSource_ = leaf_.frame;
        hLuma_ = h_;
    } else if (leaf_.kind == Leaf::Kind::bitmap && size_t(leaf_.bitmap->width) * leaf_.bitmap->height >= 64 * 64) {
        planes_ = g_.caches->yuvOf(leaf_.bitmap, g_.fullRange);
        yuvSource_.format = g_.fullRange ? PixelFormat::yuv420FullRange : PixelFormat::yuv420VideoRange;
        yuvSource_.width = planes_->width;
        yuvSource_.height = planes_->height;
        // These pointers lead into planes_, which must therefore be held as long as yuvSource_ is
        // used.
        yuvSource_.planes = {planes_->y.data(), planes_->cb.data(), planes_->cr.data()};
        yuvSource_.strides = {planes_->width, planes_->chromaStride, planes_->chromaStride};
        // h_ was built for four-channel pixels with an alignment of 1, so single-channel luma gets
        // its own table here.
        hLuma_ = g_.caches->table(tableSpec(c0_, c1_, xScale, xOffset, 1 / std::abs(t.sx), xlo, xhi, 4));
        cosited = 0;
    } else {
        return;
    }
    // Chroma sample i of the output covers columns 2i and 2i + 1: its centre is buffer x = 2i + 1,
    // and likewise for rows.
    hcHalf_ = g_.caches->table(tableSpec(c0_ / 2, (c1_ + 1) / 2, xScale, xOffset / 2 + xScale / 4 + cosited,
                                         1 / std::abs(t.sx), cxlo, cxhi, 4));
    vcHalf_ = g_.caches->table(tableSpec(r0_ / 2, (r1_ + 1) / 2, yScale, yOffset / 2 + yScale / 4, 1 / std::abs(t.sy),
                                         cylo, cyhi, 1));
    bool fullSource = yuvSource_.format == PixelFormat::yuv420FullRange;
    lumaMap_ = kernels::RangeMap::luma(fullSource, g_.fullRange);
    chromaMap_ = kernels::RangeMap::chroma(fullSource, g_.fullRange);
    // Set last, once the tables and range maps that paintYuv() uses exist.
    yuvDirect_ = c1_ > c0_ && r1_ > r0_;
}

void PreparedLeaf::prepareIdentityYuv() {
    if (!g_.yuv || !opaqueSource_ || c1_ <= c0_ || r1_ <= r0_) return;
    // Planes can be copied only if the 2 x 2 blocks of source and output line up. With dx_ = 3,
    // output columns 0 and 1 would be source columns 3 and 4, which belong to different chroma
    // samples.
    if (leaf_.kind == Leaf::Kind::bitmap && dx_ % 2 == 0 && dy_ % 2 == 0 &&
        size_t(leaf_.bitmap->width) * leaf_.bitmap->height >= 64 * 64) {
        planes_ = g_.caches->yuvOf(leaf_.bitmap, g_.fullRange);
        yuvDirect_ = true;
    }
}

void PreparedLeaf::paintYuv(int R, int x0, int x1, const YuvRows& out) const {
    int n = x1 - x0;
    int cx0 = x0 / 2, cn = (x1 + 1) / 2 - cx0;
    if (identity_) {
        // The planes were converted for the output's own range, so plain copies suffice and no
        // remapping follows.
        const ImageRendererCaches::YuvPlanes& p = *planes_;
        const uint8_t* y = p.y.data() + size_t(R + dy_) * p.width + (x0 + dx_);
        std::memcpy(out.y0 + x0, y, size_t(n));
        std::memcpy(out.y1 + x0, y + p.width, size_t(n));
        // The halving is exact for an even row R, because dx_ and dy_ are even here and pieces
        // start at an even x0.
        size_t c = size_t((R + dy_) / 2) * p.chromaStride + (x0 + dx_) / 2;
        std::memcpy(out.cb + cx0, p.cb.data() + c, size_t(cn));
        std::memcpy(out.cr + cx0, p.cr.data() + c, size_t(cn));
        return;
    }
    const SourceFrame& f = yuvSource_;
    kernels::PlaneSource luma{f.planes[0], f.strides[0], 1};
    samplePlane(luma, *hLuma_, *v_, R, x0, x1, out.y0 + x0);
    samplePlane(luma, *hLuma_, *v_, R + 1, x0, x1, out.y1 + x0);
    if (!lumaMap_.isIdentity()) {
        kernels::remap(out.y0 + x0, n, lumaMap_);
        kernels::remap(out.y1 + x0, n, lumaMap_);
    }
    int cx1 = cx0 + cn;
    if (f.nv12) {
        uint8_t* both = Scratch::ensure(tScratch.planeRows[1], 2 * size_t(cn) + 32);
        samplePlane({f.planes[1], f.strides[1], 2}, *hcHalf_, *vcHalf_, R / 2, cx0, cx1, both);
        kernels::deinterleave(both, cn, out.cb + cx0, out.cr + cx0);
    } else {
        samplePlane({f.planes[1], f.strides[1], 1}, *hcHalf_, *vcHalf_, R / 2, cx0, cx1, out.cb + cx0);
        samplePlane({f.planes[2], f.strides[2], 1}, *hcHalf_, *vcHalf_, R / 2, cx0, cx1, out.cr + cx0);
    }
    if (!chromaMap_.isIdentity()) {
        kernels::remap(out.cb + cx0, cn, chromaMap_);
        kernels::remap(out.cr + cx0, cn, chromaMap_);
    }
}

// Filters vertically first, and only over the source columns [hs, he) that the horizontal pass
// needs for [x0, x1). tmp starts at source column hs, which is why the second pass is given hs. R
// and the columns are in the tables' output units, so half-size chroma passes R / 2.
void PreparedLeaf::samplePlane(const kernels::PlaneSource& src, const kernels::FilterTable& h,
                               const kernels::FilterTable& v, int R, int x0, int x1, uint8_t* out) const {
    Scratch& s = tScratch;
    int hs, he;
    h.sourceRange(x0, x1, hs, he);
    size_t n = size_t(he - hs) * src.channels;
    int16_t* tmp = Scratch::ensure(s.tmp, n + 32);
    kernels::verticalPass(src, v, R, hs, he, tmp);
    kernels::horizontalPass(h, src.channels, x0, x1, hs, tmp, out);
}

// Writes the source's pixels before mask and leaf alpha, starting at out[0] rather than at buffer
// column x0; callers offset the pointer themselves.
void PreparedLeaf::generate(int R, int x0, int x1, uint8_t* out) const {
    int n = x1 - x0;
    switch (leaf_.kind) {
    case Leaf::Kind::color: kernels::fill(out, n, colorBytes_); return;
    case Leaf::Kind::bitmap: {
        const Bitmap& b = *leaf_.bitmap;
        if (identity_) {
            std::memcpy(out, b.row(R + dy_) + 4 * size_t(x0 + dx_), 4 * size_t(n));
            return;
        }
        kernels::PlaneSource src{b.pixels.data(), int(b.stride), 4};
        samplePlane(src, *h_, *v_, R, x0, x1, out);
        // Kernels with negative lobes, such as Lanczos, can overshoot and leave a colour above its
        // alpha, which premultiplied pixels must not have.
        kernels::clampToAlpha(out, n);
        return;
    }
    case Leaf::Kind::frame: {
        const SourceFrame& f = leaf_.frame;
        if (f.format == PixelFormat::bgra) {
            kernels::PlaneSource src{f.planes[0], f.strides[0], 4};
            samplePlane(src, *h_, *v_, R, x0, x1, out);
            if (!f.premultiplied) kernels::premultiply(out, n);
            else kernels::clampToAlpha(out, n);
            return;
        }
        Scratch& s = tScratch;
        uint8_t* y = Scratch::ensure(s.planeRows[0], size_t(n) + 32);
        // Twice the width, because NV12 chroma is first sampled here as interleaved pairs and then
        // split, with the Cb half staying in this buffer.
        uint8_t* cb = Scratch::ensure(s.planeRows[1], 2 * size_t(n) + 32);
        uint8_t* cr = Scratch::ensure(s.planeRows[2], size_t(n) + 32);
        samplePlane({f.planes[0], f.strides[0], 1}, *h_, *v_, R, x0, x1, y);
        if (f.nv12) {
            samplePlane({f.planes[1], f.strides[1], 2}, *hc_, *vc_, R, x0, x1, cb);
            kernels::deinterleave(cb, n, cb, cr);
        } else {
            samplePlane({f.planes[1], f.strides[1], 1}, *hc_, *vc_, R, x0, x1, cb);
            samplePlane({f.planes[2], f.strides[2], 1}, *hc_, *vc_, R, x0, x1, cr);
        }
        kernels::yuvToBgra(y, cb, cr, n, f.format == PixelFormat::yuv420FullRange, out);
        return;
    }
    }
}

void PreparedLeaf::blendPiece(int R, int x0, int x1, uint8_t* dst) const {
    Scratch& s = tScratch;
    int n = x1 - x0;
    uint8_t* px = Scratch::ensure(s.pixels, 4 * size_t(n) + 64);
    generate(R, x0, x1, px);
    if (mask_) {
        Span in = mask_->inner(R);
        // Shares the buffer that generate() uses for Cr, so it may be filled only after generate()
        // has returned.
        float* cov = reinterpret_cast<float*>(Scratch::ensure(s.planeRows[2], 4 * size_t(n) + 64));
        for (int x = x0; x < x1; ++x)
            cov[x - x0] = (x >= in.x0 && x < in.x1) ? leaf_.alpha : mask_->coverage(x + 0.5, R + 0.5) * leaf_.alpha;
        // The leaf's alpha is already multiplied into cov, so the uniform scaling below is only
        // for leaves without a mask.
        kernels::scaleBy(px, n, cov);
    } else if (leaf_.alpha < 1) {
        kernels::scaleUniform(px, n, leaf_.alpha);
    }
    kernels::blendOver(px, dst + 4 * size_t(x0), n);
}

}  // namespace

std::unique_ptr<Prepared> prepareLeaf(const Leaf& leaf, const Geometry& g) {
    return std::make_unique<PreparedLeaf>(leaf, g);
}

}  // namespace travo::image_detail
