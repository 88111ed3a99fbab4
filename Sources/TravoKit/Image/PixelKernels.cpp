// SPDX-License-Identifier: GPL-3.0-or-later
#include "PixelKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Holds the arithmetic on rows of pixels: separable resampling, blending, alpha and range changes,
// and conversion between BGRA and BT.709 YCbCr. Resampling has three steps: buildTable turns a
// TableSpec into window starts and integer weights, verticalPass combines source rows into 16-bit
// intermediates, and horizontalPass filters those and rounds to bytes. Both passes index the table
// by output position minus its first, so the position must lie inside the table. The AVX2
// resampling paths compute the same integer sums as the scalar loops, so the CPU affects speed and
// not the picture.
#define TRAVO_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TRAVO_CLONES
#endif

namespace travo::kernels {

namespace {

// Fixed-point budget: a byte times a weight has 14 fraction bits, the vertical pass shifts 8 away
// and keeps 6, the horizontal pass adds 14 again, and finish() removes the resulting 20. Changing
// this number means changing those shifts too.
constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;

double lanczos3Exact(double x) {
    x = std::abs(x);
    // At zero the formula below is 0 / 0; its limit is 1.
    if (x < 1e-9) return 1;
    if (x >= 3) return 0;
    double px = M_PI * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The kernel sampled finely and interpolated linearly: tables for a moving camera are rebuilt
// every frame, and two sines per tap would cost more than the filtering itself at small sizes.
// The interpolation error (below 1e-7) is far under the 14-bit weight quantum.
constexpr int kLanczosSteps = 4096;  // samples per unit
const std::vector<double>& lanczosTable() {
    static const std::vector<double> table = [] {
        // lanczos3 also reads the entry after i. The largest i it lets through is 12287, so index
        // 12288 must exist.
        std::vector<double> t(3 * kLanczosSteps + 2);
        for (size_t i = 0; i < t.size(); ++i) t[i] = lanczos3Exact(double(i) / kLanczosSteps);
        return t;
    }();
    return table;
}

// Takes the table as a pointer so that buildTable fetches it once and not for each tap. The kernel
// is even, so the table holds only x >= 0.
inline double lanczos3(const double* table, double x) {
    x = std::abs(x) * kLanczosSteps;
    if (x >= 3 * kLanczosSteps) return 0;
    int i = int(x);
    double f = x - i;
    return table[i] + f * (table[i + 1] - table[i]);
}

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// Starts run in one direction across the table, rising or falling with the sign of the scale, so
// the two end outputs bound the windows between them. Starts 10 and 40 with 8 taps give [10, 48).
// Needs x1 > x0.
void FilterTable::sourceRange(int x0, int x1, int& lo, int& hi) const {
    int a = start[x0 - first], b = start[x1 - 1 - first];
    lo = std::min(a, b);
    hi = std::max(a, b) + taps;
}

// Evaluates the kernel around each output's source position, divides by the kernel's total and
// rounds to 14-bit weights. All outputs share one window length, which lets the passes walk the
// weights with a fixed stride.
FilterTable buildTable(const TableSpec& tableSpec) {
    const int first = tableSpec.first, lo = tableSpec.lo, hi = tableSpec.hi;
    const Kernel kernel = tableSpec.kernel;
    FilterTable t;
    t.first = first;
    t.count = std::max(0, tableSpec.end - first);
    if (t.count == 0 || hi <= lo) return t;
    const double* lut = lanczosTable().data();
    // When shrinking, the kernel is stretched over the source pixels that one output covers, which
    // prevents aliasing; when enlarging it keeps its natural width. Bilinear is never stretched.
    double widen = kernel == Kernel::bilinear ? 1.0 : std::max(1.0, tableSpec.sourcePerOutput);
    double inverseWiden = 1 / widen;
    double radius = kernel == Kernel::lanczos3 ? 3 * widen : widen;
    int maxTaps = int(std::ceil(2 * radius)) + 1;
    // Lanczos at a 2:1 reduction has radius 6, so maxTaps is 13, and an align of 4 makes it 16.
    // The cap on the next line keeps windows inside a narrow source and can break the multiple
    // again.
    int taps = (maxTaps + tableSpec.align - 1) / tableSpec.align * tableSpec.align;
    taps = std::min(taps, hi - lo);
    t.taps = taps;
    t.start.resize(t.count);
    t.weights.assign(size_t(t.count) * taps, 0);

    // Weights per source index; only the entries an output touched are cleared after it.
    std::vector<double> w(size_t(hi - lo), 0.0);
    for (int o = 0; o < t.count; ++o) {
        double p = tableSpec.scale * (first + o) + tableSpec.offset;
        // Source pixel i has its centre at i + 0.5. With p = 10 and radius 1 the candidates run
        // from ceil(8.5) = 9 to floor(10.5) = 10, both half a pixel away.
        int i0 = int(std::ceil(p - 0.5 - radius)), i1 = int(std::floor(p - 0.5 + radius));
        double total = 0;
        // Starts as an inverted range, so maxIdx < minIdx after the loop means that no tap hit the
        // source.
        int minIdx = hi, maxIdx = lo - 1;
        for (int i = i0; i <= i1; ++i) {
            double d = i + 0.5 - p;
            double k = kernel == Kernel::lanczos3 ? lanczos3(lut, d * inverseWiden)
                                                  : std::max(0.0, 1 - std::abs(d) * inverseWiden);
            if (k == 0) continue;
            // Counted before the range test: without clamp the taps beyond the edge are lost but
            // still count, so the weights add up to less than one and the edge fades out.
            total += k;
            int j = i;
            if (j < lo || j >= hi) {
                if (!tableSpec.clamp) continue;
                j = std::clamp(j, lo, hi - 1);
            }
            // Adds instead of assigning, because several clamped taps can land on the same edge
            // pixel.
            w[j - lo] += k;
            minIdx = std::min(minIdx, j);
            maxIdx = std::max(maxIdx, j);
        }
        if (maxIdx < minIdx || total <= 0) {
            // Nothing to read, but the window still follows the position so that the starts stay
            // monotonic and sourceRange() can look at the ends only.
            t.start[o] = std::clamp(int(std::floor(p)), lo, hi - taps);
            continue;
        }
        // The window [ws, ws + taps) must hold every nonzero weight and stay inside [lo, hi).
        int ws = std::clamp(std::min(minIdx, hi - taps), lo, hi - taps);
        if (maxIdx >= ws + taps) ws = std::max(lo, maxIdx - taps + 1);
        t.start[o] = ws;
        int16_t* dst = &t.weights[size_t(o) * taps];
        int sum = 0, target = 0, biggest = 0;
        double kept = 0;
        for (int k = 0; k < taps; ++k) kept += w[ws + k - lo];
        // The sum the integer weights must reach: the share of the kernel that lies on the source,
        // which is 16384 when it is fully covered.
        target = int(std::lround(kept / total * kOne));
        for (int k = 0; k < taps; ++k) {
            int q = int(std::lround(w[ws + k - lo] / total * kOne));
            dst[k] = int16_t(q);
            sum += q;
            if (std::abs(q) > std::abs(dst[biggest])) biggest = k;
        }
        // Rounding the weights one by one can miss the target, and flat areas would then shift in
        // brightness. Three equal weights round to 5461 and sum to 16383, so one becomes 5462. The
        // biggest weight takes the difference, where it shows least.
        dst[biggest] = int16_t(dst[biggest] + (target - sum));
        std::fill(w.begin() + (minIdx - lo), w.begin() + (maxIdx - lo) + 1, 0.0);
    }
    return t;
}

namespace {

// Weighted sum of rows, column by column. Each accumulator starts at 128 so that the final >> 8
// rounds to nearest; a flat 255 comes out as 16320, which is 255 with 6 fraction bits and fits
// int16_t.
TRAVO_CLONES
void verticalBlock(const uint8_t* const* rows, const int16_t* w, int taps, int count, int16_t* tmp) {
    // Blocks of 64 keep the accumulators in registers while every row streams through once.
    int32_t acc[64];
    for (int base = 0; base < count; base += 64) {
        int m = std::min(64, count - base);
        for (int j = 0; j < 64; ++j) acc[j] = 1 << 7;
        for (int k = 0; k < taps; ++k) {
            const uint8_t* r = rows[k] + base;
            int32_t wk = w[k];
            // The constant count gives the compiler a loop it can unroll. The shorter last block
            // reads only its m columns, so it does not run past the row.
            if (m == 64) {
                for (int j = 0; j < 64; ++j) acc[j] += wk * r[j];
            } else {
                for (int j = 0; j < m; ++j) acc[j] += wk * r[j];
            }
        }
        for (int j = 0; j < m; ++j) tmp[base + j] = int16_t(acc[j] >> 8);
    }
}

}  // namespace

namespace {

#if defined(__x86_64__)
bool hasAvx2() {
    // Kept in a static because the passes ask on every call.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Two rows at a time: their bytes widened and interleaved as 16-bit pairs, multiplied by the
// pair of weights and summed in one instruction. Same integer sums as verticalBlock.
template <int HALVES>  // 16 columns each
__attribute__((target("avx2"))) void verticalColumns(const uint8_t* const* rows, const int16_t* w, int taps, int j,
                                                     int16_t* tmp) {
    __m256i acc[2 * HALVES];
    for (auto& a : acc) a = _mm256_set1_epi32(1 << 7);
    int k = 0;
    for (; k + 2 <= taps; k += 2) {
        // Puts w[k] in the low half and w[k + 1] in the high half of each 32-bit lane. The cast
        // through uint16_t stops the sign bits of a negative low weight from spilling into its
        // neighbour.
        const __m256i pair = _mm256_set1_epi32(int32_t(uint16_t(w[k])) | (int32_t(uint16_t(w[k + 1])) << 16));
        for (int half = 0; half < HALVES; ++half) {
            __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(rows[k] + j + 16 * half)));
            __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(rows[k + 1] + j + 16 * half)));
            acc[2 * half] = _mm256_add_epi32(acc[2 * half], _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
            acc[2 * half + 1] = _mm256_add_epi32(acc[2 * half + 1], _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
        }
    }
    // With an odd number of rows the last one is interleaved with zeros, so the same multiply-add
    // serves it.
    if (k < taps) {
        const __m256i single = _mm256_set1_epi32(int32_t(uint16_t(w[k])));
        for (int half = 0; half < HALVES; ++half) {
            __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(rows[k] + j + 16 * half)));
            __m256i zero = _mm256_setzero_si256();
            acc[2 * half] = _mm256_add_epi32(acc[2 * half], _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), single));
            acc[2 * half + 1] = _mm256_add_epi32(acc[2 * half + 1],
                                                 _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), single));
        }
    }
    // unpacklo/hi split each 128-bit lane; packs undoes it lane by lane, so columns come out in order.
    for (int half = 0; half < HALVES; ++half) {
        __m256i lo = _mm256_srai_epi32(acc[2 * half], 8), hi = _mm256_srai_epi32(acc[2 * half + 1], 8);
        _mm256_storeu_si256((__m256i*)(tmp + j + 16 * half), _mm256_packs_epi32(lo, hi));
    }
}

__attribute__((target("avx2"))) void verticalAvx2(const uint8_t* const* rows, const int16_t* w, int taps, int count,
                                                  int16_t* tmp) {
    // count >= 16. The last columns again from the end: the overlap gets the same values.
    int j = 0;
    for (; j + 32 <= count; j += 32) verticalColumns<2>(rows, w, taps, j, tmp);
    if (j + 16 <= count) {
        verticalColumns<1>(rows, w, taps, j, tmp);
        j += 16;
    }
    if (j < count) verticalColumns<1>(rows, w, taps, count - 16, tmp);
}
#endif

}  // namespace

// Filters source columns [hs, he) for output row R. tmp[0] belongs to column hs, so horizontalPass
// must get the same hs for this buffer.
void verticalPass(const PlaneSource& src, const FilterTable& v, int R, int hs, int he, int16_t* tmp) {
    int e = R - v.first;
    int s = v.start[e];
    const int16_t* w = &v.weights[size_t(e) * v.taps];
    const uint8_t* rows[256];
    const int16_t* wp = w;
    int16_t wbuf[256];
    int n = 0;
    for (int k = 0; k < v.taps && n < 256; ++k) {
        // Padding and clipped windows leave zero weights; skipping them saves streaming whole rows
        // that add nothing.
        if (w[k] == 0) continue;
        rows[n] = src.base + size_t(s + k) * src.stride + size_t(hs) * src.channels;
        wbuf[n] = w[k];
        ++n;
    }
    wp = wbuf;
    int count = (he - hs) * src.channels;
    // An unscaled row needs no filtering. The shift equals the general result: 200 gives 12800
    // here, and (200 * 16384 + 128) >> 8 is 12800 too.
    if (n == 1 && wp[0] == kOne) {
        for (int j = 0; j < count; ++j) tmp[j] = int16_t(rows[0][j] << 6);
        return;
    }
    // No weight at all means that the row lies off the source, and it contributes zeros.
    if (n == 0) {
        std::memset(tmp, 0, size_t(count) * sizeof(int16_t));
        return;
    }
#if defined(__x86_64__)
    // verticalAvx2 loads 16 columns at a time and steps back to count - 16 for the tail, so
    // shorter rows take the scalar path.
    if (hasAvx2() && count >= 16) {
        verticalAvx2(rows, wp, n, count, tmp);
        return;
    }
#endif
    verticalBlock(rows, wp, n, count, tmp);
}

namespace {

// Drops 20 fraction bits, rounding by half a unit: 16320 * 16384 comes back as 255. The clamp is
// needed because negative Lanczos weights can push a sum below 0 or above 255.
inline uint8_t finish(int32_t acc) { return clampByte((acc + (1 << 19)) >> 20); }

#if defined(__x86_64__)
// Eight partial sums of one output's taps (a multiple of four).
template <int TAPS>
__attribute__((target("avx2"), always_inline)) inline __m256i horizontalPartial(const int16_t* src, const int16_t* w,
                                                                                int runtimeTaps) {
    // A nonzero TAPS is a compile-time constant, so the loop and the tail tests below can be
    // resolved by the compiler; 0 uses the count passed at run time.
    const int taps = TAPS > 0 ? TAPS : runtimeTaps;
    __m256i a = _mm256_setzero_si256();
    int k = 0;
    for (; k + 16 <= taps; k += 16)
        a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_loadu_si256((const __m256i*)(src + k)),
                                                  _mm256_loadu_si256((const __m256i*)(w + k))));
    // After the blocks of 16 there are 4, 8 or 12 taps left: 28 is handled as 16 + 8 + 4. The
    // narrower loads keep reads inside the window.
    if (k < taps) {
        __m128i b = _mm_setzero_si128();
        if (k + 8 <= taps) {
            b = _mm_madd_epi16(_mm_loadu_si128((const __m128i*)(src + k)), _mm_loadu_si128((const __m128i*)(w + k)));
            k += 8;
        }
        if (k < taps)  // four taps left
            b = _mm_add_epi32(b, _mm_madd_epi16(_mm_loadl_epi64((const __m128i*)(src + k)),
                                                _mm_loadl_epi64((const __m128i*)(w + k))));
        a = _mm256_add_epi32(a, _mm256_zextsi128_si256(b));
    }
    return a;
}

// Eight outputs at a time: eight rows of partial sums reduced together. TAPS = 0: any multiple of four.
template <int TAPS>
__attribute__((target("avx2"))) void horizontalAvx2(const FilterTable& h, int x0, int x1, int hs, const int16_t* tmp,
                                                    uint8_t* out) {
    const int taps = TAPS > 0 ? TAPS : h.taps;
    // Both pointers are moved back by first, so the loops can index them with the output position
    // x itself.
    const int* start = h.start.data() - h.first;
    const int16_t* weights = h.weights.data() - size_t(h.first) * taps;
    int x = x0;
#define TRAVO_PARTIAL(o) horizontalPartial<TAPS>(tmp + (start[o] - hs), weights + size_t(o) * taps, taps)
    const __m256i round8 = _mm256_set1_epi32(1 << 19);
    for (; x + 8 <= x1; x += 8) {
        __m256i h01 = _mm256_hadd_epi32(TRAVO_PARTIAL(x + 0), TRAVO_PARTIAL(x + 1));
        __m256i h23 = _mm256_hadd_epi32(TRAVO_PARTIAL(x + 2), TRAVO_PARTIAL(x + 3));
        __m256i h45 = _mm256_hadd_epi32(TRAVO_PARTIAL(x + 4), TRAVO_PARTIAL(x + 5));
        __m256i h67 = _mm256_hadd_epi32(TRAVO_PARTIAL(x + 6), TRAVO_PARTIAL(x + 7));
        // Two rounds of hadd leave half of each output's total in either 128-bit lane, outputs 0
        // to 3 in q0 and 4 to 7 in q1. The two permutes line the halves up so that one addition
        // completes the sums.
        __m256i q0 = _mm256_hadd_epi32(h01, h23), q1 = _mm256_hadd_epi32(h45, h67);
        __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q0, q1, 0x31));
        sum = _mm256_srai_epi32(_mm256_add_epi32(sum, round8), 20);
        // The two saturating packs do the clamp that finish() does. They work within lanes, so the
        // first four bytes of the low lane are outputs x to x + 3, and those of the high lane are
        // x + 4 to x + 7.
        sum = _mm256_packs_epi32(sum, sum);
        sum = _mm256_packus_epi16(sum, sum);
        int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(sum));
        int32_t hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(sum, 1));
        std::memcpy(out + (x - x0), &lo, 4);
        std::memcpy(out + (x - x0) + 4, &hi, 4);
    }
#undef TRAVO_PARTIAL
    for (; x < x1; ++x) {
        const int16_t* src = tmp + (start[x] - hs);
        const int16_t* w = weights + size_t(x) * taps;
        int32_t acc = 0;
        for (int k = 0; k < taps; ++k) acc += int32_t(src[k]) * w[k];
        out[x - x0] = finish(acc);
    }
}

// Four taps (bilinear, with padding): four outputs share one multiply-add, their weights
// being consecutive in the table.
__attribute__((target("avx2"))) void horizontalAvx2Taps4(const FilterTable& h, int x0, int x1, int hs,
                                                         const int16_t* tmp, uint8_t* out) {
    const int* start = h.start.data() - h.first;
    const int16_t* weights = h.weights.data() - size_t(h.first) * 4;
    const __m256i round = _mm256_set1_epi32(1 << 19);
    // One window is four 16-bit values, so it travels as a single 64-bit integer. memcpy is used
    // because window starts have no 8-byte alignment.
    auto four = [&](int o) {
        int64_t a, b, c, d;
        std::memcpy(&a, tmp + (start[o] - hs), 8);
        std::memcpy(&b, tmp + (start[o + 1] - hs), 8);
        std::memcpy(&c, tmp + (start[o + 2] - hs), 8);
        std::memcpy(&d, tmp + (start[o + 3] - hs), 8);
        return std::array<int64_t, 4>{a, b, c, d};
    };
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        auto p = four(x), q = four(x + 4);
        // The intrinsic takes its highest element first, so the reversed order puts output x in
        // the lowest position, matching its weights.
        __m256i sa = _mm256_set_epi64x(p[3], p[2], p[1], p[0]);
        __m256i sb = _mm256_set_epi64x(q[3], q[2], q[1], q[0]);
        __m256i ma = _mm256_madd_epi16(sa, _mm256_loadu_si256((const __m256i*)(weights + size_t(x) * 4)));
        __m256i mb = _mm256_madd_epi16(sb, _mm256_loadu_si256((const __m256i*)(weights + size_t(x + 4) * 4)));
        // hadd gives [o0 o1 o4 o5 | o2 o3 o6 o7]; the permute puts them in order.
        __m256i sum = _mm256_permute4x64_epi64(_mm256_hadd_epi32(ma, mb), 0xD8);
        sum = _mm256_srai_epi32(_mm256_add_epi32(sum, round), 20);
        sum = _mm256_packs_epi32(sum, sum);
        sum = _mm256_packus_epi16(sum, sum);
        int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(sum));
        int32_t hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(sum, 1));
        std::memcpy(out + (x - x0), &lo, 4);
        std::memcpy(out + (x - x0) + 4, &hi, 4);
    }
    for (; x < x1; ++x) {
        const int16_t* src = tmp + (start[x] - hs);
        const int16_t* w = weights + size_t(x) * 4;
        int32_t acc = 0;
        for (int k = 0; k < 4; ++k) acc += int32_t(src[k]) * w[k];
        out[x - x0] = finish(acc);
    }
}

// Four interleaved channels (BGRA), two outputs at a time: each pair of taps is one multiply-add
// per channel after the two pixels' channels are interleaved.
__attribute__((target("avx2"))) void horizontalBgraAvx2(const FilterTable& h, int x0, int x1, int hs,
                                                        const int16_t* tmp, uint8_t* out) {
    const int taps = h.taps;
    const int* start = h.start.data() - h.first;
    const int16_t* weights = h.weights.data() - size_t(h.first) * taps;
    // Turns B0 G0 R0 A0 B1 G1 R1 A1 into B0 B1 G0 G1 R0 R1 A0 A1, so that one multiply-add yields
    // a two-tap sum for each channel.
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                             0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i round = _mm256_set1_epi32(1 << 19);
    auto pairOf = [taps](const int16_t* w, int k) {
        return int32_t(uint16_t(w[k])) | (k + 1 < taps ? int32_t(uint16_t(w[k + 1])) << 16 : 0);
    };
    int x = x0;
    for (; x + 2 <= x1; x += 2) {
        const int16_t* s0 = tmp + 4 * (start[x] - hs);
        const int16_t* s1 = tmp + 4 * (start[x + 1] - hs);
        const int16_t* w0 = weights + size_t(x) * taps;
        const int16_t* w1 = w0 + taps;
        __m256i acc = _mm256_setzero_si256();
        // An odd last tap reads one pixel past the window (inside the row's slack) at weight 0.
        for (int k = 0; k < taps; k += 2) {
            // Output x occupies the low lane and x + 1 the high lane; the weights p0 and p1 below
            // follow the same order.
            __m256i px = _mm256_set_m128i(_mm_loadu_si128((const __m128i*)(s1 + 4 * k)),
                                          _mm_loadu_si128((const __m128i*)(s0 + 4 * k)));
            px = _mm256_shuffle_epi8(px, shuffle);
            int32_t p0 = pairOf(w0, k), p1 = pairOf(w1, k);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(px, _mm256_set_epi32(p1, p1, p1, p1, p0, p0, p0, p0)));
        }
        acc = _mm256_srai_epi32(_mm256_add_epi32(acc, round), 20);
        // Four sums for x and four for x + 1 become eight bytes, clamped to 0...255 by the
        // saturating packs.
        __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        packed = _mm_packus_epi16(packed, packed);
        _mm_storel_epi64((__m128i*)(out + 4 * size_t(x - x0)), packed);
    }
    for (; x < x1; ++x) {
        const int16_t* src = tmp + 4 * (start[x] - hs);
        const int16_t* w = weights + size_t(x) * taps;
        int32_t a[4] = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k)
            for (int c = 0; c < 4; ++c) a[c] += int32_t(w[k]) * src[4 * k + c];
        for (int c = 0; c < 4; ++c) out[4 * size_t(x - x0) + c] = finish(a[c]);
    }
}

// Expects a tap count that is a multiple of four, which horizontalPass checks. The listed counts
// get loops of fixed length; others, such as 28, use the run-time version.
void horizontalAvx2Any(const FilterTable& h, int x0, int x1, int hs, const int16_t* tmp, uint8_t* out) {
    switch (h.taps) {
    case 4: return horizontalAvx2Taps4(h, x0, x1, hs, tmp, out);
    case 8: return horizontalAvx2<8>(h, x0, x1, hs, tmp, out);
    case 12: return horizontalAvx2<12>(h, x0, x1, hs, tmp, out);
    case 16: return horizontalAvx2<16>(h, x0, x1, hs, tmp, out);
    case 20: return horizontalAvx2<20>(h, x0, x1, hs, tmp, out);
    case 24: return horizontalAvx2<24>(h, x0, x1, hs, tmp, out);
    default: return horizontalAvx2<0>(h, x0, x1, hs, tmp, out);
    }
}
#endif

}  // namespace

// Filters the intermediates of one row into outputs [x0, x1), with out[0] belonging to x0. tmp
// must cover the windows of these outputs: hs may not exceed any of their starts, which is what
// sourceRange() yields.
void horizontalPass(const FilterTable& h, int channels, int x0, int x1, int hs, const int16_t* tmp, uint8_t* out) {
    const int taps = h.taps;
#if defined(__x86_64__)
    // buildTable can cap the taps at the width of a narrow source, say 6, and the scalar loop
    // below then takes over.
    if (channels == 1 && taps % 4 == 0 && hasAvx2()) {
        horizontalAvx2Any(h, x0, x1, hs, tmp, out);
        return;
    }
    if (channels == 4 && hasAvx2()) {
        horizontalBgraAvx2(h, x0, x1, hs, tmp, out);
        return;
    }
#endif
    for (int x = x0; x < x1; ++x) {
        int e = x - h.first;
        const int16_t* src = tmp + size_t(h.start[e] - hs) * channels;
        const int16_t* w = &h.weights[size_t(e) * taps];
        uint8_t* o = out + size_t(x - x0) * channels;
        if (channels == 4) {
            int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            for (int k = 0; k < taps; ++k) {
                int32_t wk = w[k];
                a0 += wk * src[4 * k];
                a1 += wk * src[4 * k + 1];
                a2 += wk * src[4 * k + 2];
                a3 += wk * src[4 * k + 3];
            }
            o[0] = finish(a0);
            o[1] = finish(a1);
            o[2] = finish(a2);
            o[3] = finish(a3);
        } else {
            for (int c = 0; c < channels; ++c) {
                int32_t acc = 0;
                for (int k = 0; k < taps; ++k) acc += int32_t(w[k]) * src[channels * k + c];
                o[c] = finish(acc);
            }
        }
    }
}

// Copies the pixel as one 32-bit unit; memcpy keeps this valid for an unaligned out and leaves the
// byte order as given.
void fill(uint8_t* out, int n, const uint8_t bgra[4]) {
    uint32_t v;
    std::memcpy(&v, bgra, 4);
    for (int i = 0; i < n; ++i) std::memcpy(out + 4 * size_t(i), &v, 4);
}

// Filter overshoot can lift a colour above its alpha, which premultiplied pixels must not have:
// 130 at alpha 120 becomes 120. Left alone, it would make later blends too bright.
TRAVO_CLONES
void clampToAlpha(uint8_t* px, int n) {
    for (int i = 0; i < n; ++i) {
        uint8_t a = px[4 * i + 3];
        for (int c = 0; c < 3; ++c) px[4 * i + c] = std::min(px[4 * i + c], a);
    }
}

void premultiply(uint8_t* px, int n) {
    for (int i = 0; i < n; ++i) {
        int a = px[4 * i + 3];
        for (int c = 0; c < 3; ++c) {
            // Together with the next line this divides by 255 with rounding and no division: 200
            // at alpha 128 gives 25728, plus 100 is 25828, and >> 8 leaves 100.
            int v = px[4 * i + c] * a + 128;
            px[4 * i + c] = uint8_t((v + (v >> 8)) >> 8);
        }
    }
}

void deinterleave(const uint8_t* in, int n, uint8_t* a, uint8_t* b) {
    for (int i = 0; i < n; ++i) {
        // Both bytes are read before either output is written, and index i never passes 2 * i, so
        // one of the outputs may start at in itself.
        uint8_t x = in[2 * i], y = in[2 * i + 1];
        a[i] = x;
        b[i] = y;
    }
}

// Expects one cb and one cr sample for each pixel, so subsampled chroma must be widened before the
// call. The output is opaque.
TRAVO_CLONES
void yuvToBgra(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, bool fullRange, uint8_t* out) {
    // BT.709 in 16.16 fixed point.
    const int32_t ky = fullRange ? 65536 : 76309;  // 255 / 219
    const int32_t yoff = fullRange ? 0 : 16;
    const double cs = fullRange ? 1.0 : 255.0 / 224.0;
    const int32_t rv = int32_t(std::lround(1.5748 * cs * 65536));
    const int32_t gu = int32_t(std::lround(0.187324 * cs * 65536));
    const int32_t gv = int32_t(std::lround(0.468124 * cs * 65536));
    const int32_t bu = int32_t(std::lround(1.8556 * cs * 65536));
    for (int i = 0; i < n; ++i) {
        // The 32768 is one half, added once here because yy goes into all three channels. Video
        // white, y = 235, gives (219 * 76309 + 32768) >> 16 = 255.
        int32_t yy = (int32_t(y[i]) - yoff) * ky + 32768;
        int32_t u = int32_t(cb[i]) - 128, v = int32_t(cr[i]) - 128;
        int32_t r = (yy + rv * v) >> 16;
        int32_t g = (yy - gu * u - gv * v) >> 16;
        int32_t b = (yy + bu * u) >> 16;
        // Many byte triples describe colours outside RGB, so each channel can fall below 0 or rise
        // above 255 before this clamp.
        out[4 * i + 0] = uint8_t(b < 0 ? 0 : (b > 255 ? 255 : b));
        out[4 * i + 1] = uint8_t(g < 0 ? 0 : (g > 255 ? 255 : g));
        out[4 * i + 2] = uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
        out[4 * i + 3] = 255;
    }
}

// Scales alpha along with the colours, which keeps pixels premultiplied. The factors must lie in
// 0...1, since a larger one could exceed a byte.
void scaleBy(uint8_t* px, int n, const float* factor) {
    for (int i = 0; i < n; ++i) {
        float f = factor[i];
        for (int c = 0; c < 4; ++c) px[4 * i + c] = uint8_t(px[4 * i + c] * f + 0.5f);
    }
}

void scaleUniform(uint8_t* px, int n, float factor) {
    // The factor becomes a whole number of 256ths: 0.5 gives 128 and turns 200 into 100, while 1
    // gives 256 and leaves bytes unchanged.
    int f = int(std::lround(std::clamp(factor, 0.f, 1.f) * 256));
    for (int i = 0; i < 4 * n; ++i) px[i] = uint8_t((px[i] * f + 128) >> 8);
}

// Source-over for premultiplied pixels, with the same rounded division by 255 as premultiply().
// Source 100 at alpha 128 over 200 gives 100 + 100 = 200. The cap at 255 catches a source whose
// colour exceeds its alpha.
TRAVO_CLONES
void blendOver(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t inv = 255u - src[4 * i + 3];
        for (int c = 0; c < 4; ++c) {
            uint32_t t = dst[4 * i + c] * inv + 128;
            uint32_t v = src[4 * i + c] + ((t + (t >> 8)) >> 8);
            dst[4 * i + c] = uint8_t(v > 255 ? 255 : v);
        }
    }
}

// Only adds, so the caller clears acc before the first image of a sum and calls roundAccumulated
// after the last.
TRAVO_CLONES
void accumulate(const uint8_t* px, int n, float weight, float* acc) {
    for (int i = 0; i < 4 * n; ++i) acc[i] += weight * px[i];
}

TRAVO_CLONES
void roundAccumulated(const float* acc, int n, uint8_t* out) {
    for (int i = 0; i < n; ++i) {
        // Alpha is limited first because it is the ceiling for the colours below; that keeps the
        // result premultiplied when weights sum to more than one or are negative.
        float a = std::clamp(acc[4 * i + 3], 0.f, 255.f);
        for (int c = 0; c < 3; ++c) out[4 * i + c] = uint8_t(std::clamp(acc[4 * i + c], 0.f, a) + 0.5f);
        out[4 * i + 3] = uint8_t(a + 0.5f);
    }
}

// Its own inverse: it turns B G R A into R G B A and back.
void swapRedBlue(uint8_t* px, int n) {
    for (int i = 0; i < n; ++i) std::swap(px[4 * i], px[4 * i + 2]);
}

// Converts two rows, a above b, into two luma rows and one chroma row. For a lone last row pass
// null for y1 and a valid row for b, as yuvOf does with the same row twice, because chroma reads b
// in any case. Alpha is not read, so premultiplied input comes out flattened onto black.
TRAVO_CLONES
void bgraToYuv420Rows(const uint8_t* a, const uint8_t* b, int n, bool fullRange, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                      uint8_t* cr) {
    // BT.709, 16-bit fixed point. Luma scale 219/255 (video) or 1 (full); chroma 224/255 or 1.
    const double ls = fullRange ? 1.0 : 219.0 / 255.0, cs = fullRange ? 1.0 : 224.0 / 255.0;
    const int32_t yr = int32_t(std::lround(0.2126 * ls * 65536)), yg = int32_t(std::lround(0.7152 * ls * 65536)),
                  yb = int32_t(std::lround(0.0722 * ls * 65536));
    const int32_t ur = int32_t(std::lround(-0.114572 * cs * 65536)), ug = int32_t(std::lround(-0.385428 * cs * 65536)),
                  ub = int32_t(std::lround(0.5 * cs * 65536));
    const int32_t vr = int32_t(std::lround(0.5 * cs * 65536)), vg = int32_t(std::lround(-0.454153 * cs * 65536)),
                  vb = int32_t(std::lround(-0.045847 * cs * 65536));
    // Contains the black level and half a unit for rounding. Video white then comes to 235: the
    // three weights sum to 56284, and 255 * 56284 plus this offset, shifted by 16, is 235.
    const int32_t yoff = (fullRange ? 0 : 16) * 65536 + 32768;
    for (int i = 0; i < n; ++i) {
        y0[i] = uint8_t((yr * a[4 * i + 2] + yg * a[4 * i + 1] + yb * a[4 * i] + yoff) >> 16);
    }
    if (y1)
        for (int i = 0; i < n; ++i)
            y1[i] = uint8_t((yr * b[4 * i + 2] + yg * b[4 * i + 1] + yb * b[4 * i] + yoff) >> 16);
    int half = (n + 1) / 2;
    for (int i = 0; i < half; ++i) {
        // With an odd width the last column is counted twice: for n = 5, i = 2 uses column 4 for
        // both j0 and j1.
        int j0 = 2 * i, j1 = std::min(2 * i + 1, n - 1);
        int32_t R = a[4 * j0 + 2] + a[4 * j1 + 2] + b[4 * j0 + 2] + b[4 * j1 + 2];
        int32_t G = a[4 * j0 + 1] + a[4 * j1 + 1] + b[4 * j0 + 1] + b[4 * j1 + 1];
        int32_t B = a[4 * j0] + a[4 * j1] + b[4 * j0] + b[4 * j1];
        // R, G and B are sums of four pixels, so the shift is 16 + 2 and the offset of 128 and a
        // half is multiplied by four to match.
        int32_t u = (ur * R + ug * G + ub * B + 4 * (128 * 65536 + 32768)) >> 18;
        int32_t v = (vr * R + vg * G + vb * B + 4 * (128 * 65536 + 32768)) >> 18;
        // The clamp is needed even for valid input: pure blue in full range works out at exactly
        // 256.
        cb[i] = clampByte(u);
        cr[i] = clampByte(v);
    }
}

// Builds the line that remap() applies to luma bytes. From full to video range 0 goes to 16 and
// 255 to 235.
RangeMap RangeMap::luma(bool fromFull, bool toFull) {
    RangeMap m;
    if (fromFull == toFull) {
        // Even with nothing to convert, video range keeps its limits, so that remap() pulls filter
        // overshoot back into 16...235.
        if (!toFull) m.lo = 16, m.hi = 235;
        return m;
    }
    double k = fromFull ? 219.0 / 255.0 : 255.0 / 219.0;
    double offset = fromFull ? 16 : -16 * k;
    m.mul = int32_t(std::lround(k * 65536));
    // The extra 0.5 makes the truncating shift in remap() round to nearest.
    m.add = int32_t(std::lround((offset + 0.5) * 65536));
    if (!toFull) m.lo = 16, m.hi = 235;
    return m;
}

// As luma(), but scaled about the neutral value: 128 stays 128 in either direction, and full-range
// 255 becomes 240.
RangeMap RangeMap::chroma(bool fromFull, bool toFull) {
    RangeMap m;
    if (fromFull == toFull) {
        if (!toFull) m.lo = 16, m.hi = 240;
        return m;
    }
    double k = fromFull ? 224.0 / 255.0 : 255.0 / 224.0;
    m.mul = int32_t(std::lround(k * 65536));
    m.add = int32_t(std::lround((128 - 128 * k + 0.5) * 65536));
    if (!toFull) m.lo = 16, m.hi = 240;
    return m;
}

TRAVO_CLONES
void remap(uint8_t* p, int n, const RangeMap& map) {
    const uint8_t lo = map.lo, hi = map.hi;
    // With an identity line only the limits are left to apply, and that works on bytes without
    // widening them.
    if (map.mul == 65536 && map.add == 0) {
        for (int i = 0; i < n; ++i) p[i] = std::min(std::max(p[i], lo), hi);
        return;
    }
    const int32_t mul = map.mul, add = map.add;
    for (int i = 0; i < n; ++i) {
        int32_t v = (p[i] * mul + add) >> 16;
        // The limits are applied to the signed value before it is narrowed. Going from video to
        // full range, a byte of 10 comes out negative and would wrap to a bright value otherwise.
        v = v < lo ? lo : (v > hi ? hi : v);
        p[i] = uint8_t(v);
    }
}

// The single-plane counterpart of accumulate(): one float for each byte, added to what acc already
// holds.
TRAVO_CLONES
void accumulateBytes(const uint8_t* p, int n, float weight, float* acc) {
    for (int i = 0; i < n; ++i) acc[i] += weight * p[i];
}

TRAVO_CLONES
void roundBytes(const float* acc, int n, uint8_t* out) {
    // The clamp comes before the half is added, so the largest value is 255.5, which truncates to
    // 255 and still fits a byte. No limit by alpha applies here, unlike in roundAccumulated.
    for (int i = 0; i < n; ++i) out[i] = uint8_t(std::clamp(acc[i], 0.f, 255.f) + 0.5f);
}

}  // namespace travo::kernels
