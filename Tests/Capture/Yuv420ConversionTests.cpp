// SPDX-License-Identifier: GPL-3.0-or-later
// The capture path's BGRA -> 4:2:0 conversion against the BT.709 definition, and the vector loop
// against the portable one, bit for bit, on sizes that leave every kind of remainder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Image/Yuv420Conversion.h"

using namespace travo;

namespace {

// The three planes of one 4:2:0 picture, owned by vectors. Chroma sizes round up, so an odd last
// column or row still gets a sample: 33 x 5 gives 17 x 3. cr takes its size from cb and so must
// stay declared after it.
struct Converted {
    int width, height;
    std::vector<uint8_t> y, cb, cr;
    Converted(int w, int h)
        : width(w), height(h), y(size_t(w) * h), cb(size_t((w + 1) / 2) * ((h + 1) / 2)), cr(cb.size()) {}
    // Hands out bare pointers into the vectors, valid only while this object lives and its vectors
    // are not resized.
    Yuv420Planes planes() { return {y.data(), cb.data(), cr.data(), width, (width + 1) / 2, (width + 1) / 2}; }
};

// The fixed seed gives the same bytes on each run. Alpha is random too, so a conversion that let
// it in would miss the reference.
std::vector<uint8_t> randomBgra(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (auto& b : px) b = uint8_t(rng());
    return px;
}

// The definition in floating point: E'Y = 0.2126 R + 0.7152 G + 0.0722 B, scaled to 16..235 and
// 16..240; chroma from the mean of the 2 x 2 block.
double refY(double r, double g, double b) { return 16 + 219 * (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255; }
// 1.8556 is 2 x (1 - 0.0722), which keeps the scaled difference within +-0.5: pure blue gives 128
// + 224 x 0.5 = 240.
double refCb(double r, double g, double b) {
    return 128 + 224 * (b - (0.2126 * r + 0.7152 * g + 0.0722 * b)) / 1.8556 / 255;
}
// 1.5748 is 2 x (1 - 0.2126), so pure red reaches 240 here.
double refCr(double r, double g, double b) {
    return 128 + 224 * (r - (0.2126 * r + 0.7152 * g + 0.0722 * b)) / 1.5748 / 255;
}

}  // namespace

TEST(Yuv420Conversion, PrimariesAndGraysMatchBt709VideoRange) {
    struct Case {
        const char* name;
        uint8_t r, g, b;
        int y, cb, cr;
    } cases[] = {
        {"black", 0, 0, 0, 16, 128, 128},       {"white", 255, 255, 255, 235, 128, 128},
        {"gray", 128, 128, 128, 126, 128, 128}, {"red", 255, 0, 0, 63, 102, 240},
        {"green", 0, 255, 0, 173, 42, 26},      {"blue", 0, 0, 255, 32, 240, 118},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 40, h = 4;  // one vector step and a portable tail
        std::vector<uint8_t> px(size_t(w) * h * 4);
        // Bytes lie in B, G, R, A order; the alpha of 77 must leave no trace in the result.
        for (size_t i = 0; i < px.size(); i += 4) px[i] = c.b, px[i + 1] = c.g, px[i + 2] = c.r, px[i + 3] = 77;
        Converted out(w, h);
        convertBgraToYuv420(px.data(), w * 4, w, h, out.planes());
        for (uint8_t v : out.y) ASSERT_EQ(v, c.y);
        for (uint8_t v : out.cb) ASSERT_EQ(v, c.cb);
        for (uint8_t v : out.cr) ASSERT_EQ(v, c.cr);
    }
}

TEST(Yuv420Conversion, VectorAndPortableLoopsAgreeAndFollowTheDefinition) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {2, 2}, {31, 3}, {32, 2}, {33, 5}, {64, 2}, {95, 7}, {1920, 6}};
    for (auto s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const int stride = s.w * 4 + 12;  // rows with padding after them
        // The padding holds random pixels as well, so stepping by the width instead of the stride,
        // or reading past a row's end, shows up against the reference.
        auto px = randomBgra(stride / 4, s.h, unsigned(s.w * 31 + s.h));
        Converted fast(s.w, s.h), portable(s.w, s.h);
        convertBgraToYuv420(px.data(), stride, s.w, s.h, fast.planes());
        detail::convertBgraToYuv420Portable(px.data(), stride, s.w, s.h, portable.planes(), 0, -1);
        // Exact equality here means only the fast result needs comparing with the definition
        // below.
        ASSERT_EQ(fast.y, portable.y);
        ASSERT_EQ(fast.cb, portable.cb);
        ASSERT_EQ(fast.cr, portable.cr);

        auto at = [&](int x, int y) { return px.data() + size_t(y) * stride + size_t(x) * 4; };
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const uint8_t* p = at(x, y);
                // Rounding to a whole number costs up to 0.5; the other 0.02 is left for the
                // converter's own arithmetic.
                ASSERT_LE(std::fabs(fast.y[size_t(y) * s.w + x] - refY(p[2], p[1], p[0])), 0.52) << x << "," << y;
            }
        const int cw = (s.w + 1) / 2;
        for (int y = 0; y < (s.h + 1) / 2; ++y)
            for (int x = 0; x < cw; ++x) {
                double r = 0, g = 0, b = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        // At an odd edge the last column or row is repeated: with width 33, chroma
                        // column 16 averages column 32 with itself.
                        const uint8_t* p = at(std::min(2 * x + dx, s.w - 1), std::min(2 * y + dy, s.h - 1));
                        b += p[0] / 4.0, g += p[1] / 4.0, r += p[2] / 4.0;
                    }
                ASSERT_LE(std::fabs(fast.cb[size_t(y) * cw + x] - refCb(r, g, b)), 0.52) << x << "," << y;
                ASSERT_LE(std::fabs(fast.cr[size_t(y) * cw + x] - refCr(r, g, b)), 0.52) << x << "," << y;
            }
    }
}

TEST(Yuv420Conversion, RowRangesMakeUpTheWhole) {
    const int w = 70, h = 11;
    auto px = randomBgra(w, h, 5);
    Converted whole(w, h), parts(w, h);
    convertBgraToYuv420(px.data(), w * 4, w, h, whole.planes());
    // The ranges meet at even rows, so no 2 x 2 block is split between calls, and -1 runs to the
    // bottom. A luma row left out would stay 0, below video black's 16.
    convertBgraToYuv420(px.data(), w * 4, w, h, parts.planes(), 0, 4);
    convertBgraToYuv420(px.data(), w * 4, w, h, parts.planes(), 4, 10);
    convertBgraToYuv420(px.data(), w * 4, w, h, parts.planes(), 10, -1);
    EXPECT_EQ(whole.y, parts.y);
    EXPECT_EQ(whole.cb, parts.cb);
    EXPECT_EQ(whole.cr, parts.cr);
}
