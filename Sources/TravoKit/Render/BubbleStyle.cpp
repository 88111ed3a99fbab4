// SPDX-License-Identifier: GPL-3.0-or-later
#include "BubbleStyle.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "Image/Drawing.h"

namespace travo {

// Sizes, places and composes the camera bubble for one frame. image() asks rect() for the square,
// which in turn uses diameter(), then scales and masks the camera picture into it and lays it
// between a shadow and a rim from decoration(). Those two are cached process-wide by diameter and
// shape, positioned relative to the bubble's corner, so the same drawings serve any position. The
// diameter is rounded to whole pixels, which lets the cache use it as an integer key. Shrinking is
// linear in zoom: factor 1 at zoom 1, 0.89 at 1.5, and 0.78 from 2 upwards.
double BubbleStyle::diameter(double zoom) const {
    double shortSide = std::min(canvas.width, canvas.height);
    double k = (camera.shrinkWhenZoomed && zoom > 1) ? 1 - 0.22 * std::min(zoom - 1, 1.0) : 1;
    return std::round(shortSide * CameraStyle::fraction(camera.size) * k);
}

Rect BubbleStyle::rect(double zoom) const {
    double W = canvas.width, H = canvas.height;
    // The gap to the canvas edges is 4 % of the shorter side, 43.2 pixels at 1080. As y points up,
    // the top corners subtract from H: on 1920 x 1080 with d = 200, topRight starts at (1676.8,
    // 836.8).
    double d = diameter(zoom), g = 0.04 * std::min(W, H);
    switch (corner) {
    case CameraStyle::Corner::topLeft: return {g, H - g - d, d, d};
    case CameraStyle::Corner::topRight: return {W - g - d, H - g - d, d, d};
    case CameraStyle::Corner::bottomRight: return {W - g - d, g, d, d};
    case CameraStyle::Corner::bottomLeft:
    // An unresolved autoCorner is placed like bottomLeft.
    case CameraStyle::Corner::autoCorner: break;
    }
    return {g, g, d, d};
}

namespace {

struct Decoration {
    Image shadow;  // origin at the bubble's bottom-left corner
    // Relative to the same corner as the shadow. Either image stays default-constructed if its
    // bitmap can't be created.
    Image rim;
};

// Shadow and rim depend only on the diameter and the shape: drawn once each.
Decoration decoration(double d, CameraStyle::Shape shape) {
    // Never destroyed: renders on other threads may outlive main() (RenderCache::shared).
    static std::mutex& lock = *new std::mutex;
    static std::map<std::pair<int, int>, Decoration>& cache = *new std::map<std::pair<int, int>, Decoration>;  // guarded by lock
    auto key = std::make_pair(int(d), int(shape));
    {
        // The lock covers just the lookup and the insert, not the drawing. Two threads may draw
        // the same decoration at once; emplace keeps the first, and both results look alike.
        std::lock_guard guard(lock);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
    }
    double rho = shape == CameraStyle::Shape::circle ? 0.5 * d : 0.24 * d;
    Decoration deco;
    {
        // The margin leaves room for the blur: after the downward shift 0.175 d remains below the
        // bubble, nearly four standard deviations. image() crops with the same 0.2 d, so change
        // both together.
        double grow = 0.2 * d;
        int S = int(std::ceil(d + 2 * grow));
        BitmapContext ctx(S, S);
        if (ctx.isValid()) {
            // Black 42 %, moved down by 0.025 d, blurred with a standard deviation of 0.045 d.
            ctx.shadowOnly(
                [&](cairo_t* cr) {
                    roundedRectPath(cr, {grow, grow + 0.025 * d, d, d}, rho);
                },
                0, 0, 2 * 0.045 * d, Color::rgb(0, 0, 0, 0.42));
            // The path is laid out from the top edge, so rounding S up leaves its spare pixels at
            // the bottom. For d = 201, S is 282 and the bubble's bottom is 40.8 above the
            // bitmap's, not 40.2.
            deco.shadow = Image::bitmap(ctx.finish()).translated(-grow, -(S - grow - d));
        }
    }
    {
        int pad = 4;
        int S = int(std::ceil(d)) + 2 * pad;
        BitmapContext ctx(S, S);
        if (ctx.isValid()) {
            cairo_t* cr = ctx.cr();
            // Measured so that the bubble's bottom is exactly pad above the bitmap's bottom edge,
            // whatever d rounds to; the shift by -pad below relies on it.
            roundedRectPath(cr, {double(pad), S - pad - d, d, d}, rho);
            setSource(cr, Color::rgb(1, 1, 1, 0.22));
            // The stroke is centred on the outline, half of it outside. It is 2.1 pixels wide at d
            // = 300 and never thinner than 1.5.
            cairo_set_line_width(cr, std::max(0.007 * d, 1.5));
            cairo_stroke(cr);
            deco.rim = Image::bitmap(ctx.finish()).translated(-pad, -pad);
        }
    }
    std::lock_guard guard(lock);
    // A zoom animation passes through many diameters, so the cache is emptied once it holds more
    // than 64 entries instead of growing without limit.
    if (cache.size() > 64) cache.clear();
    cache.emplace(key, deco);
    return deco;
}

}  // namespace

Image BubbleStyle::image(const SourceFrame& frame, double zoom) const {
    if (!frame.isValid()) return {};
    Rect B = rect(zoom);
    double d = B.width();
    if (d < 1) return {};
    double rho = camera.shape == CameraStyle::Shape::circle ? 0.5 * d : 0.24 * d;
    double fw = frame.width, fh = frame.height;
    Image face = Image::frame(frame).clampedToExtent();
    // Maps x to fw - x, which keeps the flipped picture on 0...fw.
    if (camera.mirror) face = face.transformed({-1, 1, fw, 0});
    // The shorter side fills the bubble and the longer one is cut equally at both ends. A 1280 x
    // 720 frame at d = 180 scales by 0.25 to 320 x 180, losing 70 pixels left and right.
    double s = d / std::min(fw, fh);
    face = face.lanczosScaled(s).translated(B.midX() - fw * s / 2, B.midY() - fh * s / 2);
    face = face.masked({B, rho}).cropped(B);
    Decoration deco = decoration(d, camera.shape);
    Image shadow = deco.shadow.translated(B.minX(), B.minY()).cropped(B.insetBy(-0.2 * d, -0.2 * d));
    Image rim = deco.rim.translated(B.minX(), B.minY()).cropped(B.insetBy(-4, -4));
    // Stacked from the bottom: shadow, face, rim.
    return rim.composited(face.composited(shadow));
}

}  // namespace travo
