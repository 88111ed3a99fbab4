// SPDX-License-Identifier: GPL-3.0-or-later
#include "Drawing.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace travo {

// Draws shapes, shadows and text into memory bitmaps through cairo and pango. A context allocates
// the bitmap and lets cairo write straight into its pixels; callers draw through cr() or the
// shadow methods, and finish() releases cairo and returns the bitmap. A shadow goes through a
// separate coverage mask: the path is filled into it, gaussianBlur softens it, and the colour is
// painted through it. If setup stops early, cr_ stays null, the shadow methods do nothing and
// finish() still returns the bitmap.
BitmapContext::BitmapContext(int width, int height) {
    bitmap_ = std::make_shared<Bitmap>(std::max(width, 0), std::max(height, 0));
    if (bitmap_->isEmpty()) return;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    // Cairo writes rows at its own stride into memory sized by Bitmap, so the two must agree.
    // Otherwise the context stays invalid and the bitmap blank.
    if (stride != int(bitmap_->stride)) return;
    surface_ = cairo_image_surface_create_for_data(bitmap_->pixels.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return;
    }
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cr_ = nullptr;
    }
}

// This body runs before bitmap_ is released, so cairo lets go of the pixels while they still
// exist. After finish() both pointers are null and nothing is left to free.
BitmapContext::~BitmapContext() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// Color holds premultiplied components, while cairo expects plain ones and multiplies by alpha
// itself, hence the division: r 0.25 at a 0.5 is passed as 0.5. Zero alpha is handled apart to
// avoid dividing by zero.
void setSource(cairo_t* cr, Color c) {
    if (c.a <= 0) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        return;
    }
    cairo_set_source_rgba(cr, c.r / c.a, c.g / c.a, c.b / c.a, c.a);
}

void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    // At most half the shorter side, so that opposite corners never overlap: a 100 x 40 rectangle
    // with radius 30 gets 20, a pill.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    // Without a fresh sub-path, cairo would draw a line from the caller's current point to the
    // first arc.
    cairo_new_sub_path(cr);
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    // With y downwards, angle -90° points up, so the arcs run clockwise from the top-right corner.
    // Cairo joins each arc to the next with a straight line, which makes the sides.
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

namespace {

// One box-blur pass of radius r along a line of n samples, edges extended with zero.
void boxLine(const float* in, float* out, int n, int r) {
    float scale = 1.f / float(2 * r + 1);
    double acc = 0;
    // The running sum starts with the window around sample 0 and then gains one sample and loses
    // one per step, so the cost does not depend on r. For 3, 6, 9 and r = 1 the sums are 9, 18, 15
    // and the output 3, 6, 5.
    for (int i = -r; i <= r; ++i) acc += (i >= 0 && i < n) ? in[i] : 0;
    for (int i = 0; i < n; ++i) {
        out[i] = float(acc) * scale;
        int add = i + r + 1, sub = i - r;
        if (add < n) acc += in[add];
        if (sub >= 0) acc -= in[sub];
    }
}

// Box radii whose three passes approximate a Gaussian of the given sigma.
void boxRadii(double sigma, int radii[3]) {
    // The width a box would need if three equal passes gave the wanted variance. Widths must be
    // odd to have a centre, so the passes mix the odd widths below and above. For sigma 2 the
    // ideal is 4.12, giving widths 3 and 5.
    double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) lower--;
    int upper = lower + 2;
    // The number of passes that take the narrower box. For sigma 2 it is 1.5, rounded to 2, so the
    // widths are 3, 3, 5 and the radii 1, 1, 2.
    double m = (12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4);
    int mm = int(std::lround(m));
    for (int i = 0; i < 3; ++i) radii[i] = std::max(0, ((i < mm ? lower : upper) - 1) / 2);
}

// boxLine down `count` neighbouring columns at once (column j of row i at in[i * count + j]), with
// the same sums in the same order per column, so each column comes out as boxLine would make it.
void boxColumns(const float* in, float* out, int n, int count, int r, double* acc) {
    float scale = 1.f / float(2 * r + 1);
    // acc is the caller's scratch space with room for at least `count` sums, one per column.
    std::fill(acc, acc + count, 0.0);
    for (int i = -r; i <= r; ++i)
        for (int j = 0; j < count; ++j) acc[j] += (i >= 0 && i < n) ? in[size_t(i) * count + j] : 0;
    for (int i = 0; i < n; ++i) {
        float* o = out + size_t(i) * count;
        for (int j = 0; j < count; ++j) o[j] = float(acc[j]) * scale;
        int add = i + r + 1, sub = i - r;
        if (add < n) {
            const float* a = in + size_t(add) * count;
            for (int j = 0; j < count; ++j) acc[j] += a[j];
        }
        if (sub >= 0) {
            const float* b = in + size_t(sub) * count;
            for (int j = 0; j < count; ++j) acc[j] -= b[j];
        }
    }
}

}  // namespace

void gaussianBlur(uint8_t* plane, int width, int height, int stride, double sigma) {
    if (sigma < 0.3 || width <= 0 || height <= 0) return;
    int radii[3];
    boxRadii(sigma, radii);
    // The passes work on floats so that rounding to 8 bits happens just once, at the end.
    std::vector<float> data(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) data[size_t(y) * width + x] = plane[size_t(y) * stride + x];
    // A line equal to the one before blurs to the same values, and a blank one to a blank one:
    // only the others are worked on. A shadow's mask is mostly blank rows and rows equal to the
    // one before, and after the rows are blurred, mostly columns equal to the one before.
    std::vector<float> a(std::max(width, height)), b(std::max(width, height));
    auto before = std::vector<float>(size_t(width)), blurred = before;
    bool haveBefore = false;
    for (int y = 0; y < height; ++y) {
        float* row = &data[size_t(y) * width];
        // A blank row leaves `before` alone, so a later row can still match the last one that was
        // blurred.
        if (std::all_of(row, row + width, [](float v) { return v == 0; })) continue;
        if (haveBefore && std::equal(row, row + width, before.begin())) {
            std::copy(blurred.begin(), blurred.end(), row);
            continue;
        }
        // `before` keeps the row as it was and `blurred` its result. The comparison needs the
        // unblurred values, because the row in `data` is overwritten.
        std::copy(row, row + width, before.begin());
        std::copy(row, row + width, a.begin());
        for (int pass = 0; pass < 3; ++pass) {
            boxLine(a.data(), b.data(), width, radii[pass]);
            // Swapping after each pass makes the output the next input, so the final result is in
            // `a`.
            std::swap(a, b);
        }
        std::copy(a.begin(), a.begin() + width, row);
        std::copy(a.begin(), a.begin() + width, blurred.begin());
        haveBefore = true;
    }
    // Columns: the ones to work on, gathered in blocks that sit next to each other in memory.
    auto column = [&](int x, int y) -> float& { return data[size_t(y) * width + x]; };
    std::vector<uint8_t> blank(size_t(width), 1), same(size_t(width), 1);
    // Column 0 has no left neighbour to copy from.
    same[0] = 0;
    for (int y = 0; y < height; ++y) {
        const float* row = &data[size_t(y) * width];
        for (int x = 0; x < width; ++x) blank[x] &= row[x] == 0;
        for (int x = 1; x < width; ++x) same[x] &= row[x] == row[x - 1];
    }
    std::vector<int> work, copies;  // columns to blur; columns that take the one before's result
    // A blank column that differs from its neighbour goes on neither list, since its zeros are
    // already the result. `same` is tested first, so a run of blank columns just copies zeros.
    for (int x = 0; x < width; ++x) {
        if (same[x]) copies.push_back(x);
        else if (!blank[x]) work.push_back(x);
    }
    constexpr int kBlock = 32;
    std::vector<float> ca(size_t(height) * kBlock), cb(size_t(height) * kBlock);
    double acc[kBlock];
    // 70 columns are done as blocks of 32, 32 and 6. Within a block the samples are packed `count`
    // apart, not kBlock apart, as boxColumns expects.
    for (size_t first = 0; first < work.size(); first += kBlock) {
        int count = int(std::min(work.size() - first, size_t(kBlock)));
        const int* xs = &work[first];
        for (int y = 0; y < height; ++y)
            for (int j = 0; j < count; ++j) ca[size_t(y) * count + j] = column(xs[j], y);
        for (int pass = 0; pass < 3; ++pass) {
            boxColumns(ca.data(), cb.data(), height, count, radii[pass], acc);
            std::swap(ca, cb);
        }
        for (int y = 0; y < height; ++y)
            for (int j = 0; j < count; ++j) column(xs[j], y) = ca[size_t(y) * count + j];
    }
    // In increasing order, so a run of equal columns copies down from its first, blurred one.
    for (int x : copies)
        for (int y = 0; y < height; ++y) column(x, y) = column(x - 1, y);
    // Adding 0.5 before the cut to an integer rounds to the nearest value: 127.6 becomes 128.1 and
    // is stored as 128.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane[size_t(y) * stride + x] = uint8_t(std::clamp(data[size_t(y) * width + x] + 0.5f, 0.f, 255.f));
}

void BitmapContext::shadowOnly(const std::function<void(cairo_t*)>& path, double dx, double dy, double blur,
                               Color shadowColor) {
    if (!cr_) return;
    int w = width(), h = height();
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_t* m = cairo_create(mask);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr_, &matrix);
    // The mask takes over the caller's matrix, so the path lands where it would in the bitmap. The
    // offset is added after it and is therefore scaled along with the shape, whereas the blur is
    // measured in mask pixels.
    cairo_set_matrix(m, &matrix);
    cairo_translate(m, dx, dy);
    path(m);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_fill(m);
    cairo_destroy(m);
    // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards;
    // without them it may work from stale contents.
    cairo_surface_flush(mask);
    gaussianBlur(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask), blur / 2);
    cairo_surface_mark_dirty(mask);
    cairo_save(cr_);
    // The mask is already in bitmap pixels, so the caller's matrix must not be applied a second
    // time. The restore brings back both matrix and source.
    cairo_identity_matrix(cr_);
    setSource(cr_, shadowColor);
    cairo_mask_surface(cr_, mask, 0, 0);
    cairo_restore(cr_);
    cairo_surface_destroy(mask);
}

void BitmapContext::fillWithShadow(const std::function<void(cairo_t*)>& path, Color fill, double dx, double dy,
                                   double blur, Color shadowColor) {
    if (!cr_) return;
    // `path` is called twice, once for the mask and once for the fill, so it has to build the same
    // shape each time.
    shadowOnly(path, dx, dy, blur, shadowColor);
    // Drops any path the caller left behind, which would otherwise be filled too.
    cairo_new_path(cr_);
    path(cr_);
    setSource(cr_, fill);
    cairo_fill(cr_);
}

std::shared_ptr<Bitmap> BitmapContext::finish() {
    // Cairo is released before the pixels are read and handed out, so nothing draws into the
    // bitmap afterwards. The context is invalid from here on.
    if (cr_) {
        cairo_destroy(cr_);
        cr_ = nullptr;
    }
    if (surface_) {
        cairo_surface_flush(surface_);
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    bitmap_->updateOpaque();
    return bitmap_;
}

namespace {

// The caller owns the returned layout and must release it with g_object_unref.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, double sizePixels) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Inter");
    pango_font_description_set_weight(font, PANGO_WEIGHT_SEMIBOLD);
    pango_font_description_set_absolute_size(font, sizePixels * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

}  // namespace

TextMetrics measureText(const std::string& text, double sizePixels) {
    // Measuring needs a cairo context but draws nothing, so a single pixel is enough.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = makeLayout(cr, text, sizePixels);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    TextMetrics m;
    // Pango reports lengths in units of 1/1024 pixel: 20480 reads as 20.
    m.width = double(logical.width) / PANGO_SCALE;
    m.ink = {double(ink.x) / PANGO_SCALE, double(ink.y) / PANGO_SCALE, double(ink.width) / PANGO_SCALE,
             double(ink.height) / PANGO_SCALE};
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return m;
}

void drawText(cairo_t* cr, const std::string& text, double sizePixels, double x, double y) {
    PangoLayout* layout = makeLayout(cr, text, sizePixels);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

}  // namespace travo
