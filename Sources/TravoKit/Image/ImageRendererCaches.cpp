// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageRendererCaches.h"

#include <algorithm>

namespace travo {

// Remembers filter tables by their specification and converted planes by bitmap identity, in two
// short lists. A lookup searches under mutex_, builds with the lock released on a miss, then locks
// again to insert in front and drop the last entry beyond the cap. Results are shared pointers, so
// an entry dropped from a list stays valid for whoever still holds it.
ImageRendererCaches::TableRef ImageRendererCaches::table(const kernels::TableSpec& tableSpec) {
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < tables_.size(); ++i)
            if (tables_[i].first == tableSpec) {
                TableRef found = tables_[i].second;
                // Moves the hit to the front: a hit at index 2 turns A B C into C A B.
                std::rotate(tables_.begin(), tables_.begin() + long(i), tables_.begin() + long(i) + 1);
                return found;
            }
    }
    auto built = std::make_shared<const kernels::FilterTable>(kernels::buildTable(tableSpec));
    std::lock_guard lock(mutex_);
    tables_.insert(tables_.begin(), {tableSpec, built});
    if (tables_.size() > kTableCap) tables_.pop_back();
    return built;
}

ImageRendererCaches::YuvRef ImageRendererCaches::yuvOf(const BitmapRef& bitmap, bool fullRange) {
    // Compares ownership, not addresses, so a new bitmap at a freed one's address does not match
    // old planes.
    auto same = [&](const std::weak_ptr<const Bitmap>& w) { return !w.owner_before(bitmap) && !bitmap.owner_before(w); };
    {
        // Planes of bitmaps that are gone are dropped here, so that they do not outlive
        // their renderer by long.
        std::lock_guard lock(mutex_);
        std::erase_if(planes_, [](const PlaneEntry& e) { return e.bitmap.expired(); });
        for (const auto& e : planes_)
            if (e.fullRange == fullRange && same(e.bitmap)) return e.planes;
    }
    auto built = std::make_shared<YuvPlanes>();
    const Bitmap& b = *bitmap;
    built->width = b.width;
    built->height = b.height;
    built->chromaStride = (b.width + 1) / 2;
    built->y.resize(size_t(b.width) * b.height);
    built->cb.resize(size_t(built->chromaStride) * ((b.height + 1) / 2));
    built->cr.resize(built->cb.size());
    for (int r = 0; r < b.height; r += 2) {
        bool second = r + 1 < b.height;
        uint8_t* y0 = built->y.data() + size_t(r) * b.width;
        // On an odd height the last row is paired with itself, which keeps the chroma average
        // right.
        kernels::bgraToYuv420Rows(b.row(r), b.row(second ? r + 1 : r), b.width, fullRange, y0,
                                  second ? y0 + b.width : nullptr, built->cb.data() + size_t(r / 2) * built->chromaStride,
                                  built->cr.data() + size_t(r / 2) * built->chromaStride);
    }
    std::lock_guard lock(mutex_);
    std::erase_if(planes_, [](const PlaneEntry& e) { return e.bitmap.expired(); });
    planes_.insert(planes_.begin(), {bitmap, fullRange, built});
    if (planes_.size() > kPlaneCap) planes_.pop_back();
    return built;
}

}  // namespace travo
