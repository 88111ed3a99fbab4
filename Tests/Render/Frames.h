// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Source frames made in memory for the renderer tests.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Image/SourceFrame.h"

namespace travo::test {

// A full-range 4:2:0 frame whose luma is luma(x, y) (y from the top) and whose chroma is flat.
inline SourceFrame yuvFrame(int w, int h, const std::function<uint8_t(int, int)>& luma, uint8_t cb = 128, uint8_t cr = 128) {
    struct Planes {
        std::vector<uint8_t> y, cb, cr;
    };
    auto p = std::make_shared<Planes>();
    int cw = (w + 1) / 2, ch = (h + 1) / 2;
    p->y.resize(size_t(w) * h);
    p->cb.assign(size_t(cw) * ch, cb);
    p->cr.assign(size_t(cw) * ch, cr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->y[size_t(y) * w + x] = luma(x, y);
    SourceFrame f;
    f.format = PixelFormat::yuv420FullRange;
    f.width = w;
    f.height = h;
    f.planes = {p->y.data(), p->cb.data(), p->cr.data()};
    f.strides = {w, cw, cw};
    f.keeper = p;
    return f;
}

// Detail at every scale: smooth gradients plus fine stripes and rings, like text on a screen.
inline uint8_t busyPattern(int x, int y) {
    double v = 128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.021) + 40 * std::sin((x * x + y * y) * 0.0004);
    if ((x / 3 + y / 7) % 5 == 0) v += 30;
    return uint8_t(std::clamp(v, 0.0, 255.0));
}

}  // namespace travo::test
