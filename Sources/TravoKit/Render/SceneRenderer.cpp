// SPDX-License-Identifier: GPL-3.0-or-later
#include "SceneRenderer.h"

#include <algorithm>
#include <cmath>

#include "Image/Drawing.h"

namespace travo {

namespace {

// What is drawn sits on a fine grid: positions on 1/256 of a pixel, zooms on 2^-20 (a shift of
// under 1/1000 pixel across a 4K canvas), far below anything visible. A resting cursor or camera
// whose smoothed path still creeps by millionths of a pixel then draws the very same frame again,
// which an export can reuse instead of rendering.
constexpr double kPositionSteps = 256;
constexpr double kZoomSteps = 1 << 20;
double onGrid(double v, double steps) { return std::round(v * steps) / steps; }

}  // namespace

SceneRenderer::SceneRenderer(RenderCache& cache, const Recording& recording, const Style& style, Size canvas,
                             Quality quality, double fps, std::optional<ZoomPlan> zooms, Options options)
    : images_(cache.imageRenderer()), recording_(recording), style_(style), quality_(quality), fps_(fps > 0 ? fps : 60),
      shutterRate_(options.shutterFrameRate > 0 ? options.shutterFrameRate : fps_),
      pointerBlur_(options.pointerMotionBlur) {
    double shortSide = std::min(canvas.width, canvas.height);
    layout_ = Layout(canvas, recording.contentRect(0), style.padding);
    cursor_ = cache.cursorTrack(recording, style.cursorSmoothing, style.clickEffect);
    // A missing or corrupt zooms.json silently means the automatic plan.
    ZoomPlan plan = zooms ? *zooms : ZoomPlan::effective(recording, style);
    camera_ = cache.cameraPath(recording, style.cursorSmoothing, style.clickEffect, layout_, plan);
    const RecordingMeta& meta = recording.meta;
    if (meta.kind == CaptureKind::window && meta.cornerRadius)
        cornerRadius_ = (*meta.cornerRadius + 0.5) * recording.pixelsPerPoint(0) * layout_.scale;
    else
        cornerRadius_ = 0.012 * shortSide;
    background_ = cache.background(style.background, canvas);
    shadow_ = cache.shadow(layout_, cornerRadius_, shortSide);
    // An export at rest copies the backdrop, already converted, around the picture.
    backdrop_ = cache.backdrop(style.background, layout_, cornerRadius_, shortSide);
    if (options.backdropCanvas && options.backdropCanvas->width > canvas.width && canvas.width > 0 &&
        canvas.height > 0) {
        // The same look at the bigger canvas, scaled down with Lanczos, as a scaled-down video
        // shows it (the grain averaged, the shadow's edges as soft).
        const Size big = *options.backdropCanvas;
        const double k = big.width / canvas.width;
        const Layout bigLayout(big, recording.contentRect(0), style.padding);
        Image bigBackdrop = cache.backdrop(style.background, bigLayout, cornerRadius_ * k, std::min(big.width, big.height));
        const Rect canvasRect{0, 0, canvas.width, canvas.height};
        auto flat = images_.rasterize(bigBackdrop.clampedToExtent().lanczosScaled(1 / k), canvasRect);
        if (!flat->isEmpty()) backdrop_ = Image::bitmap(flat).cropped(canvasRect);
    }
    cursorArt_ = cache.cursorArt(recording);
    fallbackCursor_ = cache.fallbackCursor();
    timeMap_ = TimeMap(options.edits, meta.duration);
    pills_ = cache.pillTrack(recording, style.showShortcuts, options.hotkeyLabel, 0.072 * shortSide, options.keyNames,
                             timeMap_);
    if (meta.hasCamera.value_or(false) && style.camera.visible) {
        BubbleStyle b;
        b.camera = style.camera;
        b.canvas = canvas;
        b.corner = style.camera.corner;
        if (b.corner == CameraStyle::Corner::autoCorner) {
            auto stored = meta.cameraCorner.value_or(CameraStyle::Corner::autoCorner);
            b.corner = stored == CameraStyle::Corner::autoCorner ? CameraStyle::Corner::bottomLeft : stored;
        }
        bubble_ = b;
    }
}

Point SceneRenderer::toOutput(Point p, Point f, double z) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    return {W / 2 + z * (p.x - f.x), H - (H / 2 + z * (p.y - f.y))};
}

CameraPath::State SceneRenderer::cameraAt(double t) const {
    CameraPath::State s = camera_->state(t);
    s.focus = {onGrid(s.focus.x, kPositionSteps), onGrid(s.focus.y, kPositionSteps)};
    s.zoom = onGrid(s.zoom, kZoomSteps);
    return s;
}

Point SceneRenderer::cursorPoint(double t, Point f, double z) const {
    Point p = toOutput(layout_.canvasPoint(cursor_->position(t)), f, z);
    return {onGrid(p.x, kPositionSteps), onGrid(p.y, kPositionSteps)};
}

Rect SceneRenderer::pictureRect(Point f, double z, const Rect& r) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    double a = z * layout_.scale;
    double cx = layout_.content.minX(), cy = layout_.content.minY();
    double x0 = W / 2 + z * (cx - f.x);
    double y0 = H - (H / 2 + z * (cy - f.y)) - a * r.height();
    return {x0, y0, a * r.width(), a * r.height()};
}

Image SceneRenderer::scene(const SourceFrame& frame, Point f, double z, double t) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    Rect r = recording_.contentRect(t);
    double videoH = recording_.meta.videoSize.height;
    Rect crop{r.minX(), videoH - r.maxY(), r.width(), r.height()};
    Image picture = Image::frame(frame).cropped(crop).translated(-crop.minX(), -crop.minY());

    double a = z * layout_.scale;
    Rect P = pictureRect(f, z, r);
    double x0 = P.minX(), y0 = P.minY();
    // A preview is looked at, not kept: the cheaper filter leaves it time to keep up.
    picture = picture.clampedToExtent();
    picture = (quality_ == Quality::preview ? picture.tentScaled(a) : picture.lanczosScaled(a)).translated(x0, y0);
    picture = picture.masked({P, z * cornerRadius_}).cropped(P);

    // When the canvas shows only the inside of the picture, nothing else is drawn.
    Rect visible{f.x - W / (2 * z), f.y - H / (2 * z), W / z, H / z};
    Rect grown = layout_.content.insetBy(-0.5, -0.5);
    if (grown.minX() <= visible.minX() && grown.minY() <= visible.minY() && grown.maxX() >= visible.maxX() &&
        grown.maxY() >= visible.maxY())
        return picture;

    AxisTransform camera{z, z, W / 2 - f.x * z, H / 2 - z * (H - f.y)};
    return picture.composited(backdrop_.transformed(camera));
}

const CursorArt* SceneRenderer::cursorArtAt(double t) const {
    const CursorArt* art = fallbackCursor_.get();
    if (const std::string* id = cursor_->shape(t)) {
        auto it = cursorArt_->find(*id);
        if (it != cursorArt_->end()) art = it->second.get();
    }
    return art;
}

int SceneRenderer::cursorBlurSamples(double t, double z, double s) const {
    if (!(s > 0 && quality_ == Quality::exportQuality && style_.motionBlur && pointerBlur_)) return 1;
    const CursorTrack& track = *cursor_;
    Point a = layout_.canvasPoint(track.position(t - s / 2));
    Point b = layout_.canvasPoint(track.position(t + s / 2));
    double d = std::hypot(a.x - b.x, a.y - b.y) * z;
    return std::clamp(int(std::ceil(d / 3)), 1, 8);
}

double SceneRenderer::cursorPixelsPerPoint(double zoom, double pixelsPerPoint) const {
    return zoom * pixelsPerPoint * layout_.scale * style_.cursorScale;
}

Image SceneRenderer::cursorLayer(double t, Point f, double z, double s) const {
    const CursorTrack& track = *cursor_;
    if (track.count() < 2) return {};
    double alpha = track.opacity(t);
    if (alpha <= 0.01) return {};
    const CursorArt* art = cursorArtAt(t);
    double base = cursorPixelsPerPoint(z, recording_.pixelsPerPoint(t));
    const int m = cursorBlurSamples(t, z, s);
    std::optional<Image> sum;
    for (int k = 0; k < m; ++k) {
        double tk = m == 1 ? t : t + s * (double(k) / (m - 1) - 0.5);
        Point p = cursorPoint(tk, f, z);
        double press = track.pressScale(tk);
        Image img = art->image(base * press, p);
        sum = accumulate(sum, img, alpha / m);
    }
    return sum ? *sum : Image();
}

Image SceneRenderer::accumulate(const std::optional<Image>& previous, const Image& image, double weight) {
    Image weighted = std::abs(weight - 1) < 0.000001 ? image : image.alphaMultiplied(weight);
    if (!previous) return weighted;
    return previous->added(weighted);
}

int SceneRenderer::cameraBlurSamples(double t) const {
    if (!(quality_ == Quality::exportQuality && style_.motionBlur)) return 1;
    double W = layout_.canvas.width, H = layout_.canvas.height;
    const double shutter = shutterAt(t);
    auto s0 = camera_->state(t - shutter / 2), s1 = camera_->state(t + shutter / 2);
    double pan = std::hypot(s0.focus.x - s1.focus.x, s0.focus.y - s1.focus.y) * s1.zoom;
    double zoomMove = std::hypot(W, H) * std::abs(s0.zoom - s1.zoom) / s1.zoom * 0.5;
    int n = int(std::ceil(std::max(pan, zoomMove) * 0.5));
    return n >= 2 ? std::min(n, 10) : 1;
}

std::optional<SceneRenderer::FrameState> SceneRenderer::frameState(double t) const {
    if (cameraBlurSamples(t) > 1) return std::nullopt;
    auto camera = cameraAt(t);
    FrameState s;
    s.focus = camera.focus;
    s.zoom = camera.zoom;
    s.content = recording_.contentRect(t);
    s.pixelsPerPoint = recording_.pixelsPerPoint(t);
    const CursorTrack& track = *cursor_;
    if (track.count() >= 2 && track.opacity(t) > 0.01) {
        if (cursorBlurSamples(t, camera.zoom, shutterAt(t)) > 1) return std::nullopt;
        s.cursor = cursorArtAt(t);
        s.cursorPosition = cursorPoint(t, camera.focus, camera.zoom);
        s.cursorOpacity = track.opacity(t);
        s.cursorPress = track.pressScale(t);
    }
    s.pill = pills_->placement(pillTime(t));
    return s;
}

std::optional<SceneRenderer::Rows> SceneRenderer::changedRows(const FrameState& a, const FrameState& b,
                                                              Rows screenRows) const {
    if (a.focus != b.focus || a.zoom != b.zoom || a.content != b.content || a.pixelsPerPoint != b.pixelsPerPoint)
        return std::nullopt;
    const double H = layout_.canvas.height;
    Rows rows{int(H), 0};
    bool bounded = true;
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
        add(cursorExtent(a));
        add(cursorExtent(b));
    }
    if (a.pill != b.pill) {
        for (const auto& pill : {a.pill, b.pill})
            if (pill) add(pills_->image(*pill, layout_.canvas).extent());
    }
    if (!screenRows.isEmpty()) {
        // Screen rows land in the picture scaled by s; the filter reaches 3 source pixels out
        // when enlarging and 3 output pixels when reducing, and one more for rounding.
        const Rect& r = b.content;
        const Rect P = pictureRect(b.focus, b.zoom, r);
        const double s = b.zoom * layout_.scale, reach = 3 * std::max(1.0, 1 / s) + 1;
        const double top = P.maxY() - s * (screenRows.first - reach - r.minY());
        const double bottom = P.maxY() - s * (screenRows.end + reach - r.minY());
        add(Rect{P.minX(), bottom, P.width(), top - bottom}.intersection(P));
    }
    if (!bounded) return std::nullopt;
    if (rows.isEmpty()) return Rows{};
    return rows;
}

Image SceneRenderer::render(const SourceFrame& frame, const SourceFrame* cameraFrame, double t) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    const double shutter = shutterAt(t);
    std::optional<Image> picture;
    if (int n = cameraBlurSamples(t); n > 1) {
        for (int i = 0; i < n; ++i) {
            double ti = t + shutter * (double(i) / (n - 1) - 0.5);
            auto si = cameraAt(ti);
            Image sub = cursorLayer(ti, si.focus, si.zoom, 0).composited(scene(frame, si.focus, si.zoom, ti));
            picture = accumulate(picture, sub, 1.0 / n);
        }
    }
    auto state = cameraAt(t);
    if (!picture)
        picture = cursorLayer(t, state.focus, state.zoom, shutter).composited(scene(frame, state.focus, state.zoom, t));
    Image out = *picture;
    if (bubble_ && cameraFrame && cameraFrame->isValid()) out = bubble_->image(*cameraFrame, state.zoom).composited(out);
    if (auto pill = pills_->image(pillTime(t), {W, H})) out = pill->composited(out);
    return out.cropped({0, 0, W, H});
}

void SceneRenderer::renderInto(const PixelBuffer& dst, const SourceFrame& frame, const SourceFrame* cameraFrame,
                               double t) const {
    images_.render(render(frame, cameraFrame, t), dst, {0, 0});
}

Image SceneRenderer::makeShadow(const Layout& layout, double radius, double shortSide) {
    int W = int(layout.canvas.width), H = int(layout.canvas.height);
    BitmapContext ctx(W, H);
    if (!ctx.isValid()) return {};
    const Rect& c = layout.content;
    // Drawing coordinates are top-down: "downwards" is +y.
    auto shape = [&](cairo_t* cr) { roundedRectPath(cr, c, radius); };
    ctx.shadowOnly(shape, 0, 0.018 * shortSide, 0.045 * shortSide, Color::rgb(0, 0, 0, 0.42));
    ctx.shadowOnly(shape, 0, 0.003 * shortSide, 0.008 * shortSide, Color::rgb(0, 0, 0, 0.25));
    return Image::bitmap(ctx.finish());
}

}  // namespace travo
