// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One captured cursor shape turned into a small pyramid of pre-shadowed bitmaps, so that the
// renderer can draw the cursor at any size with a soft drop shadow and its hot spot exactly on
// the smoothed cursor position. `arrow()` is the drawn fallback for shapes without a picture.
//
// Levels are sorted by pixelsPerPoint ascending; each bitmap has a transparent margin of four
// points around the cursor. Hot spots are in pixels of the level's bitmap, origin bottom-left.
//
// Thread-safety: immutable after construction; share freely between threads.

#include <memory>
#include <vector>

#include "Base/Geometry.h"
#include "Image/Bitmap.h"
#include "Image/Image.h"

namespace travo {

class CursorArt {
public:
    struct Level {
        BitmapRef image;
        double pixelsPerPoint = 1;
        Point hotSpot;  // pixels of `image`, origin bottom-left
    };

    // `pointSize` is the cursor's size in points; `hotSpot` is in points from the image's
    // top-left corner. A bitmap with fewer than 0.9 pixels per point yields no levels.
    CursorArt(const Bitmap& image, Size pointSize, Point hotSpot);

    // The fallback arrow (levels at 1, 2, 4 and 8 pixels per point).
    static std::shared_ptr<const CursorArt> arrow();

    const std::vector<Level>& levels() const { return levels_; }
    bool isEmpty() const { return levels_.empty(); }

    // The cursor at `pixelsPerPoint`, its hot spot on `hotSpotAt` (output image coordinates):
    // the first level at least that fine (else the finest), scaled by the remaining factor.
    Image image(double pixelsPerPoint, Point hotSpotAt) const;

private:
    std::vector<Level> levels_;
};

}  // namespace travo
