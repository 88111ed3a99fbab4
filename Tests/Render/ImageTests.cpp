// SPDX-License-Identifier: GPL-3.0-or-later
// The image evaluator: exact copies, filtered scaling against an independent reference, masks,
// accumulation precision and the 4:2:0 output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Frames.h"
#include "Image/Drawing.h"
#include "Image/ImageFiles.h"
#include "Image/Image.h"
#include "Image/ImageRenderer.h"

namespace travo {
namespace {

// Checks the image evaluator by rendering small images and comparing single pixels with values
// worked out beforehand or by a separate resampler. Bitmaps hold four bytes a pixel in the order
// blue, green, red, alpha, with row 0 at the top, while positions in an image count upwards from
// the bottom, so the tests flip rows when they go from one to the other. Code that fills a bitmap
// by hand calls updateOpaque after the last pixel is written. The tests at the end leave the
// evaluator and cover text measuring and the error for an unreadable image file.
std::shared_ptr<Bitmap> solid(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    auto bm = std::make_shared<Bitmap>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bm->row(y) + 4 * x;
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    bm->updateOpaque();
    return bm;
}

TEST(ImageRenderer, UnscaledBitmapAtWholePixelOffsetIsCopiedExactly) {
    auto src = std::make_shared<Bitmap>(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 4; ++c) src->row(y)[4 * x + c] = uint8_t(c == 3 ? 255 : 10 * x + 50 * y + c);
    src->updateOpaque();
    // Moved 3 right and 2 up: source row 0 (its top) lands on output row (10 - 2 - 5) = 3.
    auto out = ImageRenderer::shared().rasterize(Image::bitmap(src).translated(3, 2), {0, 0, 12, 10});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(0, std::memcmp(out->at(x + 3, y + 3), src->at(x, y), 4)) << x << "," << y;
    // Output that the moved bitmap does not cover stays fully transparent.
    EXPECT_EQ(out->at(0, 0)[3], 0);
    EXPECT_EQ(out->at(11, 9)[3], 0);
}

// Reference Lanczos-3 resampling in double precision, written independently of the evaluator.
std::vector<double> referenceLanczos(const std::vector<double>& src, int sw, int sh, double a, int ow, int oh) {
    auto L = [](double x) {
        x = std::abs(x);
        // At 0 the formula is 0 / 0, which would give NaN; its limit is 1.
        if (x < 1e-12) return 1.0;
        if (x >= 3) return 0.0;
        return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
    };
    // Resamples one axis and leaves the other alone. `outw` is the new length of the axis being
    // resampled, so it is a height in the vertical pass.
    auto pass = [&](const std::vector<double>& in, int iw, int ih, int outw, bool horizontal) {
        int n = horizontal ? iw : ih;
        std::vector<double> out(size_t(horizontal ? outw * ih : iw * outw));
        // When shrinking, the kernel is stretched so that it covers all the source pixels that
        // merge into one. At 0.51 it reaches 3 / 0.51 = 5.9 source pixels to each side.
        double widen = 1 / a;
        for (int o = 0; o < outw; ++o) {
            // Maps pixel centres, not corners: output pixel 0 at scale 0.51 lies at 0.5 / 0.51 =
            // 0.98 in the source. Leaving out the half would shift the whole picture.
            double p = (o + 0.5) / a;
            std::vector<std::pair<int, double>> w;
            double total = 0;
            for (int i = int(std::floor(p - 3 * widen)) - 1; i <= int(std::ceil(p + 3 * widen)) + 1; ++i) {
                double k = L((i + 0.5 - p) / widen);
                if (k == 0) continue;
                // Weights that fall outside the source go to the nearest edge pixel, the same
                // effect as clampedToExtent in the image under test.
                w.emplace_back(std::clamp(i, 0, n - 1), k);
                total += k;
            }
            int lines = horizontal ? ih : iw;
            for (int l = 0; l < lines; ++l) {
                double s = 0;
                for (auto [i, k] : w) s += k * (horizontal ? in[size_t(l) * iw + i] : in[size_t(i) * iw + l]);
                (horizontal ? out[size_t(l) * outw + o] : out[size_t(o) * iw + l]) = s / total;
            }
        }
        return out;
    };
    auto h = pass(src, sw, sh, ow, true);
    // The first pass has already changed the width to `ow` while the height is still `sh`, so this
    // pass needs the mixed size.
    return pass(h, ow, sh, oh, false);
}

TEST(ImageRenderer, LanczosDownscaleOfAFrameMatchesTheReference) {
    const int sw = 960, sh = 600;
    const double a = 0.51;
    const int ow = int(sw * a), oh = int(sh * a);
    SourceFrame frame = test::yuvFrame(sw, sh, test::busyPattern);
    // Clamping has to come before scaling so that the filter finds edge colours beyond the frame.
    // The crop then brings the endless image back to a finite size.
    Image img = Image::frame(frame).clampedToExtent().lanczosScaled(a).cropped({0, 0, double(ow), double(oh)});
    auto out = ImageRenderer::shared().rasterize(img, {0, 0, double(ow), double(oh)});
    std::vector<double> src(size_t(sw) * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) src[size_t(y) * sw + x] = test::busyPattern(x, y);
    auto ref = referenceLanczos(src, sw, sh, a, ow, oh);
    double se = 0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // With neutral chroma the green channel equals the luma that the pattern supplied.
            // Lanczos can overshoot at sharp stripes, so the reference is limited to the range a
            // byte can hold.
            double d = out->at(x, y)[1] - std::clamp(ref[size_t(y) * ow + x], 0.0, 255.0);
            se += d * d;
        }
    // 40 dB means a mean squared error of 6.5, or about 2.5 levels out of 255. A perfect match
    // divides by zero, gives infinity and passes.
    double psnr = 10 * std::log10(255.0 * 255.0 / (se / (ow * oh)));
    EXPECT_GT(psnr, 40) << "PSNR " << psnr;
}

TEST(ImageRenderer, RoundedMaskIsOpaqueInsideTransparentOutsideAndSmoothAtTheEdge) {
    Image img = Image::roundedRect({{10, 10, 80, 40}, 12}, Color::rgb(1, 1, 1));
    auto out = ImageRenderer::shared().rasterize(img, {0, 0, 100, 60});
    auto alphaAt = [&](int x, int yUp) { return out->at(x, 59 - yUp)[3]; };
    EXPECT_EQ(alphaAt(50, 30), 255);
    EXPECT_EQ(alphaAt(11, 30), 255);  // the straight left edge, one pixel in
    EXPECT_EQ(alphaAt(9, 30), 0);
    EXPECT_EQ(alphaAt(10, 10), 0);  // the rounded-off corner
    // Somewhere along the corner's arc coverage is partial.
    bool partial = false;
    // Walks the diagonal from the rectangle's corner to the centre of the arc at (22, 22), so it
    // must cross the edge somewhere.
    for (int d = 0; d < 12; ++d) partial |= alphaAt(10 + d, 10 + d) > 0 && alphaAt(10 + d, 10 + d) < 255;
    EXPECT_TRUE(partial);
}

TEST(ImageRenderer, WeightedSumsRoundOnceSoManySmallWeightsDoNotBand) {
    // Ten sub-images of value 1 at weight 0.1 each: rounding each to 8 bits would give 0.
    auto one = solid(4, 4, 1, 1, 1, 255);
    std::optional<Image> sum;
    for (int i = 0; i < 10; ++i) {
        Image w = Image::bitmap(one).alphaMultiplied(0.1);
        sum = sum ? sum->added(w) : w;
    }
    auto out = ImageRenderer::shared().rasterize(*sum, {0, 0, 4, 4});
    EXPECT_EQ(out->at(1, 1)[0], 1);
    // Ten times 25.5 is exactly 255. Rounding each share first would give 250 or 260.
    EXPECT_EQ(out->at(1, 1)[3], 255);
}

TEST(ImageRenderer, Yuv420OutputUsesBt709VideoRange) {
    struct Case {
        const char* name;
        uint8_t b, g, r;
        int y, cb, cr;
    };
    const Case cases[] = {
        {"white", 255, 255, 255, 235, 128, 128},
        {"black", 0, 0, 0, 16, 128, 128},
        {"red", 0, 0, 255, 63, 102, 240},
        {"blue", 255, 0, 0, 32, 240, 118},
    };
    for (const auto& c : cases) {
        auto bm = solid(6, 4, c.b, c.g, c.r);
        // Six by four pixels need 24 luma values, but chroma is halved both ways, which leaves 3 *
        // 2 = 6 for each plane. The buffer only points at these vectors, so they have to outlive
        // the render call.
        std::vector<uint8_t> y(24), cb(6), cr(6);
        PixelBuffer buf;
        buf.format = BufferFormat::yuv420;
        buf.width = 6;
        buf.height = 4;
        buf.planes = {y.data(), cb.data(), cr.data()};
        buf.strides = {6, 3, 3};
        ImageRenderer::shared().render(Image::bitmap(bm), buf);
        // Luma runs from 16 to 235 and chroma from 16 to 240. For red, 16 + 219 * 0.2126 = 62.6,
        // so 63 is expected; the tolerance of 1 leaves room for rounding. The indices pick a pixel
        // in the second row and column of each plane.
        EXPECT_NEAR(y[7], c.y, 1) << c.name;
        EXPECT_NEAR(cb[4], c.cb, 1) << c.name;
        EXPECT_NEAR(cr[4], c.cr, 1) << c.name;
    }
}

TEST(ImageRenderer, ClampedFramesKeepTheirEdgesWhenScaled) {
    SourceFrame frame = test::yuvFrame(64, 64, [](int, int) { return uint8_t(200); });
    Image img = Image::frame(frame).clampedToExtent().lanczosScaled(0.5).cropped({0, 0, 32, 32});
    auto out = ImageRenderer::shared().rasterize(img, {0, 0, 32, 32});
    // Opposite corners are where the filter reaches furthest outside the frame. Without the clamp
    // it would blend in transparent surroundings, and both alpha and brightness would drop.
    for (int i : {0, 31}) {
        EXPECT_EQ(out->at(i, i)[3], 255);
        EXPECT_NEAR(out->at(i, i)[1], 200, 1);
    }
}

TEST(Drawing, TextHasATypographicWidthAndInkInsideIt) {
    TextMetrics m = measureText("⌘", 40);
    EXPECT_GT(m.width, 10);
    EXPECT_GT(m.ink.width(), 5);
    // Ink may stick out of the typographic width a little, so 2 px are allowed.
    EXPECT_LE(m.ink.width(), m.width + 2);
    EXPECT_GT(measureText("Space", 40).width, measureText("S", 40).width);
}

TEST(Drawing, UnreadableImageFilesFailWithTheirName) {
    auto r = readImageFile("/nonexistent/cursor.png");
    ASSERT_FALSE(r.ok());
    // The message has to name the file, so that whoever sees the error knows which image is at
    // fault.
    EXPECT_NE(r.error().message.find("cursor.png"), std::string::npos);
}

}  // namespace
}  // namespace travo
