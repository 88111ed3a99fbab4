// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picture files: PNG, JPEG and WebP read into premultiplied bitmaps (wallpapers, cursor art,
// thumbnails), PNG written (stills, cursor shapes).
//
// Thread-safety: the functions may run on any thread at the same time.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Base/Error.h"
#include "Bitmap.h"

namespace travo {

// What a picture file may declare before any pixel is decoded.
struct ImageLimits {
    int maxSide = 16384;
    int64_t maxPixels = int64_t(8192) * 8192;
    // When set, the file (links resolved) must lie inside this folder.
    std::filesystem::path within;
};

// Reads a PNG, JPEG or WebP file (chosen by content) into a premultiplied bitmap. Only a regular file
// is opened, and its header is checked against `limits` before its pixels are decoded, so a
// small file that claims a huge picture fails at once.
Result<std::shared_ptr<Bitmap>> readImageFile(const std::filesystem::path& path, const ImageLimits& limits = {});
// Writes a bitmap as an 8-bit RGBA PNG, atomically.
Status writePNG(const Bitmap& bitmap, const std::filesystem::path& path);

}  // namespace travo
