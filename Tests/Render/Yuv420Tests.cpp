// SPDX-License-Identifier: GPL-3.0-or-later
// 4:2:0 output written straight from the sources (scaled frame planes, unscaled opaque bitmaps
// converted once, weighted sums of both) against the same image composited in BGRA and then
// converted: the two must agree closely everywhere, exactly where nothing is filtered.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Frames.h"
#include "Image/Drawing.h"
#include "Image/ImageRenderer.h"
#include "Image/PixelKernels.h"

namespace travo {
namespace {

struct Planes {
    int width = 0, height = 0, cw = 0, ch = 0;
    std::vector<uint8_t> y, cb, cr;
    Planes(int w, int h)
        : width(w), height(h), cw((w + 1) / 2), ch((h + 1) / 2), y(size_t(w) * h), cb(size_t(cw) * ch), cr(cb.size()) {}
    PixelBuffer buffer(bool fullRange) {
        PixelBuffer b;
        b.format = BufferFormat::yuv420;
        b.width = width;
        b.height = height;
        b.planes = {y.data(), cb.data(), cr.data()};
        b.strides = {width, cw, cw};
        b.fullRange = fullRange;
        return b;
    }
};

// The BGRA path: composite into a bitmap, then convert it the way the evaluator does.
Planes viaBgra(const Image& image, int w, int h, bool fullRange, const ImageRenderer& renderer) {
    Bitmap bgra(w, h);
    renderer.render(image, PixelBuffer::of(bgra));
    Planes p(w, h);
    for (int r = 0; r < h; r += 2) {
        bool second = r + 1 < h;
        kernels::bgraToYuv420Rows(bgra.row(r), bgra.row(second ? r + 1 : r), w, fullRange, p.y.data() + size_t(r) * w,
                                  second ? p.y.data() + size_t(r + 1) * w : nullptr, p.cb.data() + size_t(r / 2) * p.cw,
                                  p.cr.data() + size_t(r / 2) * p.cw);
    }
    return p;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

// A screen-like frame with detail in luma and smooth colour in chroma.
SourceFrame colourFrame(int w, int h, PixelFormat format, bool nv12) {
    struct Store {
        std::vector<uint8_t> y, c1, c2;
    };
    auto s = std::make_shared<Store>();
    int cw = (w + 1) / 2, ch = (h + 1) / 2;
    bool video = format == PixelFormat::yuv420VideoRange;
    s->y.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = test::busyPattern(x, y);
            s->y[size_t(y) * w + x] = uint8_t(video ? 16 + v * 219 / 255 : v);
        }
    auto cbAt = [](int x, int y) { return uint8_t(128 + 40 * std::sin(x * 0.02) + 10 * std::cos(y * 0.05)); };
    auto crAt = [](int x, int y) { return uint8_t(128 + 35 * std::cos(x * 0.017 + y * 0.011)); };
    SourceFrame f;
    f.format = format;
    f.width = w;
    f.height = h;
    if (nv12) {
        s->c1.resize(size_t(cw) * 2 * ch);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                s->c1[size_t(y) * 2 * cw + 2 * x] = cbAt(x, y);
                s->c1[size_t(y) * 2 * cw + 2 * x + 1] = crAt(x, y);
            }
        f.planes = {s->y.data(), s->c1.data(), nullptr};
        f.strides = {w, 2 * cw, 0};
        f.nv12 = true;
    } else {
        s->c1.resize(size_t(cw) * ch);
        s->c2.resize(s->c1.size());
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                s->c1[size_t(y) * cw + x] = cbAt(x, y);
                s->c2[size_t(y) * cw + x] = crAt(x, y);
            }
        f.planes = {s->y.data(), s->c1.data(), s->c2.data()};
        f.strides = {w, cw, cw};
    }
    f.keeper = s;
    return f;
}

std::shared_ptr<Bitmap> backdrop(int w, int h) {
    BitmapContext ctx(w, h);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.2, 0.1, 0.4);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.9, 0.5, 0.3);
    cairo_set_source(ctx.cr(), g);
    cairo_paint(ctx.cr());
    cairo_pattern_destroy(g);
    return ctx.finish();
}

// The picture scaled into a rounded rectangle at (x, y), over a backdrop and a shadow-like
// translucent layer, with a small translucent bitmap (a cursor) on top.
Image scene(const SourceFrame& frame, const BitmapRef& back, double scale, double x, double y) {
    Rect P{x, y, frame.width * scale, frame.height * scale};
    Image picture = Image::frame(frame).clampedToExtent().lanczosScaled(scale).translated(x, y);
    picture = picture.masked({P, 9}).cropped(P);
    Image shade = Image::roundedRect({P.insetBy(-6, -6), 12}, Color::rgb(0, 0, 0, 0.3)).translated(0, -4);
    Image cursor = Image::roundedRect({{x + 40, y + 30, 17, 23}, 4}, Color::rgb(1, 1, 1, 0.8));
    return cursor.composited(picture.composited(shade.composited(Image::bitmap(back))));
}

TEST(Yuv420Output, DirectPlanesMatchTheBgraPath) {
    struct Case {
        const char* name;
        PixelFormat format;
        bool nv12;
        bool fullRangeOut;
        int width, height;
        double scale, x, y;
        int subFrames;  // > 1: an average of pictures moved by one pixel each
        double zoom;    // the whole scene scaled about the canvas centre (the backdrop too)
    };
    const Case cases[] = {
        {"full-range source, downscaled", PixelFormat::yuv420FullRange, false, false, 640, 360, 0.51, 41.3, 27.8, 1, 1},
        {"video-range nv12 source", PixelFormat::yuv420VideoRange, true, false, 640, 360, 0.51, 40, 28, 1, 1},
        {"full-range output, odd size", PixelFormat::yuv420VideoRange, false, true, 641, 361, 0.6, 17, 13, 1, 1},
        {"upscaled (bilinear)", PixelFormat::yuv420FullRange, false, false, 640, 360, 1.4, -80.5, -60.25, 1, 1},
        {"motion-blurred sum", PixelFormat::yuv420FullRange, false, false, 640, 360, 0.55, 30, 20, 5, 1},
        {"zoomed, backdrop scaled", PixelFormat::yuv420FullRange, false, false, 640, 360, 0.55, 30, 20, 1, 1.13},
        {"zoomed and motion-blurred", PixelFormat::yuv420VideoRange, false, false, 640, 360, 0.55, 30, 20, 4, 1.2},
    };
    ImageRenderer renderer(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFrame frame = colourFrame(960, 600, c.format, c.nv12);
        auto back = backdrop(c.width, c.height);
        Image image;
        if (c.subFrames == 1) {
            image = scene(frame, back, c.scale, c.x, c.y);
        } else {
            std::optional<Image> sum;
            for (int i = 0; i < c.subFrames; ++i) {
                Image sub = scene(frame, back, c.scale, c.x + i * 1.0, c.y).alphaMultiplied(1.0 / c.subFrames);
                sum = sum ? sum->added(sub) : sub;
            }
            image = *sum;
        }
        double cx = c.width / 2.0, cy = c.height / 2.0;
        image = image.transformed({c.zoom, c.zoom, cx - c.zoom * cx, cy - c.zoom * cy});
        image = image.cropped({0, 0, double(c.width), double(c.height)});
        Planes direct(c.width, c.height);
        renderer.render(image, direct.buffer(c.fullRangeOut));
        Planes reference = viaBgra(image, c.width, c.height, c.fullRangeOut, renderer);
        // Luma differs only by rounding, and where the BGRA path clips colours outside RGB;
        // chroma is filtered at half size directly instead of averaged from full size.
        EXPECT_GT(psnr(direct.y, reference.y), 45);
        EXPECT_GT(psnr(direct.cb, reference.cb), 35);
        EXPECT_GT(psnr(direct.cr, reference.cr), 35);
        EXPECT_LE(maxDifference(direct.y, reference.y), 24);
        // Far from the picture only the backdrop shows: copied from planes converted once, it
        // equals the BGRA path exactly.
        if (c.x < 0 || c.zoom != 1) continue;
        for (int r : {0, 1, c.height - 2, c.height - 1})
            for (int x : {0, 1, 2, 3, c.width - 1})
                EXPECT_EQ(direct.y[size_t(r) * c.width + x], reference.y[size_t(r) * c.width + x]) << r << "," << x;
        EXPECT_EQ(direct.cb[0], reference.cb[0]);
        EXPECT_EQ(direct.cr[direct.cr.size() - 1], reference.cr[reference.cr.size() - 1]);
    }
}

}  // namespace
}  // namespace travo
