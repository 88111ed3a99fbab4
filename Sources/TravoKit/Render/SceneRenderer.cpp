// SPDX-License-Identifier: GPL-3.0-or-later
#include "SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Image/Drawing.h"

namespace travo {

namespace {

// What is drawn sits on a fine grid: positions on 1/256 of a pixel, zooms on 2^-20 (a shift of
// under 1/1000 pixel across a 4K canvas), far below anything visible. A resting cursor or camera
// whose smoothed path still creeps by millionths of a pixel then draws the very same frame again,
// which an export can reuse instead of rendering.
constexpr double kPositionSteps = 256;
constexpr double kZoomSteps = 1 << 20;
// Rounds to the nearest step: 100.003 on 1/256 becomes 25601 / 256 = 100.00390625. Both step
// counts are powers of two, so the division adds no rounding of its own in the ranges used here.
double onGrid(double v, double steps) { return std::round(v * steps) / steps; }

}  // namespace

// Collects from the cache what does not change from frame to frame. The order matters: the layout
// feeds the camera path, the shadow and the backdrop, the corner radius feeds the last two, and
// the time map must exist before the pills are timed with it.
SceneRenderer::SceneRenderer(RenderCache& cache, const Recording& recording, const Style& style, Size canvas,
                             Quality quality, double fps, std::optional<ZoomPlan> zooms, Options options)
    : images_(cache.imageRenderer()),
      recording_(recording),
      style_(style),
      quality_(quality),
      fps_(fps > 0 ? fps : 60),
      shutterRate_(options.shutterFrameRate > 0 ? options.shutterFrameRate : fps_),
      pointerBlur_(options.pointerMotionBlur) {
    // Sizes tied to the look are fractions of this side, so they keep their proportion at any
    // output size.
    double shortSide = std::min(canvas.width, canvas.height);
    // The layout is fixed from the content rectangle at time 0; scene() and hiddenAt() work with
    // the rectangle of their own time inside it.
    layout_ = Layout(canvas, recording.contentRect(0), style.padding);
    cursor_ = cache.cursorTrack(recording, style.cursorSmoothing, style.clickEffect);
    // A missing or corrupt zooms.json silently means the automatic plan.
    ZoomPlan plan = zooms ? *zooms : ZoomPlan::effective(recording, style);
    // Given the same smoothing and click setting as cursor_, so the camera follows the very track
    // the cursor is drawn from.
    camera_ = cache.cameraPath(recording, style.cursorSmoothing, style.clickEffect, layout_, plan);
    const RecordingMeta& meta = recording.meta;
    // A window's radius goes from points to video pixels to canvas pixels: 10 points at 2 pixels
    // per point and a scale of 0.5 give 10.5. Otherwise it is 1.2% of the short side, 12.96 at
    // 1080.
    if (meta.kind == CaptureKind::window && meta.cornerRadius)
        cornerRadius_ = (*meta.cornerRadius + 0.5) * recording.pixelsPerPoint(0) * layout_.scale;
    else cornerRadius_ = 0.012 * shortSide;
    background_ = cache.background(style.background, canvas);
    shadow_ = cache.shadow(layout_, cornerRadius_, shortSide);
    // An export at rest copies the backdrop, already converted, around the picture.
    backdrop_ = cache.backdrop(style.background, layout_, cornerRadius_, shortSide);
    if (options.backdropCanvas && options.backdropCanvas->width > canvas.width && canvas.width > 0 && canvas.height > 0) {
        // The same look at the bigger canvas, scaled down with Lanczos, as a scaled-down video
        // shows it (the grain averaged, the shadow's edges as soft).
        const Size big = *options.backdropCanvas;
        // For a 3840 canvas behind a 1920 one, k is 2. The corner radius is in canvas pixels and
        // has to grow by the same factor.
        const double k = big.width / canvas.width;
        const Layout bigLayout(big, recording.contentRect(0), style.padding);
        Image bigBackdrop = cache.backdrop(style.background, bigLayout, cornerRadius_ * k, std::min(big.width, big.height));
        const Rect canvasRect{0, 0, canvas.width, canvas.height};
        // Repeating the edge pixels first keeps the filter from mixing in transparency along the
        // canvas border.
        auto flat = images_.rasterize(bigBackdrop.clampedToExtent().lanczosScaled(1 / k), canvasRect);
        // If nothing could be rasterised, the backdrop made at the output size stays in use.
        if (!flat->isEmpty()) backdrop_ = Image::bitmap(flat).cropped(canvasRect);
    }
    cursorArt_ = cache.cursorArt(recording);
    fallbackCursor_ = cache.fallbackCursor();
    // Maps recording time to video time; the pills, which live in video time, need it next.
    timeMap_ = TimeMap(options.edits, meta.duration);
    pills_ = cache.pillTrack(recording, style.showShortcuts, options.hotkeyLabel, 0.072 * shortSide, options.keyNames,
                             timeMap_);
    // Redactions given in the options, even an empty list, take the place of the stored file,
    // which is then not loaded.
    hidden_ = travo::hiddenRegions(recording, options.redactions ? *options.redactions
                                                                 : RedactionFile::load(recording).redactions);
    if (meta.hasCamera.value_or(false) && style.camera.visible) {
        BubbleStyle b;
        b.camera = style.camera;
        b.canvas = canvas;
        b.corner = style.camera.corner;
        // An automatic corner takes the one stored with the recording, and bottom-left if that is
        // missing or automatic too.
        if (b.corner == CameraStyle::Corner::autoCorner) {
            auto stored = meta.cameraCorner.value_or(CameraStyle::Corner::autoCorner);
            b.corner = stored == CameraStyle::Corner::autoCorner ? CameraStyle::Corner::bottomLeft : stored;
        }
        bubble_ = b;
    }
}

// Maps a top-down canvas point to bottom-up output pixels, with the focus f landing in the centre.
// On 1920 x 1080 with f at (960, 540) and zoom 2, the point (1060, 640) goes to (1160, 340).
Point SceneRenderer::toOutput(Point p, Point f, double z) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    return {W / 2 + z * (p.x - f.x), H - (H / 2 + z * (p.y - f.y))};
}

// The drawing methods and frameState() share this rounded state, so equal states mean equal
// frames. cameraBlurSamples() reads the unrounded path instead.
CameraPath::State SceneRenderer::cameraAt(double t) const {
    CameraPath::State s = camera_->state(t);
    s.focus = {onGrid(s.focus.x, kPositionSteps), onGrid(s.focus.y, kPositionSteps)};
    s.zoom = onGrid(s.zoom, kZoomSteps);
    return s;
}

// Rounded after the camera is applied, so the grid is one of output pixels whatever the zoom.
Point SceneRenderer::cursorPoint(double t, Point f, double z) const {
    Point p = toOutput(layout_.canvasPoint(cursor_->position(t)), f, z);
    return {onGrid(p.x, kPositionSteps), onGrid(p.y, kPositionSteps)};
}

// Gives the picture's place in output pixels. The position comes from the layout and the size from
// r. Image y runs upwards, so the height is taken off the top edge to reach the bottom one.
Rect SceneRenderer::pictureRect(Point f, double z, const Rect& r) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    double a = z * layout_.scale;
    double cx = layout_.content.minX(), cy = layout_.content.minY();
    double x0 = W / 2 + z * (cx - f.x);
    double y0 = H - (H / 2 + z * (cy - f.y)) - a * r.height();
    return {x0, y0, a * r.width(), a * r.height()};
}

// Builds the picture at zoom z, rounds its corners, covers the hidden regions and lays it on the
// backdrop. Hiding must come before the early return below, which skips the backdrop but must not
// skip the regions.
Image SceneRenderer::scene(const SourceFrame& frame, Point f, double z, double t) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    Rect r = recording_.contentRect(t);
    double videoH = recording_.meta.videoSize.height;
    // The content rectangle counts from the top and the image from the bottom. In a video 1080
    // high, rows 100 to 900 become a crop starting at y = 180.
    Rect crop{r.minX(), videoH - r.maxY(), r.width(), r.height()};
    Image picture = Image::frame(frame).cropped(crop).translated(-crop.minX(), -crop.minY());

    double a = z * layout_.scale;
    Rect P = pictureRect(f, z, r);
    double x0 = P.minX(), y0 = P.minY();
    // A preview is looked at, not kept: the cheaper filter leaves it time to keep up.
    picture = picture.clampedToExtent();
    picture = (quality_ == Quality::preview ? picture.tentScaled(a) : picture.lanczosScaled(a)).translated(x0, y0);
    // Repeating the edge pixels left the picture without bounds; the mask rounds the corners and
    // the crop brings the extent back to P. The radius grows with the zoom, as the picture does.
    picture = picture.masked({P, z * cornerRadius_}).cropped(P);
    if (!hidden_.empty())
        if (auto regions = hiddenAt(t, P, r, z); !regions.empty()) picture = hide(picture, regions, t, z);

    // When the canvas shows only the inside of the picture, nothing else is drawn.
    Rect visible{f.x - W / (2 * z), f.y - H / (2 * z), W / z, H / z};
    // Half a canvas pixel of tolerance, so that rounding at the edge does not bring the backdrop
    // back. Both rectangles are in top-down canvas coordinates; at zoom 2 a 1920 x 1080 canvas
    // shows 960 x 540 of them.
    Rect grown = layout_.content.insetBy(-0.5, -0.5);
    if (grown.minX() <= visible.minX() && grown.minY() <= visible.minY() && grown.maxX() >= visible.maxX() &&
        grown.maxY() >= visible.maxY())
        return picture;

    // The same mapping as toOutput(), written for an image whose y already runs upwards: y = H -
    // f.y lands on H / 2. If the two differed, the backdrop would slide against the picture.
    AxisTransform camera{z, z, W / 2 - f.x * z, H / 2 - z * (H - f.y)};
    return picture.composited(backdrop_.transformed(camera));
}

// Finds the output rectangles of the redactions active at t. P and r must belong to the same time
// and camera as the picture being covered; scene() and frameState() both see to that.
std::vector<std::pair<Rect, Redaction::Style>> SceneRenderer::hiddenAt(double t, const Rect& P, const Rect& r,
                                                                       double z) const {
    std::vector<std::pair<Rect, Redaction::Style>> out;
    const double a = z * layout_.scale;
    const double ppp = recording_.pixelsPerPoint(t);
    const Rect canvas{0, 0, layout_.canvas.width, layout_.canvas.height};
    for (const Redaction& h : hidden_) {
        if (!h.isActive(t)) continue;
        // Screen points to video pixels (top-down), to output pixels (bottom-up).
        const Point v = recording_.videoPoint(h.rect.origin, t);
        const double x0 = P.minX() + a * (v.x - r.minX());
        // Video y grows downwards and output y upwards, so the offset is subtracted from the
        // picture's top edge.
        const double top = P.maxY() - a * (v.y - r.minY());
        const double w = a * ppp * h.rect.width(), hh = a * ppp * h.rect.height();
        // Clipped to the picture and the canvas, so no bitmap is made for what lies outside them.
        Rect R = Rect{x0, top - hh, w, hh}.intersection(P).intersection(canvas);
        // The sizes are turned into ints later, which is undefined for values that are not finite.
        if (R.isEmpty() || !std::isfinite(R.minX()) || !std::isfinite(R.minY())) continue;
        // Whole pixels, so that the hidden picture covers every pixel it touches.
        const double left = std::floor(R.minX()), bottom = std::floor(R.minY());
        // The lower edges round down and the upper ones up: 10.3 to 20.6 becomes 10 to 21, a width
        // of 11.
        R = Rect{left, bottom, std::ceil(R.maxX()) - left, std::ceil(R.maxY()) - bottom};
        out.emplace_back(R, h.style);
    }
    return out;
}

namespace {

// Three passes of a box blur of `radius` cells over a premultiplied bitmap, edges repeated: close
// to a Gaussian of sigma about the radius.
void boxBlur(Bitmap& b, int radius) {
    if (radius <= 0 || b.isEmpty()) return;
    std::vector<int> line;
    // Blurs one row or column in place; at(i) points to the four bytes of cell i.
    auto pass = [&](int count, auto&& at) {
        line.assign(size_t(count) * 4, 0);
        for (int k = 0; k < 3; ++k) {
            // Each round first copies its input. Summing straight from the bitmap would mix cells
            // already blurred into their neighbours.
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 4; ++c) line[size_t(i) * 4 + c] = at(i)[c];
            for (int i = 0; i < count; ++i) {
                int sum[4] = {0, 0, 0, 0};
                for (int j = i - radius; j <= i + radius; ++j) {
                    // Beyond the ends the edge cell counts again, so each sum has 2 * radius + 1
                    // terms and the divisor below is the same everywhere.
                    const int q = std::clamp(j, 0, count - 1);
                    for (int c = 0; c < 4; ++c) sum[c] += line[size_t(q) * 4 + c];
                }
                // Adding the radius before dividing rounds to the nearest value: with radius 3, a
                // sum of 10 gives 1 and a sum of 11 gives 2.
                for (int c = 0; c < 4; ++c) at(i)[c] = uint8_t((sum[c] + radius) / (2 * radius + 1));
            }
        }
    };
    // Rows first and then columns: a box blur splits into the two directions, which costs far less
    // than summing a square around each cell.
    for (int y = 0; y < b.height; ++y) pass(b.width, [&](int x) { return b.row(y) + size_t(x) * 4; });
    for (int x = 0; x < b.width; ++x) pass(b.height, [&](int y) { return b.row(y) + size_t(x) * 4; });
}

// Screen points per cell of the reduced picture a region is drawn from: a blur averages a few
// such cells, so that a line of text melts into a smear; pixelation shows each cell as one
// square, big enough that no letter shows.
constexpr double kBlurCellPoints = 3;
// With cells of 3 points, each of the three passes reaches 9 points to either side.
constexpr int kBlurRadiusCells = 3;
constexpr double kPixelCellPoints = 12;

}  // namespace

// Replaces each region with a coarse version of itself. The regions must have whole-pixel edges,
// as hiddenAt() gives them.
Image SceneRenderer::hide(const Image& picture, const std::vector<std::pair<Rect, Redaction::Style>>& regions, double t,
                          double z) const {
    const double pointPixels = z * layout_.scale * recording_.pixelsPerPoint(t);
    Image out = picture;
    for (const auto& [R, style] : regions) {
        // The cell size follows the zoom, so the effect keeps its size relative to the content. At
        // 1.5 output pixels per point a blur cell is 5 pixels (4.5 rounded) and a square 18.
        const bool blur = style == Redaction::Style::blur;
        // Whole output pixels per cell, at least two.
        const int cell = std::max(2, int(std::lround((blur ? kBlurCellPoints : kPixelCellPoints) * pointPixels)));
        // A partly filled cell counts as a whole one: 100 pixels in cells of 18 take 6.
        const int sw = std::max(1, int(std::ceil(R.width() / cell))), sh = std::max(1, int(std::ceil(R.height() / cell)));
        // The region's picture reduced to one pixel a cell, the cells laid from its top-left.
        const double grid = sh * cell;
        // Reads the original picture, not `out`, so a region does not pick up the result of one
        // drawn before it. Whole cells can reach below the region; the repeated edges supply
        // pixels where that leaves the picture.
        Image reduced = picture.clampedToExtent().translated(-R.minX(), -(R.maxY() - grid)).lanczosScaled(1.0 / cell);
        std::shared_ptr<Bitmap> small = images_.rasterize(reduced, {0, 0, double(sw), double(sh)});
        if (small->isEmpty()) continue;
        Image shown;
        if (blur) {
            boxBlur(*small, kBlurRadiusCells);
            small->updateOpaque();
            // Undoes the reduction: scaled up by the cell size and moved back to the corner of the
            // cell grid.
            shown = Image::bitmap(small).clampedToExtent().transformed({double(cell), double(cell), R.minX(),
                                                                        R.maxY() - grid});
        } else {
            // Each cell one square of its colour.
            const int W = int(R.width()), H = int(R.height());
            auto big = std::make_shared<Bitmap>(W, H);
            for (int y = 0; y < H; ++y) {
                // Rows count from the top in both bitmaps, which fits a grid laid from the
                // top-left. The min keeps the index inside the reduced bitmap.
                const uint8_t* from = small->row(std::min(y / cell, sh - 1));
                uint32_t* to = reinterpret_cast<uint32_t*>(big->row(y));
                // Copies a pixel's four bytes as they are, so the channel order does not matter.
                for (int x = 0; x < W; ++x) std::memcpy(&to[x], from + size_t(std::min(x / cell, sw - 1)) * 4, 4);
            }
            big->updateOpaque();
            shown = Image::bitmap(big).translated(R.minX(), R.minY());
        }
        // The crop cuts off what the whole cells added beyond the region. Where regions overlap,
        // the later one lies on top.
        out = shown.cropped(R).composited(out);
    }
    return out;
}

// Uses the arrow when the track names no shape at t or the shape's picture was not loaded. The
// pointer is borrowed from cursorArt_ or fallbackCursor_ and must not outlive them.
const CursorArt* SceneRenderer::cursorArtAt(double t) const {
    const CursorArt* art = fallbackCursor_.get();
    if (const std::string* id = cursor_->shape(t)) {
        auto it = cursorArt_->find(*id);
        if (it != cursorArt_->end()) art = it->second.get();
    }
    return art;
}

// One sample for each 3 output pixels the cursor covers during the shutter time s, from 1 to 8: a
// move of 10 pixels takes 4 samples, one of 30 takes 8. A shutter of 0 switches the blur off,
// which render() uses while it blurs the camera.
int SceneRenderer::cursorBlurSamples(double t, double z, double s) const {
    if (!(s > 0 && quality_ == Quality::exportQuality && style_.motionBlur && pointerBlur_)) return 1;
    const CursorTrack& track = *cursor_;
    Point a = layout_.canvasPoint(track.position(t - s / 2));
    Point b = layout_.canvasPoint(track.position(t + s / 2));
    double d = std::hypot(a.x - b.x, a.y - b.y) * z;
    return std::clamp(int(std::ceil(d / 3)), 1, 8);
}

// Shared by cursorLayer() and changedRows(), so the extent reported as changed has the size that
// is drawn.
double SceneRenderer::cursorPixelsPerPoint(double zoom, double pixelsPerPoint) const {
    return zoom * pixelsPerPoint * layout_.scale * style_.cursorScale;
}

Image SceneRenderer::cursorLayer(double t, Point f, double z, double s) const {
    const CursorTrack& track = *cursor_;
    // A track with fewer than two samples draws no cursor. This test and the opacity limit below
    // are repeated in frameState() and must stay the same there.
    if (track.count() < 2) return {};
    double alpha = track.opacity(t);
    if (alpha <= 0.01) return {};
    const CursorArt* art = cursorArtAt(t);
    double base = cursorPixelsPerPoint(z, recording_.pixelsPerPoint(t));
    const int m = cursorBlurSamples(t, z, s);
    std::optional<Image> sum;
    for (int k = 0; k < m; ++k) {
        // Samples run evenly from t - s / 2 to t + s / 2, both ends included: three of them fall
        // on the start, the middle and the end. A single sample is handled apart, as m - 1 would
        // be 0.
        double tk = m == 1 ? t : t + s * (double(k) / (m - 1) - 0.5);
        Point p = cursorPoint(tk, f, z);
        double press = track.pressScale(tk);
        Image img = art->image(base * press, p);
        // The weights add up to alpha, so a resting cursor keeps its opacity however many samples
        // are taken.
        sum = accumulate(sum, img, alpha / m);
    }
    return sum ? *sum : Image();
}

// Adds one weighted sample to a running sum. Samples are added rather than composited, since each
// must count by its weight and not by its place in the order.
Image SceneRenderer::accumulate(const std::optional<Image>& previous, const Image& image, double weight) {
    Image weighted = std::abs(weight - 1) < 0.000001 ? image : image.alphaMultiplied(weight);
    if (!previous) return weighted;
    return previous->added(weighted);
}

// Estimates how far the view moves while the shutter is open and takes one sample for each 2
// output pixels, at most 10. A pan of 7 pixels gives 4 samples.
int SceneRenderer::cameraBlurSamples(double t) const {
    if (!(quality_ == Quality::exportQuality && style_.motionBlur)) return 1;
    double W = layout_.canvas.width, H = layout_.canvas.height;
    const double shutter = shutterAt(t);
    auto s0 = camera_->state(t - shutter / 2), s1 = camera_->state(t + shutter / 2);
    double pan = std::hypot(s0.focus.x - s1.focus.x, s0.focus.y - s1.focus.y) * s1.zoom;
    // The shift at a canvas corner, where a zoom moves things most: half the diagonal times the
    // relative change of zoom.
    double zoomMove = std::hypot(W, H) * std::abs(s0.zoom - s1.zoom) / s1.zoom * 0.5;
    int n = int(std::ceil(std::max(pan, zoomMove) * 0.5));
    return n >= 2 ? std::min(n, 10) : 1;
}

// Describes what a frame shows besides the screen picture, so that two frames can be compared
// without drawing them. Blurred frames give nothing, as one instant does not describe them. The
// camera bubble is not part of the state.
std::optional<SceneRenderer::FrameState> SceneRenderer::frameState(double t) const {
    if (cameraBlurSamples(t) > 1) return std::nullopt;
    auto camera = cameraAt(t);
    FrameState s;
    s.focus = camera.focus;
    s.zoom = camera.zoom;
    s.content = recording_.contentRect(t);
    s.pixelsPerPoint = recording_.pixelsPerPoint(t);
    const CursorTrack& track = *cursor_;
    // The same limits as in cursorLayer(): an invisible cursor leaves its fields at their
    // defaults, so its movement does not make two states differ.
    if (track.count() >= 2 && track.opacity(t) > 0.01) {
        if (cursorBlurSamples(t, camera.zoom, shutterAt(t)) > 1) return std::nullopt;
        s.cursor = cursorArtAt(t);
        s.cursorPosition = cursorPoint(t, camera.focus, camera.zoom);
        s.cursorOpacity = track.opacity(t);
        s.cursorPress = track.pressScale(t);
    }
    // Pills are timed in video time, hence pillTime() instead of t.
    s.pill = pills_->placement(pillTime(t));
    if (!hidden_.empty()) {
        const Rect P = pictureRect(camera.focus, camera.zoom, s.content);
        s.hidden = hiddenAt(t, P, s.content, camera.zoom);
    }
    return s;
}

// Returns the output rows, counted from the top, in which two frames can differ. No value means
// the whole frame must be drawn again, while an empty range means nothing changed. screenRows are
// the rows of the video frame that changed.
std::optional<SceneRenderer::Rows> SceneRenderer::changedRows(const FrameState& a, const FrameState& b,
                                                              Rows screenRows) const {
    // A change in any of these moves or rescales the whole picture.
    if (a.focus != b.focus || a.zoom != b.zoom || a.content != b.content || a.pixelsPerPoint != b.pixelsPerPoint)
        return std::nullopt;
    const double H = layout_.canvas.height;
    // Starts inside out, first at H and end at 0, so the first extent added sets both ends.
    Rows rows{int(H), 0};
    bool bounded = true;
    // Widens the range by an extent, turning its upward y into rows from the top. With H = 1080, y
    // from 100 to 200 gives rows 878 to 982, margin included.
    auto add = [&](const Rect& e) {
        if (e.isEmpty()) return;
        if (!std::isfinite(e.minY()) || !std::isfinite(e.maxY())) {
            bounded = false;
            return;
        }
        // Image y runs upwards; two rows more on each side for rounding at the edges.
        rows.first = std::min(rows.first, int(std::max(0.0, std::floor(H - e.maxY()) - 2)));
        rows.end = std::max(rows.end, int(std::min(H, std::ceil(H - e.minY()) + 2)));
    };
    auto cursorExtent = [&](const FrameState& s) {
        if (!s.cursor) return Rect();
        double base = cursorPixelsPerPoint(s.zoom, s.pixelsPerPoint);
        return static_cast<const CursorArt*>(s.cursor)->image(base * s.cursorPress, s.cursorPosition).extent();
    };
    if (a.cursor != b.cursor || a.cursorPosition != b.cursorPosition || a.cursorOpacity != b.cursorOpacity ||
        a.cursorPress != b.cursorPress) {
        // Both places count: the old one has to be cleared and the new one drawn.
        add(cursorExtent(a));
        add(cursorExtent(b));
    }
    if (a.pill != b.pill) {
        // Either side may have no pill, as when one appears or has just faded out.
        for (const auto& pill : {a.pill, b.pill})
            if (pill) add(pills_->image(*pill, layout_.canvas).extent());
    }
    // A hidden region is drawn from all of its picture: any change under it, or of it, redraws it.
    if (a.hidden != b.hidden || !screenRows.isEmpty()) {
        for (const auto& [R, style] : a.hidden) add(R);
        for (const auto& [R, style] : b.hidden) add(R);
    }
    if (!screenRows.isEmpty()) {
        // Screen rows land in the picture scaled by s; the filter reaches 3 source pixels out
        // when enlarging and 3 output pixels when reducing, and one more for rounding.
        const Rect& r = b.content;
        const Rect P = pictureRect(b.focus, b.zoom, r);
        // The reach is in source pixels: at s = 2 it is 3 + 1 = 4, and at s = 0.5 it is 3 * 2 + 1
        // = 7.
        const double s = b.zoom * layout_.scale, reach = 3 * std::max(1.0, 1 / s) + 1;
        // Screen rows count down from the top of the video, so r.minY() is taken off before they
        // are scaled and placed below the picture's top edge.
        const double top = P.maxY() - s * (screenRows.first - reach - r.minY());
        const double bottom = P.maxY() - s * (screenRows.end + reach - r.minY());
        add(Rect{P.minX(), bottom, P.width(), top - bottom}.intersection(P));
    }
    // An extent without finite bounds cannot be given as rows, so the whole frame counts as
    // changed.
    if (!bounded) return std::nullopt;
    if (rows.isEmpty()) return Rows{};
    return rows;
}

// Stacks the frame from the bottom up: backdrop and picture, cursor, camera bubble, pill. Bubble
// and pill are added after the blur, so they stay sharp while the view moves.
Image SceneRenderer::render(const SourceFrame& frame, const SourceFrame* cameraFrame, double t) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    const double shutter = shutterAt(t);
    std::optional<Image> picture;
    if (int n = cameraBlurSamples(t); n > 1) {
        for (int i = 0; i < n; ++i) {
            // The samples span the shutter time, ends included; n is at least 2 here, so the
            // divisor is not 0.
            double ti = t + shutter * (double(i) / (n - 1) - 0.5);
            auto si = cameraAt(ti);
            // The cursor gets a shutter of 0, because each sample already places it at its own
            // time; blurring it again would smear it twice.
            Image sub = cursorLayer(ti, si.focus, si.zoom, 0).composited(scene(frame, si.focus, si.zoom, ti));
            picture = accumulate(picture, sub, 1.0 / n);
        }
    }
    // Taken at t itself, and needed even when the picture was blurred, since the bubble depends on
    // the zoom.
    auto state = cameraAt(t);
    if (!picture)
        picture = cursorLayer(t, state.focus, state.zoom, shutter).composited(scene(frame, state.focus, state.zoom, t));
    Image out = *picture;
    // The bubble is left out when the style hides it, the recording has no camera or no valid
    // camera frame was given.
    if (bubble_ && cameraFrame && cameraFrame->isValid())
        out = bubble_->image(*cameraFrame, state.zoom).composited(out);
    if (auto pill = pills_->image(pillTime(t), {W, H})) out = pill->composited(out);
    return out.cropped({0, 0, W, H});
}

void SceneRenderer::renderInto(const PixelBuffer& dst, const SourceFrame& frame, const SourceFrame* cameraFrame,
                               double t) const {
    images_.render(render(frame, cameraFrame, t), dst, {0, 0});
}

// Layers two shadows in a canvas-sized bitmap, a wide soft one and a tight one near the edge. It
// is static and uses only its arguments, so RenderCache can call it without a renderer.
Image SceneRenderer::makeShadow(const Layout& layout, double radius, double shortSide) {
    int W = int(layout.canvas.width), H = int(layout.canvas.height);
    BitmapContext ctx(W, H);
    if (!ctx.isValid()) return {};
    const Rect& c = layout.content;
    // Drawing coordinates are top-down: "downwards" is +y.
    auto shape = [&](cairo_t* cr) { roundedRectPath(cr, c, radius); };
    // With a short side of 1080 this one is shifted down by 19.44 pixels with a blur of 48.6. The
    // content rectangle is top-down like the drawing, so it needs no flipping.
    ctx.shadowOnly(shape, 0, 0.018 * shortSide, 0.045 * shortSide, Color::rgb(0, 0, 0, 0.42));
    ctx.shadowOnly(shape, 0, 0.003 * shortSide, 0.008 * shortSide, Color::rgb(0, 0, 0, 0.25));
    return Image::bitmap(ctx.finish());
}

}  // namespace travo
