// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's still pictures: a styled frame of a recording (rendered like the finished video
// but small, without zooms or motion blur), a plain frame of a movie file, and the JPEG file the
// library keeps inside the bundle ("thumb.jpg").
//
// Every function blocks; callers run them off their UI thread. No state is kept.

#include <filesystem>
#include <memory>

#include "Base/Error.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "Image/Bitmap.h"
#include "Render/SceneRenderer.h"

namespace travo::Thumbnail {

// The library asks for this width.
inline constexpr int kLibraryWidth = 720;

// The styled picture at min(0.3 × duration, 3) s of the video (after the cuts and speed-ups of
// `scene.edits`, which the caller reads from the bundle: nothing here reads a bundle file besides
// the media; the caller gives `scene.redactions` too, else the renderer falls back on the bundle's): the look with zoom off and motion blur off, on a canvas whose short side is 9/16 of
// `width`, fitted within width × width pixels. `scene` carries the label of the user's own record
// hotkey, left out of the pills; `cache` (and its image renderer) draws it.
Result<std::shared_ptr<Bitmap>> make(const Recording& recording, const Style& style, int width = kLibraryWidth,
                                     const SceneRendererOptions& scene = {}, RenderCache& cache = RenderCache::shared());

struct RawFrame {
    std::shared_ptr<Bitmap> image;
    double durationSeconds = 0;
};
// The frame of a movie at min(0.3 × its duration, 3) s, fitted within width × width pixels.
Result<RawFrame> raw(const std::filesystem::path& videoURL, int width = kLibraryWidth,
                     const ImageRenderer& images = ImageRenderer::shared());

// Writes the picture as a JPEG at quality 0.85, replacing any file there (atomically).
Status writeJPEG(const Bitmap& image, const std::filesystem::path& url);

// The time of the thumbnail frame for a duration, on a 1/600 s grid.
double frameTime(double durationSeconds);

}  // namespace travo::Thumbnail
