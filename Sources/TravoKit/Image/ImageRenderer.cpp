#include "ImageRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "PixelKernels.h"

namespace travo {

using image_detail::Leaf;
using image_detail::Node;

PixelBuffer PixelBuffer::of(Bitmap& bitmap) {
    PixelBuffer b;
    b.format = BufferFormat::bgra;
    b.width = bitmap.width;
    b.height = bitmap.height;
    b.planes[0] = bitmap.pixels.data();
    b.strides[0] = int(bitmap.stride);
    return b;
}

// ---------------------------------------------------------------------------------------------
// Thread pool: a job is a number of bands taken in turn by the workers and by the caller.

class ImageRenderer::Pool {
public:
    explicit Pool(int threads) {
        for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
        count_ = std::max(threads, 1);
    }
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_) t.join();
    }
    int count() const { return count_; }

    void run(int bands, const std::function<void(int)>& fn) {
        if (bands <= 1 || workers_.empty()) {
            for (int b = 0; b < bands; ++b) fn(b);
            return;
        }
        auto job = std::make_shared<Job>();
        job->fn = &fn;
        job->bands = bands;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(job);
        }
        wake_.notify_all();
        runBands(*job);
        std::unique_lock lock(mutex_);
        job->finished.wait(lock, [&] { return job->done == job->bands; });
    }

private:
    struct Job {
        const std::function<void(int)>* fn = nullptr;
        int bands = 0;
        std::atomic<int> next{0};
        int done = 0;  // guarded by mutex_
        std::condition_variable finished;
    };

    void runBands(Job& job) {
        for (;;) {
            int b = job.next.fetch_add(1);
            if (b >= job.bands) return;
            (*job.fn)(b);
            std::lock_guard lock(mutex_);
            if (++job.done == job.bands) job.finished.notify_all();
        }
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            auto job = queue_.front();
            if (job->next.load() >= job->bands) {
                queue_.pop_front();
                continue;
            }
            lock.unlock();
            runBands(*job);
            lock.lock();
            if (!queue_.empty() && queue_.front() == job) queue_.pop_front();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;  // guarded by mutex_
    bool stop_ = false;                        // guarded by mutex_
    int count_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Filter tables outlive a frame: an export at rest asks for the same few tables every frame.
// The lock is never held while a table is built; two threads that miss on the same table both build it.

class ImageRenderer::Caches {
public:
    using TableRef = std::shared_ptr<const kernels::FilterTable>;

    TableRef table(const kernels::TableSpec& tableSpec) {
        {
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < tables_.size(); ++i)
                if (tables_[i].first == tableSpec) {
                    TableRef found = tables_[i].second;
                    std::rotate(tables_.begin(), tables_.begin() + long(i), tables_.begin() + long(i) + 1);
                    return found;
                }
        }
        auto built = std::make_shared<const kernels::FilterTable>(kernels::buildTable(tableSpec));
        std::lock_guard lock(mutex_);
        tables_.insert(tables_.begin(), {tableSpec, built});
        if (tables_.size() > kTableCap) tables_.pop_back();
        return built;
    }

    // An opaque bitmap converted to 4:2:0 once (BT.709, the 2 × 2 chroma average of the BGRA
    // path), for bitmaps drawn unscaled into 4:2:0 output frame after frame (the backdrop).
    struct YuvPlanes {
        int width = 0, height = 0, chromaStride = 0;
        std::vector<uint8_t> y, cb, cr;
    };
    using YuvRef = std::shared_ptr<const YuvPlanes>;

    YuvRef yuvOf(const BitmapRef& bitmap, bool fullRange) {
        auto same = [&](const std::weak_ptr<const Bitmap>& w) {
            return !w.owner_before(bitmap) && !bitmap.owner_before(w);
        };
        {
            // Planes of bitmaps that are gone are dropped here, so that they do not outlive
            // their renderer by long.
            std::lock_guard lock(mutex_);
            std::erase_if(planes_, [](const PlaneEntry& e) { return e.bitmap.expired(); });
            for (const auto& e : planes_)
                if (e.fullRange == fullRange && same(e.bitmap)) return e.planes;
        }
        auto built = std::make_shared<YuvPlanes>();
        const Bitmap& b = *bitmap;
        built->width = b.width;
        built->height = b.height;
        built->chromaStride = (b.width + 1) / 2;
        built->y.resize(size_t(b.width) * b.height);
        built->cb.resize(size_t(built->chromaStride) * ((b.height + 1) / 2));
        built->cr.resize(built->cb.size());
        for (int r = 0; r < b.height; r += 2) {
            bool second = r + 1 < b.height;
            uint8_t* y0 = built->y.data() + size_t(r) * b.width;
            kernels::bgraToYuv420Rows(b.row(r), b.row(second ? r + 1 : r), b.width, fullRange, y0,
                                      second ? y0 + b.width : nullptr,
                                      built->cb.data() + size_t(r / 2) * built->chromaStride,
                                      built->cr.data() + size_t(r / 2) * built->chromaStride);
        }
        std::lock_guard lock(mutex_);
        std::erase_if(planes_, [](const PlaneEntry& e) { return e.bitmap.expired(); });
        planes_.insert(planes_.begin(), {bitmap, fullRange, built});
        if (planes_.size() > kPlaneCap) planes_.pop_back();
        return built;
    }

private:
    static constexpr size_t kTableCap = 48;  // a few MB at 4K
    static constexpr size_t kPlaneCap = 4;   // 12 MB each at 4K
    struct PlaneEntry {
        std::weak_ptr<const Bitmap> bitmap;
        bool fullRange = false;
        YuvRef planes;
    };
    std::mutex mutex_;
    std::vector<std::pair<kernels::TableSpec, TableRef>> tables_;  // newest first; guarded by mutex_
    std::vector<PlaneEntry> planes_;                                // newest first; guarded by mutex_
};

// ---------------------------------------------------------------------------------------------
// Prepared tree: the recipe specialised for one destination rectangle, with filter tables.

namespace {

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

thread_local Scratch tScratch;

using Caches = ImageRenderer::Caches;

struct Geometry {
    double originX = 0, originY = 0;
    int width = 0, height = 0;
    Caches* caches = nullptr;
    bool yuv = false;        // the output is 4:2:0
    bool fullRange = false;  // ... in full range
    // Buffer coordinates: x from the left edge, y from the top edge, continuous.
    double bufferX(double imageX) const { return imageX - originX; }
    double bufferY(double imageY) const { return originY + height - imageY; }
};

// A row pair of 4:2:0 output, each pointer at buffer column 0 (chroma at column 0 / 2).
struct YuvRows {
    uint8_t* y0 = nullptr;
    uint8_t* y1 = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
};

class Prepared;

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

// Disjoint column ranges in increasing order. When full, a new range merges with its
// neighbours into one: coverage may only grow, never shrink.
struct SpanSet {
    static constexpr int kMax = 32;
    Span items[kMax];
    int count = 0;

    void add(Span s) {
        if (s.empty()) return;
        int i = 0;
        while (i < count && items[i].x1 < s.x0) ++i;  // items before s, not touching
        int j = i;
        while (j < count && items[j].x0 <= s.x1) {    // items touching s merge into it
            s.x0 = std::min(s.x0, items[j].x0);
            s.x1 = std::max(s.x1, items[j].x1);
            ++j;
        }
        if (j == i && count == kMax) {
            // No room: grow the nearest neighbour to cover s.
            int k = i < count ? i : count - 1;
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

// Writes the row pair (R, R + 1) of `node` flattened onto black over [x0, x1) (x0 even).
void yuvPair(const Prepared& node, int R, bool second, int x0, int x1, int width, bool fullRange,
             const YuvRows& out);

// Rounded-rectangle coverage in buffer coordinates.
struct MaskShape {
    double left = 0, top = 0, right = 0, bottom = 0, radius = 0;

    // Horizontal extent of the shape at height y; false when y is outside.
    bool extentAt(double y, double& xl, double& xr) const {
        if (y < top || y > bottom) return false;
        double d = 0;
        if (y < top + radius) d = top + radius - y;
        else if (y > bottom - radius) d = y - (bottom - radius);
        double inset = radius - std::sqrt(std::max(0.0, radius * radius - d * d));
        xl = left + inset;
        xr = right - inset;
        return xl <= xr;
    }
    Span outer(int R) const {
        double cy = std::clamp((top + bottom) / 2, double(R), double(R + 1));
        cy = std::clamp(cy, top, bottom);
        double xl, xr;
        if (!(R + 1 > top && R < bottom) || !extentAt(cy, xl, xr)) return {};
        return {int(std::floor(xl)), int(std::ceil(xr))};
    }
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
        double sd = outside + std::min(std::max(qx, qy), 0.0) - radius;
        return float(std::clamp(0.5 - sd, 0.0, 1.0));
    }
};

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
    void samplePlane(const kernels::PlaneSource& src, const kernels::FilterTable& h,
                     const kernels::FilterTable& v, int R, int x0, int x1, uint8_t* out) const;

    Leaf leaf_;
    Geometry g_;
    int c0_ = 0, c1_ = 0, r0_ = 0, r1_ = 0;      // buffer columns and rows the leaf may touch
    int oc0_ = 0, oc1_ = 0, or0_ = 0, or1_ = 0;  // where it is opaque before its mask
    bool opaqueSource_ = false;
    std::optional<MaskShape> mask_;
    bool identity_ = false;
    int dx_ = 0, dy_ = 0;
    // Luma or RGBA, then chroma.
    std::shared_ptr<const kernels::FilterTable> h_, v_, hc_, vc_;
    // 4:2:0 output straight from the source: chroma at half the output size, the ranges of the
    // output, or the whole bitmap converted once.
    bool yuvDirect_ = false;
    SourceFrame yuvSource_;
    std::shared_ptr<const kernels::FilterTable> hLuma_, hcHalf_, vcHalf_;
    kernels::RangeMap lumaMap_, chromaMap_;
    Caches::YuvRef planes_;
    uint8_t colorBytes_[4] = {0, 0, 0, 0};
};

int ceilToInt(double v) { return int(std::ceil(v - 1e-9)); }

void PreparedLeaf::prepare() {
    const AxisTransform& t = leaf_.transform;
    double extra = 0;
    bool sourced = leaf_.kind != Leaf::Kind::color;
    if (sourced) {
        double fx = t.tx - g_.originX, fy = t.ty - g_.originY;
        identity_ = leaf_.kind == Leaf::Kind::bitmap && !leaf_.clamp && std::abs(t.sx - 1) < 1e-9 &&
                    std::abs(t.sy - 1) < 1e-9 && std::abs(fx - std::round(fx)) < 1e-6 &&
                    std::abs(fy - std::round(fy)) < 1e-6;
        if (!identity_) extra = 1;  // filtered edges fade over about a pixel
    }
    Rect e = (leaf_.clamp || !sourced) ? infiniteRect() : t.apply(leaf_.sourceRect).insetBy(-extra, -extra);
    auto meet = [](const Rect& a, const Rect& b) {
        if (isInfinite(a)) return b;
        if (isInfinite(b)) return a;
        return a.intersection(b);
    };
    Rect withoutMask = meet(e, leaf_.crop);
    Rect full = leaf_.mask ? meet(withoutMask, leaf_.mask->rect) : withoutMask;

    auto toColumns = [&](const Rect& r, int& a, int& b) {
        if (isInfinite(r)) {
            a = 0;
            b = g_.width;
        } else {
            a = std::clamp(ceilToInt(g_.bufferX(r.minX()) - 0.5), 0, g_.width);
            b = std::clamp(ceilToInt(g_.bufferX(r.maxX()) - 0.5), 0, g_.width);
        }
    };
    auto toRows = [&](const Rect& r, int& a, int& b) {
        if (isInfinite(r)) {
            a = 0;
            b = g_.height;
        } else {
            a = std::clamp(ceilToInt(g_.bufferY(r.maxY()) - 0.5), 0, g_.height);
            b = std::clamp(ceilToInt(g_.bufferY(r.minY()) - 0.5), 0, g_.height);
        }
    };
    if (full.isEmpty() && !isInfinite(full)) {
        c0_ = c1_ = r0_ = r1_ = 0;
        return;
    }
    toColumns(full, c0_, c1_);
    toRows(full, r0_, r1_);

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
    case Leaf::Kind::frame:
        sourceOpaque = leaf_.frame.format != PixelFormat::bgra;
        break;
    }
    opaqueSource_ = sourceOpaque && leaf_.alpha >= 1;
    if (opaqueSource_) {
        Rect o = withoutMask;
        if (sourced && !leaf_.clamp && !identity_) o = meet(o, t.apply(leaf_.sourceRect).insetBy(1.5, 1.5));
        if (!isInfinite(o) && o.isEmpty()) {
            opaqueSource_ = false;
        } else {
            toColumns(o, oc0_, oc1_);
            toRows(o, or0_, or1_);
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
        dx_ = int(std::lround(g_.originX - t.tx));
        dy_ = int(std::lround(srcH - g_.originY - g_.height + t.ty));
        prepareIdentityYuv();
        return;
    }

    // Source index space: x from the left, y from the top, pixel i centred at i + 0.5.
    const Rect& sr = leaf_.sourceRect;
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
    double yScale = 1 / t.sy, yOffset = srcH - (g_.originY + g_.height - 0.5 - t.ty) / t.sy;
    auto tableSpec = [&](int first, int end, double scale, double offset, double perOutput, int lo, int hi, int al) {
        return kernels::TableSpec{first, end, scale, offset, perOutput, kernel, lo, hi, leaf_.clamp, al};
    };
    h_ = g_.caches->table(tableSpec(c0_, c1_, xScale, xOffset, 1 / std::abs(t.sx), xlo, xhi, align));
    v_ = g_.caches->table(tableSpec(r0_, r1_, yScale, yOffset, 1 / std::abs(t.sy), ylo, yhi, 1));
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
        yuvSource_.planes = {planes_->y.data(), planes_->cb.data(), planes_->cr.data()};
        yuvSource_.strides = {planes_->width, planes_->chromaStride, planes_->chromaStride};
        hLuma_ = g_.caches->table(tableSpec(c0_, c1_, xScale, xOffset, 1 / std::abs(t.sx), xlo, xhi, 4));
        cosited = 0;
    } else {
        return;
    }
    // Chroma sample i of the output covers columns 2i and 2i + 1: its centre is buffer x = 2i + 1,
    // and likewise for rows.
    hcHalf_ = g_.caches->table(
        tableSpec(c0_ / 2, (c1_ + 1) / 2, xScale, xOffset / 2 + xScale / 4 + cosited, 1 / std::abs(t.sx), cxlo, cxhi, 4));
    vcHalf_ = g_.caches->table(tableSpec(r0_ / 2, (r1_ + 1) / 2, yScale, yOffset / 2 + yScale / 4, 1 / std::abs(t.sy), cylo, cyhi, 1));
    bool fullSource = yuvSource_.format == PixelFormat::yuv420FullRange;
    lumaMap_ = kernels::RangeMap::luma(fullSource, g_.fullRange);
    chromaMap_ = kernels::RangeMap::chroma(fullSource, g_.fullRange);
    yuvDirect_ = c1_ > c0_ && r1_ > r0_;
}

void PreparedLeaf::prepareIdentityYuv() {
    if (!g_.yuv || !opaqueSource_ || c1_ <= c0_ || r1_ <= r0_) return;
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
        const Caches::YuvPlanes& p = *planes_;
        const uint8_t* y = p.y.data() + size_t(R + dy_) * p.width + (x0 + dx_);
        std::memcpy(out.y0 + x0, y, size_t(n));
        std::memcpy(out.y1 + x0, y + p.width, size_t(n));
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

void PreparedLeaf::generate(int R, int x0, int x1, uint8_t* out) const {
    int n = x1 - x0;
    switch (leaf_.kind) {
    case Leaf::Kind::color:
        kernels::fill(out, n, colorBytes_);
        return;
    case Leaf::Kind::bitmap: {
        const Bitmap& b = *leaf_.bitmap;
        if (identity_) {
            std::memcpy(out, b.row(R + dy_) + 4 * size_t(x0 + dx_), 4 * size_t(n));
            return;
        }
        kernels::PlaneSource src{b.pixels.data(), int(b.stride), 4};
        samplePlane(src, *h_, *v_, R, x0, x1, out);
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
        float* cov = reinterpret_cast<float*>(Scratch::ensure(s.planeRows[2], 4 * size_t(n) + 64));
        for (int x = x0; x < x1; ++x)
            cov[x - x0] = (x >= in.x0 && x < in.x1) ? leaf_.alpha : mask_->coverage(x + 0.5, R + 0.5) * leaf_.alpha;
        kernels::scaleBy(px, n, cov);
    } else if (leaf_.alpha < 1) {
        kernels::scaleUniform(px, n, leaf_.alpha);
    }
    kernels::blendOver(px, dst + 4 * size_t(x0), n);
}

std::unique_ptr<Prepared> prepare(const Image& image, const Geometry& g);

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
        for (size_t j = n - 1; j > 0; --j) o[j - 1] = merge(o[j], layers[j]->opaque(R));
        for (size_t j = 0; j < n; ++j) {
            Span s = layers[j]->span(R).meet({x0, x1});
            if (s.empty()) continue;
            Span hidden = o[j].meet(s);
            if (hidden.empty()) {
                layers[j]->paint(R, s.x0, s.x1, dst);
                continue;
            }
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
            if (layer.yuvCapable())
                covered.forEachGap(range, [&](Span free) { layer.directPieces(R, free, out); });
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

std::unique_ptr<Prepared> prepare(const Image& image, const Geometry& g) {
    const Node& n = *image.node();
    switch (n.kind) {
    case Node::Kind::empty: return std::make_unique<PreparedEmpty>();
    case Node::Kind::leaf: return std::make_unique<PreparedLeaf>(n.leaf, g);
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
                Leaf leaf = img.node()->leaf;
                float weight = w * leaf.alpha;
                leaf.alpha = 1;
                p->terms.emplace_back(std::make_unique<PreparedLeaf>(leaf, g), weight);
                total += weight;
                continue;
            }
            p->terms.emplace_back(prepare(img, g), w);
            total += w;
        }
        p->unitWeight = std::abs(total - 1) < 1e-4;
        return p;
    }
    }
    return std::make_unique<PreparedEmpty>();
}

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

// The BGRA path for part of a row pair: composite, then convert.
void bgraPair(const Prepared& node, int R, bool second, int x0, int x1, bool fullRange, const YuvRows& out,
              Scratch::YuvLevel& lv) {
    size_t n = size_t(x1 - x0);
    uint8_t* a = Scratch::ensure(lv.bgra[0], 4 * size_t(x1) + 64);
    uint8_t* b = Scratch::ensure(lv.bgra[1], 4 * size_t(x1) + 64);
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

void yuvPair(const Prepared& node, int R, bool second, int x0, int x1, int width, bool fullRange,
             const YuvRows& out) {
    Scratch& sc = tScratch;
    int level = sc.yuvDepth++;
    Pieces pieces;
    if (second) node.directPieces(R, {x0, x1}, pieces);
    // Pieces cover whole chroma samples: even columns, or the last column of an odd width.
    int kept = 0;
    for (int i = 0; i < pieces.count; ++i) {
        Span& s = pieces.items[i].span;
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

}  // namespace

ImageRenderer::ImageRenderer(int threads) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    pool_ = std::make_unique<Pool>(threads);
    caches_ = std::make_unique<Caches>();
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

void ImageRenderer::renderRows(const Image& image, const PixelBuffer& dst, Point origin, int firstRow,
                               int endRow) const {
    if (dst.width <= 0 || dst.height <= 0) return;
    // Rows are computed one by one (4:2:0 in pairs) from the whole buffer's geometry, so a band
    // of them is what the full render writes there.
    firstRow = std::max(0, firstRow & ~1);
    endRow = std::min(dst.height, endRow + (endRow & 1));
    if (firstRow >= endRow) return;
    Geometry g{origin.x, origin.y, dst.width, dst.height, caches_.get()};
    g.yuv = dst.format == BufferFormat::yuv420;
    g.fullRange = dst.fullRange;
    std::unique_ptr<Prepared> root = prepare(image, g);

    // Bands of 16 rows (even, for 4:2:0), a few per thread so that uneven rows balance out.
    const int bandRows = 16;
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
                if (dst.format == BufferFormat::rgba) kernels::swapRedBlue(row, dst.width);
            }
            break;
        case BufferFormat::yuv420: {
            s.yuvDepth = 0;
            for (int R = rStart; R < rEnd; R += 2) {
                bool second = R + 1 < dst.height;
                YuvRows out;
                out.y0 = dst.planes[0] + size_t(R) * dst.strides[0];
                out.y1 = second ? out.y0 + dst.strides[0] : nullptr;
                out.cb = dst.planes[1] + size_t(R / 2) * dst.strides[1];
                out.cr = dst.planes[2] + size_t(R / 2) * dst.strides[2];
                yuvPair(*root, R, second, 0, dst.width, dst.width, dst.fullRange, out);
            }
            break;
        }
        }
    };
    pool_->run(bands, band);
}

std::shared_ptr<Bitmap> ImageRenderer::rasterize(const Image& image, const Rect& rect) const {
    double x0 = std::floor(rect.minX()), y0 = std::floor(rect.minY());
    int w = int(std::ceil(rect.maxX()) - x0), h = int(std::ceil(rect.maxY()) - y0);
    auto bitmap = std::make_shared<Bitmap>(std::max(w, 0), std::max(h, 0));
    if (bitmap->isEmpty()) return bitmap;
    render(image, PixelBuffer::of(*bitmap), {x0, y0});
    bitmap->updateOpaque();
    return bitmap;
}

}  // namespace travo
