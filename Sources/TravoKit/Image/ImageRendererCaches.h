// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the image renderer keeps between frames: an export at rest asks for the same few filter
// tables every frame, and draws the same opaque bitmap (the backdrop) unscaled into 4:2:0 frame
// after frame. Both are kept newest first up to a small cap; converted planes are dropped soon
// after their bitmap is gone.
//
// Thread-safety: every call may come from any thread. The lock is never held while a table or
// planes are built; two threads that miss on the same entry both build it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "PixelKernels.h"

namespace travo {

class ImageRendererCaches {
public:
    using TableRef = std::shared_ptr<const kernels::FilterTable>;

    TableRef table(const kernels::TableSpec& tableSpec);

    // An opaque bitmap converted to 4:2:0 once (BT.709, the 2 × 2 chroma average of the BGRA
    // path), for bitmaps drawn unscaled into 4:2:0 output frame after frame (the backdrop).
    struct YuvPlanes {
        int width = 0, height = 0, chromaStride = 0;
        std::vector<uint8_t> y, cb, cr;
    };
    using YuvRef = std::shared_ptr<const YuvPlanes>;

    YuvRef yuvOf(const BitmapRef& bitmap, bool fullRange);

private:
    static constexpr size_t kTableCap = 48;  // a few MB at 4K
    static constexpr size_t kPlaneCap = 4;   // 12 MB each at 4K
    struct PlaneEntry {
        std::weak_ptr<const Bitmap> bitmap;
        bool fullRange = false;
        YuvRef planes;
    };
    std::mutex mutex_;
    std::vector<std::pair<kernels::TableSpec, TableRef>> tables_;  // newest first; guarded by mutex_
    std::vector<PlaneEntry> planes_;                               // newest first; guarded by mutex_
};

}  // namespace travo
