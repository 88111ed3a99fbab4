// SPDX-License-Identifier: GPL-3.0-or-later
#include "Yuv420Conversion.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TRAVO_YUV_AVX2 1
#endif

namespace travo {

namespace {

// BT.709 weights scaled to video range, in 15-bit fixed point (so that they fit the 16-bit
// multipliers of the vector loop). Each chroma row sums to zero, so gray stays exactly 128.
constexpr int q15(double v) { return int(v * 32768 + (v >= 0 ? 0.5 : -0.5)); }
constexpr double kLuma = 219.0 / 255.0, kChroma = 224.0 / 255.0;
constexpr int kYR = q15(0.2126 * kLuma), kYG = q15(0.7152 * kLuma), kYB = q15(0.0722 * kLuma);
constexpr int kUB = q15(0.5 * kChroma), kUR = q15(-0.114572 * kChroma), kUG = -kUB - kUR;
constexpr int kVR = q15(0.5 * kChroma), kVB = q15(-0.045847 * kChroma), kVG = -kVR - kVB;
// Luma: (w · BGR + kYOffset) >> 15. Chroma from the sum of four pixels: (w · BGR4 + kCOffset) >> 17.
constexpr int kYOffset = (16 << 15) + (1 << 14);
constexpr int kCOffset = (128 << 17) + (1 << 16);

inline uint8_t clampByte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

inline uint8_t luma(const uint8_t* p) { return uint8_t((kYB * p[0] + kYG * p[1] + kYR * p[2] + kYOffset) >> 15); }

// Columns [x0, width) of one row pair; `b` may equal `a` (a last odd row), y1 may be null.
void rowsPortable(const uint8_t* a, const uint8_t* b, int x0, int width, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                  uint8_t* cr) {
    for (int x = x0; x < width; ++x) y0[x] = luma(a + 4 * x);
    if (y1)
        for (int x = x0; x < width; ++x) y1[x] = luma(b + 4 * x);
    for (int x = x0; x < width; x += 2) {
        const int x1 = std::min(x + 1, width - 1);
        const uint8_t *p = a + 4 * x, *q = a + 4 * x1, *r = b + 4 * x, *s = b + 4 * x1;
        const int B = p[0] + q[0] + r[0] + s[0], G = p[1] + q[1] + r[1] + s[1], R = p[2] + q[2] + r[2] + s[2];
        cb[x / 2] = clampByte((kUB * B + kUG * G + kUR * R + kCOffset) >> 17);
        cr[x / 2] = clampByte((kVB * B + kVG * G + kVR * R + kCOffset) >> 17);
    }
}

#ifdef TRAVO_YUV_AVX2
#define TRAVO_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Eight pixels as 16-bit B G R A, pixels {0,1 | 4,5} and {2,3 | 6,7} (per 128-bit half),
// weighted: one 32-bit value per pixel, pixels {0..3 | 4..7}.
TRAVO_AVX2_INLINE __m256i weigh(__m256i lo, __m256i hi, __m256i w) {
    return _mm256_hadd_epi32(_mm256_madd_epi16(lo, w), _mm256_madd_epi16(hi, w));
}

// 32 luma values of 4 x 8 pixels (each {0..3 | 4..7}) stored in order.
TRAVO_AVX2_INLINE void storeLuma(const __m256i* v, uint8_t* out) {
    const __m256i offset = _mm256_set1_epi32(kYOffset);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i s[4];
    for (int k = 0; k < 4; ++k) s[k] = _mm256_srai_epi32(_mm256_add_epi32(v[k], offset), 15);
    __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s[0], s[1]), _mm256_packs_epi32(s[2], s[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(bytes, order));
}

// Per-column chroma sums of 4 x 8 pixels, adjacent columns added and scaled: 16-bit samples
// {0,1,4,5,8,9,12,13 | 2,3,6,7,10,11,14,15}.
TRAVO_AVX2_INLINE __m256i chromaSamples(const __m256i* w) {
    const __m256i offset = _mm256_set1_epi32(kCOffset);
    __m256i c0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(w[0], w[1]), offset), 17);
    __m256i c1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(w[2], w[3]), offset), 17);
    return _mm256_packs_epi32(c0, c1);
}

// 32 pixels of two rows per step; returns the first column left for the portable loop.
__attribute__((target("avx2"))) int rowsAvx2(const uint8_t* a, const uint8_t* b, int width, uint8_t* y0, uint8_t* y1,
                                             uint8_t* cb, uint8_t* cr) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wy = _mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
    const __m256i wu = _mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
    const __m256i wv = _mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
    const __m256i chromaOrder = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                                 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i ya[4], yb[4], u[4], v[4];
        for (int k = 0; k < 4; ++k) {
            __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * (x + 8 * k)));
            __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * (x + 8 * k)));
            __m256i la = _mm256_unpacklo_epi8(p, zero), ha = _mm256_unpackhi_epi8(p, zero);
            __m256i lb = _mm256_unpacklo_epi8(q, zero), hb = _mm256_unpackhi_epi8(q, zero);
            ya[k] = weigh(la, ha, wy);
            yb[k] = weigh(lb, hb, wy);
            __m256i lo = _mm256_add_epi16(la, lb), hi = _mm256_add_epi16(ha, hb);  // both rows
            u[k] = weigh(lo, hi, wu);
            v[k] = weigh(lo, hi, wv);
        }
        storeLuma(ya, y0 + x);
        if (y1) storeLuma(yb, y1 + x);
        __m256i uv = _mm256_packus_epi16(chromaSamples(u), chromaSamples(v));
        uv = _mm256_permute4x64_epi64(uv, 0xd8);  // Cb of both halves, then Cr
        uv = _mm256_shuffle_epi8(uv, chromaOrder);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2), _mm256_extracti128_si256(uv, 1));
    }
    return x;
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void convert(const uint8_t* bgra, int stride, int width, int height, const Yuv420Planes& out, int firstRow, int endRow,
             bool vector) {
    if (endRow < 0 || endRow > height) endRow = height;
    for (int row = firstRow; row < endRow; row += 2) {
        const uint8_t* a = bgra + size_t(row) * size_t(stride);
        const bool pair = row + 1 < height;
        const uint8_t* b = pair ? a + stride : a;
        uint8_t* y0 = out.y + size_t(row) * size_t(out.yStride);
        uint8_t* y1 = pair ? y0 + out.yStride : nullptr;
        uint8_t* cb = out.cb + size_t(row / 2) * size_t(out.cbStride);
        uint8_t* cr = out.cr + size_t(row / 2) * size_t(out.crStride);
        int x = 0;
#ifdef TRAVO_YUV_AVX2
        if (vector) x = rowsAvx2(a, b, width, y0, y1, cb, cr);
#else
        (void)vector;
#endif
        rowsPortable(a, b, x, width, y0, y1, cb, cr);
    }
}

}  // namespace

void convertBgraToYuv420(const uint8_t* bgra, int stride, int width, int height, const Yuv420Planes& out, int firstRow,
                         int endRow) {
#ifdef TRAVO_YUV_AVX2
    convert(bgra, stride, width, height, out, firstRow, endRow, hasAvx2());
#else
    convert(bgra, stride, width, height, out, firstRow, endRow, false);
#endif
}

namespace detail {
void convertBgraToYuv420Portable(const uint8_t* bgra, int stride, int width, int height, const Yuv420Planes& out,
                                 int firstRow, int endRow) {
    convert(bgra, stride, width, height, out, firstRow, endRow, false);
}
}  // namespace detail

}  // namespace travo
