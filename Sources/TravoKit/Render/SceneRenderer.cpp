#include "SceneRenderer.h"

#include <algorithm>
#include <cmath>

#include "Image/Drawing.h"

namespace travo {

SceneRenderer::SceneRenderer(RenderCache& cache, const Recording& recording, const Style& style, Size canvas,
                             Quality quality, double fps, std::optional<ZoomPlan> zooms, Options options)
    : images_(cache.imageRenderer()), recording_(recording), style_(style), quality_(quality), fps_(fps > 0 ? fps : 60) {
    double W = canvas.width, H = canvas.height, shortSide = std::min(W, H);
    layout_ = Layout(canvas, recording.contentRect(0), style.padding);
    cursor_ = cache.cursorTrack(recording, style.cursorSmoothing, style.clickEffect);
    // A missing or corrupt zooms.json silently means the automatic plan.
    ZoomPlan plan = zooms ? *zooms : ZoomPlan::effective(recording, style);
    camera_ = CameraPath(recording, *cursor_, layout_, plan);
    const RecordingMeta& meta = recording.meta;
    if (meta.kind == CaptureKind::window && meta.cornerRadius)
        cornerRadius_ = (*meta.cornerRadius + 0.5) * recording.pixelsPerPoint(0) * layout_.scale;
    else
        cornerRadius_ = 0.012 * shortSide;
    background_ = cache.background(style.background, canvas);
    shadow_ = cache.shadow(layout_, cornerRadius_, shortSide);
    // Filtering is linear, so one layer drawn at any camera state gives what the two would; an
    // export at rest copies it, already converted, around the picture.
    Image below = shadow_.composited(background_);
    Rect canvasRect{0, 0, W, H};
    auto flat = images_.rasterize(below, canvasRect);
    backdrop_ = flat->isEmpty() ? below : Image::bitmap(flat).cropped(canvasRect);
    cursorArt_ = cache.cursorArt(recording);
    fallbackCursor_ = cache.fallbackCursor();
    std::set<std::string> ignore{options.hotkeyLabel};
    pills_ = std::make_unique<PillTrack>(style.showShortcuts ? recording.events.keys : std::vector<EventLog::Key>{},
                                         meta.duration - 0.5, ignore, 0.072 * shortSide);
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

Image SceneRenderer::scene(const SourceFrame& frame, Point f, double z, double t) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    Rect r = recording_.contentRect(t);
    double videoH = recording_.meta.videoSize.height;
    Rect crop{r.minX(), videoH - r.maxY(), r.width(), r.height()};
    Image picture = Image::frame(frame).cropped(crop).translated(-crop.minX(), -crop.minY());

    double a = z * layout_.scale;
    double cx = layout_.content.minX(), cy = layout_.content.minY();
    double x0 = W / 2 + z * (cx - f.x);
    double y0 = H - (H / 2 + z * (cy - f.y)) - a * r.height();
    Rect P{x0, y0, a * r.width(), a * r.height()};
    picture = picture.clampedToExtent().lanczosScaled(a).translated(x0, y0);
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

Image SceneRenderer::cursorLayer(double t, Point f, double z, double s) const {
    const CursorTrack& track = *cursor_;
    if (track.count() < 2) return {};
    double alpha = track.opacity(t);
    if (alpha <= 0.01) return {};
    const CursorArt* art = fallbackCursor_.get();
    if (const std::string* id = track.shape(t)) {
        auto it = cursorArt_->find(*id);
        if (it != cursorArt_->end()) art = it->second.get();
    }
    double base = z * recording_.pixelsPerPoint(t) * layout_.scale * style_.cursorScale;
    int m = 1;
    if (s > 0 && quality_ == Quality::exportQuality && style_.motionBlur) {
        Point a = layout_.canvasPoint(track.position(t - s / 2));
        Point b = layout_.canvasPoint(track.position(t + s / 2));
        double d = std::hypot(a.x - b.x, a.y - b.y) * z;
        m = std::clamp(int(std::ceil(d / 3)), 1, 8);
    }
    std::optional<Image> sum;
    for (int k = 0; k < m; ++k) {
        double tk = m == 1 ? t : t + s * (double(k) / (m - 1) - 0.5);
        Point p = toOutput(layout_.canvasPoint(track.position(tk)), f, z);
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

Image SceneRenderer::render(const SourceFrame& frame, const SourceFrame* cameraFrame, double t) const {
    double W = layout_.canvas.width, H = layout_.canvas.height;
    double shutter = 0.35 / fps_;
    std::optional<Image> picture;
    if (quality_ == Quality::exportQuality && style_.motionBlur) {
        auto s0 = camera_.state(t - shutter / 2), s1 = camera_.state(t + shutter / 2);
        double pan = std::hypot(s0.focus.x - s1.focus.x, s0.focus.y - s1.focus.y) * s1.zoom;
        double zoomMove = std::hypot(W, H) * std::abs(s0.zoom - s1.zoom) / s1.zoom * 0.5;
        int n = int(std::ceil(std::max(pan, zoomMove) * 0.5));
        if (n >= 2) {
            n = std::min(n, 10);
            for (int i = 0; i < n; ++i) {
                double ti = t + shutter * (double(i) / (n - 1) - 0.5);
                auto si = camera_.state(ti);
                Image sub = cursorLayer(ti, si.focus, si.zoom, 0).composited(scene(frame, si.focus, si.zoom, ti));
                picture = accumulate(picture, sub, 1.0 / n);
            }
        }
    }
    auto state = camera_.state(t);
    if (!picture)
        picture = cursorLayer(t, state.focus, state.zoom, shutter).composited(scene(frame, state.focus, state.zoom, t));
    Image out = *picture;
    if (bubble_ && cameraFrame && cameraFrame->isValid()) out = bubble_->image(*cameraFrame, state.zoom).composited(out);
    if (auto pill = pills_->image(t, {W, H})) out = pill->composited(out);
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
