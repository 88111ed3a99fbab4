// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameReuse.h"

#include <algorithm>
#include <cstring>

#include "TravoComposition.h"

namespace travo::frame_reuse {

// Records addresses and times, not pixels, so rowsToDraw can tell an unchanged source without
// reading it. Without a valid camera, slots 2 and 3 are null and cameraTime keeps what `m` held, 0
// in a fresh Made.
void identify(Made& m, const SourceFrame& screen, const std::optional<SourceFrame>& camera) {
    m.sources = {screen.keeper.get(), screen.planes[0], nullptr, nullptr};
    m.screenTime = screen.time;
    m.screen = screen;
    if (camera && camera->isValid()) {
        m.sources[2] = camera->keeper.get();
        m.sources[3] = camera->planes[0];
        m.cameraTime = camera->time;
    }
}

std::optional<Rows> differingRows(const SourceFrame& a, const SourceFrame& b) {
    if (a.format != b.format || a.width != b.width || a.height != b.height || a.nv12 != b.nv12 || !a.isValid() ||
        !b.isValid())
        return std::nullopt;
    const bool yuv = a.format != PixelFormat::bgra;
    // Chroma planes are checked here because `same` reads them unconditionally: one interleaved
    // plane for nv12, otherwise two.
    if (yuv && (!a.planes[1] || !b.planes[1] || (!a.nv12 && (!a.planes[2] || !b.planes[2])))) return std::nullopt;
    // A 4:2:0 row pair is compared with its chroma row.
    const int step = yuv ? 2 : 1;
    auto same = [&](int y) {
        // An odd height leaves a last pair of one row: with height 5, the pair at 4 compares row 4
        // alone.
        const int rows = std::min(step, a.height - y);
        const size_t luma = yuv ? size_t(a.width) : 4 * size_t(a.width);
        for (int k = 0; k < rows; ++k)
            if (std::memcmp(a.planes[0] + size_t(y + k) * a.strides[0], b.planes[0] + size_t(y + k) * b.strides[0],
                            luma) != 0)
                return false;
        if (!yuv) return true;
        const int c = y / 2;
        const size_t chroma = a.nv12 ? 2 * size_t((a.width + 1) / 2) : size_t((a.width + 1) / 2);
        for (int p = 1; p <= (a.nv12 ? 1 : 2); ++p)
            if (std::memcmp(a.planes[p] + size_t(c) * a.strides[p], b.planes[p] + size_t(c) * b.strides[p], chroma) != 0)
                return false;
        return true;
    };
    // Scans from the top, then from the bottom, so equal rows between two differences count as
    // differing. In a 4:2:0 picture of height 5 where just row 3 changed, the result is {2, 4}.
    int first = 0;
    while (first < a.height && same(first)) first += step;
    if (first >= a.height) return Rows{};
    int last = (a.height - 1) / step * step;
    while (last > first && same(last)) last -= step;
    return Rows{first, std::min(a.height, last + step)};
}

// Sizes come from `to`, so `from` needs the same dimensions and plane layout. For rows {2, 4} at
// height 5, luma rows 0, 1 and 4 and chroma rows 0 and 2 are copied.
void copyRowsOutside(const SourceFrame& from, const PixelBuffer& to, Rows rows) {
    const bool yuv = to.format == BufferFormat::yuv420;
    for (int p = 0; p < (yuv ? 3 : 1); ++p) {
        const bool chroma = p > 0;
        const int height = chroma ? (to.height + 1) / 2 : to.height;
        const size_t bytes = yuv ? size_t(chroma ? (to.width + 1) / 2 : to.width) : 4 * size_t(to.width);
        auto copy = [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                std::memcpy(to.planes[p] + size_t(y) * to.strides[p], from.planes[p] + size_t(y) * from.strides[p], bytes);
        };
        copy(0, chroma ? rows.first / 2 : rows.first);
        copy(chroma ? (rows.end + 1) / 2 : rows.end, height);
    }
}

std::optional<Rows> rowsToDraw(const FrameRenderer& renderer, const Made& previous, const Made& next,
                               const SceneRenderer::FrameState& state) {
    // A camera change means the whole frame, as the camera's pixels are never compared.
    if (previous.sources[2] != next.sources[2] || previous.sources[3] != next.sources[3] ||
        previous.cameraTime != next.cameraTime)
        return std::nullopt;
    std::optional<Rows> screenRows;
    // The same buffer at the same time needs no pixel comparison.
    if (previous.sources[0] == next.sources[0] && previous.sources[1] == next.sources[1] &&
        previous.screenTime == next.screenTime)
        screenRows = Rows{};
    else screenRows = differingRows(previous.screen, next.screen);
    if (!screenRows) return std::nullopt;
    std::optional<Rows> rows = state == previous.state && screenRows->isEmpty()
                                   ? Rows{}
                                   : renderer.changedRows(previous.state, state, *screenRows);
    // Copying the rest of the previous frame only pays when a good part stays.
    const int height = int(renderer.canvas().height);
    // At height 1080, 540 rows are still drawn alone, while 541 mean the whole frame. The test
    // comes before the rounding below, which can add a row at each end.
    if (rows && 2 * (rows->end - rows->first) > height) rows.reset();
    // Even bounds, as a 4:2:0 frame is drawn in row pairs.
    if (rows && !rows->isEmpty())
        rows = Rows{std::max(0, rows->first & ~1), std::min(height, rows->end + (rows->end & 1))};
    return rows;
}

}  // namespace travo::frame_reuse
