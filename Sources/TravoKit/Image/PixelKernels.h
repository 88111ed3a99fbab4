// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inner loops of the image evaluator, kept apart so that they can be built with full
// optimisation and dispatched to AVX2 where the processor has it. Internal to the Image module.
//
// Pixels are premultiplied B, G, R, A bytes unless a function says otherwise.

#include <cstdint>
#include <functional>
#include <vector>

namespace travo::kernels {

// bilinear: two taps a side at most, for enlarging; tent: the same triangle widened to the
// reduction when shrinking (a box-like average, three or four taps at 2/3: cheap, no aliasing,
// a little softer than Lanczos); lanczos3: widened likewise, sharpest and dearest.
enum class Kernel { bilinear, tent, lanczos3 };

// Weights of a separable filter: for each output index o in [first, first + count), `taps`
// source indices starting at start[o - first], each with a 14-bit fixed-point weight. Every
// window lies inside the source range, so loops never check bounds.
struct FilterTable {
    int first = 0;
    int count = 0;
    int taps = 0;
    std::vector<int> start;
    std::vector<int16_t> weights;

    // The source indices [lo, hi) that outputs [x0, x1) read.
    void sourceRange(int x0, int x1, int& lo, int& hi) const;
};

// Output o samples the source coordinate scale * o + offset (index space, pixel i centred at
// i + 0.5). sourcePerOutput widens the tent and Lanczos kernels when downscaling. [lo, hi) is the source
// range that exists; `clamp` repeats its edge pixels, otherwise taps outside it are dropped and
// the output fades to transparent. `align` pads the tap count to a multiple (for SIMD).
struct TableSpec {
    int first = 0, end = 0;
    double scale = 1, offset = 0;
    double sourcePerOutput = 1;
    Kernel kernel = Kernel::bilinear;
    int lo = 0, hi = 0;
    bool clamp = false;
    int align = 1;
    bool operator==(const TableSpec&) const = default;
};
FilterTable buildTable(const TableSpec& tableSpec);

struct PlaneSource {
    const uint8_t* base = nullptr;
    int stride = 0;    // bytes per row
    int channels = 1;  // interleaved bytes per sample: 1 (a plane), 2 (CbCr), 4 (BGRA)
};

// Vertical pass for output row R over source columns [hs, he): 16-bit values with 6 fractional bits.
void verticalPass(const PlaneSource& src, const FilterTable& v, int R, int hs, int he, int16_t* tmp);
// Horizontal pass over outputs [x0, x1) from the vertical pass's row (which starts at column hs).
void horizontalPass(const FilterTable& h, int channels, int x0, int x1, int hs, const int16_t* tmp, uint8_t* out);

void fill(uint8_t* out, int n, const uint8_t bgra[4]);
void clampToAlpha(uint8_t* px, int n);
void premultiply(uint8_t* px, int n);
void deinterleave(const uint8_t* in, int n, uint8_t* a, uint8_t* b);
void yuvToBgra(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, bool fullRange, uint8_t* out);
void scaleBy(uint8_t* px, int n, const float* factor);
void scaleUniform(uint8_t* px, int n, float factor);
void blendOver(const uint8_t* src, uint8_t* dst, int n);
void accumulate(const uint8_t* px, int n, float weight, float* acc);
void roundAccumulated(const float* acc, int n, uint8_t* out);
void swapRedBlue(uint8_t* px, int n);
// Two rows of BGRA to two rows of luma and one row of chroma (2 × 2 average), BT.709.
// y1 may be null for a last odd row.
void bgraToYuv420Rows(const uint8_t* a, const uint8_t* b, int n, bool fullRange, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                      uint8_t* cr);

// One plane value v becomes clamp((v * mul + add) >> 16, lo, hi): a change of range (video
// <-> full) and the clamp to the output's legal values in one pass.
struct RangeMap {
    int32_t mul = 65536, add = 0;
    uint8_t lo = 0, hi = 255;
    bool isIdentity() const { return mul == 65536 && add == 0 && lo == 0 && hi == 255; }
    static RangeMap luma(bool fromFull, bool toFull);
    static RangeMap chroma(bool fromFull, bool toFull);
};
void remap(uint8_t* p, int n, const RangeMap& map);
// acc[i] += weight * p[i], and back to bytes rounded and clamped.
void accumulateBytes(const uint8_t* p, int n, float weight, float* acc);
void roundBytes(const float* acc, int n, uint8_t* out);

}  // namespace travo::kernels
