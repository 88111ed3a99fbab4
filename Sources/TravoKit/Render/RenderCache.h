// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cache of what scene renderers share, each part kept by exactly what it depends on, so that
// a look change costs only what it changes: backgrounds per background and canvas size, shadows
// per layout, backdrops (the shadow flattened onto the background) per both, cursor art per
// recording, cursor tracks per recording and smoothing, camera paths per cursor track, layout and
// zoom plan, pill tracks per recording, shortcut settings and pill height. A new zoom level reuses
// the backdrop; a new background reuses the camera path; a new padding reuses the background. Each
// list keeps its newest entry first and is capped (8 backgrounds, 6 shadows, 6 backdrops, 4
// cursor-art maps, 4 cursor tracks, 6 camera paths, 4 pill tracks); the cache is never cleared,
// so its caps bound its memory. Backgrounds are
// rasterised by the cache's image renderer, which must outlive it. Whoever makes scene renderers
// keeps one cache and hands it to each; `shared()` is the process-wide default (on
// ImageRenderer::shared()) that tools and, so far, the application pass.
//
// Thread-safety: every member function may be called from any thread. One private lock guards
// the four lists; it is never held while a value is computed or while another lock is taken, so
// two threads that miss on the same key both compute it (the duplicate only takes a slot).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle/KeyNames.h"
#include "Bundle/Layout.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "CursorArt.h"
#include "Timeline/TimeMap.h"
#include "Image/Image.h"
#include "Image/ImageRenderer.h"
#include "Motion/CameraPath.h"
#include "Motion/CursorTrack.h"
#include "Motion/ZoomPlan.h"
#include "PillTrack.h"

namespace travo {

using CursorArtMap = std::map<std::string, std::shared_ptr<const CursorArt>>;

class RenderCache {
public:
    static RenderCache& shared();

    static constexpr size_t kBackgroundCap = 8;
    static constexpr size_t kShadowCap = 6;
    static constexpr size_t kArtCap = 4;
    static constexpr size_t kTrackCap = 4;
    static constexpr size_t kBackdropCap = 6;
    static constexpr size_t kPathCap = 6;
    static constexpr size_t kPillCap = 4;

    std::shared_ptr<const CursorTrack> cursorTrack(const Recording& recording, double smoothing, bool clickEffect);
    // Rasterised once into a bitmap of the canvas.
    Image background(const Style::Background& background, Size canvas);
    Image shadow(const Layout& layout, double radius, double shortSide);
    // The shadow composited onto the background, rasterised once into one opaque bitmap of the
    // canvas (from the cached background and shadow).
    Image backdrop(const Style::Background& background, const Layout& layout, double radius, double shortSide);
    // The camera path for a recording's cursor track (as cursorTrack() gives it), a layout and a plan.
    std::shared_ptr<const CameraPath> cameraPath(const Recording& recording, double smoothing, bool clickEffect,
                                                 const Layout& layout, const ZoomPlan& plan);
    // The recording's shortcut pills (none unless `showShortcuts`); its drawn pills are shared by
    // every renderer that gets the same track.
    std::shared_ptr<const PillTrack> pillTrack(const Recording& recording, bool showShortcuts,
                                               const std::string& hotkeyLabel, double height,
                                               KeyNames names = KeyNames::words, const TimeMap& map = {});
    // Every cursor picture of the recording that loads; missing or unreadable files are skipped.
    std::shared_ptr<const CursorArtMap> cursorArt(const Recording& recording);
    const std::shared_ptr<const CursorArt>& fallbackCursor() const { return fallback_; }

    // Loads a recording's cursor art without caching it, for the shapes the recording shows (the
    // ids named by its `cursors` changes). A picture that is missing, not a regular file inside the
    // bundle, larger than limits::kMaxCursorPictureSide or not the shape of its entry is left out,
    // so the arrow is drawn for it. Entries alike (same picture, size and hot spot) share one art;
    // at most kMaxCursorShapes arts are built, from pictures of kMaxCursorArtPixels in all.
    static constexpr size_t kMaxCursorShapes = 256;
    static constexpr size_t kMaxCursorArtPixels = size_t(8) << 20;
    static CursorArtMap loadCursorArt(const Recording& recording);
    // Whether a cursor picture has its entry's shape (`points`) at 0.9 to 16 pixels per point.
    static bool pictureMatchesEntry(const Bitmap& picture, Size points);

    // Entry counts, for tests and diagnostics.
    struct Counts {
        size_t backgrounds, shadows, arts, tracks;
    };
    Counts counts() const;
    // How many values each list has computed (its misses) since the cache was made: what a look
    // change cost, counted rather than timed.
    struct Computed {
        size_t backgrounds = 0, shadows = 0, backdrops = 0, arts = 0, tracks = 0, paths = 0, pills = 0;
        friend bool operator==(const Computed&, const Computed&) = default;
    };
    Computed computed() const;

    explicit RenderCache(const ImageRenderer& images);
    RenderCache(const RenderCache&) = delete;
    RenderCache& operator=(const RenderCache&) = delete;

    // What rasterises the backgrounds, and what scene renderers made on this cache draw with.
    const ImageRenderer& imageRenderer() const { return images_; }

private:
    template <typename V>
    using List = std::vector<std::pair<std::string, V>>;

    template <typename V, typename F>
    V lookUp(List<V>& list, size_t cap, size_t& misses, const std::string& key, const F& compute);
    static std::string trackKey(const Recording& recording, double smoothing, bool clickEffect);

    const ImageRenderer& images_;
    mutable std::mutex lock_;
    List<Image> backgrounds_;                          // guarded by lock_
    List<Image> shadows_;                              // guarded by lock_
    List<std::shared_ptr<const CursorArtMap>> arts_;   // guarded by lock_
    List<std::shared_ptr<const CursorTrack>> tracks_;  // guarded by lock_
    List<Image> backdrops_;                            // guarded by lock_
    List<std::shared_ptr<const CameraPath>> paths_;    // guarded by lock_
    List<std::shared_ptr<const PillTrack>> pills_;     // guarded by lock_
    Computed computed_;                                // guarded by lock_
    std::shared_ptr<const CursorArt> fallback_;        // immutable
};

}  // namespace travo
