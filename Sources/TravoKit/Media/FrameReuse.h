// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reusing the frame rendered before: when a frame draws the same as the one before (same source
// frames, same renderer state), its buffer is shown or written again; when the camera and the
// content stand still and only the cursor, the pill or some rows of the screen picture differ,
// the frame before is copied and only the rows that show them are drawn again. Shared by the
// export's reader and the editor's player.
//
// Thread-safety: plain values and functions of their arguments.

#include <array>
#include <optional>

#include "Image/ImageRenderer.h"
#include "Image/SourceFrame.h"
#include "Render/SceneRenderer.h"

namespace travo {

class FrameRenderer;

namespace frame_reuse {

using Rows = SceneRenderer::Rows;

// What a rendered frame was made from: the source frames (by their buffers and times) and the
// renderer's state; a later frame made from the same shares its buffer.
struct Made {
    std::array<const void*, 4> sources{};
    double screenTime = 0, cameraTime = 0;
    SceneRenderer::FrameState state;
    SourceFrame screen;  // kept, to find what the next screen frame changed
    SourceFrame out;
};

// Fills in the sources of `m` (not its state or output).
void identify(Made& m, const SourceFrame& screen, const std::optional<SourceFrame>& camera);

// The rows (top-down) in which two screen frames' pixels differ: none when they are the same
// picture; nothing when they cannot be compared.
std::optional<Rows> differingRows(const SourceFrame& a, const SourceFrame& b);

// Copies every row of `from` outside `rows` (even bounds) into `to`.
void copyRowsOutside(const SourceFrame& from, const PixelBuffer& to, Rows rows);

// What the frame made from `next`'s sources in `state` must draw, given the frame before:
// no rows (empty): the frame before as it is; some rows (even bounds): the frame before with those
// rows drawn again; nothing: the whole frame.
std::optional<Rows> rowsToDraw(const FrameRenderer& renderer, const Made& previous, const Made& next,
                               const SceneRenderer::FrameState& state);

}  // namespace frame_reuse
}  // namespace travo
