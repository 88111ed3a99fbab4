// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bitmap drawing for what is drawn once and cached: cairo for fills, gradients, rounded
// rectangles and strokes; pango for one line of text; our own Gaussian for shadows. Picture
// files are read and written in ImageFiles.h.
//
// Drawing coordinates are cairo's: origin at the top-left of the bitmap, y downwards. Callers
// that think in image coordinates (origin bottom-left) convert with y' = height − y.
//
// Thread-safety: a BitmapContext belongs to the thread that draws with it; the free functions
// may run on any thread at the same time.

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Base/Error.h"
#include "Base/Geometry.h"
#include "Bitmap.h"
#include "Image.h"

namespace travo {

// A cairo context drawing straight into a new premultiplied BGRA bitmap.
class BitmapContext {
public:
    BitmapContext(int width, int height);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    bool isValid() const { return cr_ != nullptr; }
    cairo_t* cr() const { return cr_; }
    int width() const { return bitmap_->width; }
    int height() const { return bitmap_->height; }

    // Fills the current path of `path` with `fill`, first painting its shadow: the shape's
    // coverage blurred by a Gaussian (standard deviation blur / 2), moved by (dx, dy) in drawing
    // coordinates and tinted with `shadowColor`.
    void fillWithShadow(const std::function<void(cairo_t*)>& path, Color fill, double dx, double dy, double blur,
                        Color shadowColor);
    // Paints only the shadow of the shape, as above.
    void shadowOnly(const std::function<void(cairo_t*)>& path, double dx, double dy, double blur, Color shadowColor);

    // Ends drawing and hands over the bitmap (its `opaque` flag computed).
    std::shared_ptr<Bitmap> finish();

private:
    std::shared_ptr<Bitmap> bitmap_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

void setSource(cairo_t* cr, Color c);
// A rounded rectangle path in drawing coordinates.
void roundedRectPath(cairo_t* cr, const Rect& r, double radius);

// Blurs an 8-bit coverage plane in place with a Gaussian of standard deviation `sigma` (three
// box passes per axis, which stay within a few percent of the true curve).
void gaussianBlur(uint8_t* plane, int width, int height, int stride, double sigma);

// One line of text in Inter at SemiBold weight, `sizePixels` high (the em size).
struct TextMetrics {
    double width = 0;  // typographic (logical) advance width
    Rect ink;          // tight bounds of the drawn glyphs, relative to the layout's top-left
};
TextMetrics measureText(const std::string& text, double sizePixels);
// Draws the text with the layout's top-left corner at (x, y), in the current source colour.
void drawText(cairo_t* cr, const std::string& text, double sizePixels, double x, double y);

}  // namespace travo
