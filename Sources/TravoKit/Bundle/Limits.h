// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a recording and a look can be. Numbers read from a bundle outside these bounds are
// decoding errors that name the file and the key, and sizes computed from valid numbers are
// kept within them, so nothing downstream sizes a buffer or a loop from an absurd value.

#include <cstddef>

namespace travo::limits {

inline constexpr double kMaxVideoSide = 16384;           // video or canvas pixels, either side
inline constexpr double kMaxCursorPictureSide = 512;     // pixels of a cursor picture, either side
inline constexpr double kMaxCursorPointSide = 512;       // points of a cursor entry, either side
inline constexpr double kMaxCoordinate = 1e7;            // any logged position, points or pixels
inline constexpr double kMaxScale = 64;                  // video pixels per screen point
inline constexpr double kMaxDuration = 7 * 24 * 3600.0;  // seconds, and any logged time
inline constexpr size_t kMaxCursorImages = 4096;
inline constexpr size_t kMaxPauses = 100000;
// The wallpaper: any real desktop picture, but not a decompression bomb.
inline constexpr int kMaxWallpaperSide = 16384;
inline constexpr long long kMaxWallpaperPixels = 8192LL * 8192;

}  // namespace travo::limits
