// SPDX-License-Identifier: GPL-3.0-or-later
#include "CursorArt.h"

#include <algorithm>
#include <cmath>

#include "Image/Drawing.h"

namespace travo {

namespace {

// Builds a cursor's shadowed bitmaps once and later picks and scales one per draw. The constructor
// starts at the source's own resolution and halves it for each further level, drawing a blurred
// shadow and then the cursor; image() relies on the ascending sort done at the end. arrow() draws
// a shape and sends it through the same constructor. surfaceOf() wraps a bitmap's pixels without
// copying them, so the bitmap must outlive any drawing through the surface.
cairo_surface_t* surfaceOf(const Bitmap& b) {
    return cairo_image_surface_create_for_data(const_cast<uint8_t*>(b.pixels.data()), CAIRO_FORMAT_ARGB32, b.width,
                                               b.height, int(b.stride));
}

}  // namespace

CursorArt::CursorArt(const Bitmap& image, Size pointSize, Point hotSpot) {
    if (image.isEmpty()) return;
    double pw = pointSize.width, ph = pointSize.height;
    // Pixels per point, taken from the width; the floor of 1 avoids dividing by zero. A 32-pixel
    // image 16 points wide starts at 2 and gets levels 2 and 1, as 0.5 ends the loop.
    double f = image.width / std::max(pw, 1.0);
    cairo_surface_t* source = surfaceOf(image);
    while (f >= 0.9) {
        double g = 4 * f;
        int W = int(std::ceil(pw * f + 2 * g)), H = int(std::ceil(ph * f + 2 * g));
        BitmapContext ctx(W, H);
        if (!ctx.isValid()) break;
        // The cursor's top sits g below the top edge so that the hot spot formula below is exact
        // even when the size was rounded up.
        auto drawCursor = [&](cairo_t* cr, double dy) {
            // Save and restore keep this translation and scale from leaking into later drawing on
            // the same context.
            cairo_save(cr);
            cairo_translate(cr, g, g + dy);
            // Each axis has its own factor, so the picture fills pointSize even when its
            // proportions differ.
            cairo_scale(cr, pw * f / image.width, ph * f / image.height);
            cairo_set_source_surface(cr, source, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
            cairo_paint(cr);
            cairo_restore(cr);
        };
        // Drop shadow: the cursor's own coverage, one point down, blurred 2.5 points, black 40 %.
        {
            Bitmap alpha(W, H);
            cairo_surface_t* s = surfaceOf(alpha);
            cairo_t* cr = cairo_create(s);
            drawCursor(cr, f);
            cairo_destroy(cr);
            // Pending drawing must reach the bitmap's memory before the loop below reads it.
            cairo_surface_flush(s);
            cairo_surface_destroy(s);
            // Only coverage is blurred, one byte per pixel, since the shadow has a single colour.
            std::vector<uint8_t> plane(size_t(W) * H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) plane[size_t(y) * W + x] = alpha.at(x, y)[3];
            gaussianBlur(plane.data(), W, H, W, 2.5 * f / 2);
            Bitmap shadow(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) shadow.row(y)[4 * x + 3] = uint8_t(plane[size_t(y) * W + x] * 0.4 + 0.5);
            cairo_surface_t* ss = surfaceOf(shadow);
            cairo_set_source_surface(ctx.cr(), ss, 0, 0);
            cairo_paint(ctx.cr());
            cairo_surface_destroy(ss);
        }
        drawCursor(ctx.cr(), 0);
        Level level;
        level.image = ctx.finish();
        level.pixelsPerPoint = f;
        // Converts from top-left points to bottom-left pixels. The arrow at f = 8 has g = 32 and H
        // = 264, so its hot spot (1.5, 1.5) lands at (44, 220).
        level.hotSpot = {g + hotSpot.x * f, H - g - hotSpot.y * f};
        levels_.push_back(std::move(level));
        f /= 2;
    }
    cairo_surface_destroy(source);
    // The loop adds the finest level first, while image() searches from the coarsest.
    std::stable_sort(levels_.begin(), levels_.end(),
                     [](const Level& a, const Level& b) { return a.pixelsPerPoint < b.pixelsPerPoint; });
}

std::shared_ptr<const CursorArt> CursorArt::arrow() {
    BitmapContext ctx(136, 200);
    // An empty bitmap yields art without levels, so callers still get a valid object whose image()
    // is empty.
    if (!ctx.isValid()) return std::make_shared<CursorArt>(Bitmap(), Size{17, 25}, Point{1.5, 1.5});
    cairo_t* cr = ctx.cr();
    // Eight pixels per point on the 17 x 25 point arrow fill the 136 x 200 bitmap, so the
    // coordinates below are in points. The first one is the tip and equals the hot spot passed at
    // the end.
    cairo_scale(cr, 8, 8);
    const double pts[][2] = {{1.5, 1.5},   {1.5, 18.5}, {5.6, 14.6}, {8.4, 21.2},
                             {11.2, 20.0}, {8.4, 13.5}, {14.0, 13.5}};
    cairo_move_to(cr, pts[0][0], pts[0][1]);
    for (int i = 1; i < 7; ++i) cairo_line_to(cr, pts[i][0], pts[i][1]);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // The path is kept for the white outline, which is stroked afterwards so that it covers the
    // edge of the black fill.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    auto bitmap = ctx.finish();
    return std::make_shared<CursorArt>(*bitmap, Size{17, 25}, Point{1.5, 1.5});
}

Image CursorArt::image(double pixelsPerPoint, Point p) const {
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    if (levels_.empty() || !(pixelsPerPoint > 0)) return {};
    // Starts from the finest level, which stays chosen when none is fine enough and is then
    // enlarged.
    const Level* chosen = &levels_.back();
    for (const Level& l : levels_)
        if (l.pixelsPerPoint >= pixelsPerPoint) {
            chosen = &l;
            break;
        }
    // For the arrow at 3 pixels per point, level 4 is chosen and s is 0.75. Subtracting the scaled
    // hot spot from p puts the hot spot exactly on p.
    double s = pixelsPerPoint / chosen->pixelsPerPoint;
    return Image::bitmap(chosen->image).transformed({s, s, p.x - chosen->hotSpot.x * s, p.y - chosen->hotSpot.y * s});
}

}  // namespace travo
