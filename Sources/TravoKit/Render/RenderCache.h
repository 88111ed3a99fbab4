#pragma once
// The cache of what scene renderers share: backgrounds per look and canvas size,
// shadows per layout, cursor art per recording, cursor tracks per recording and smoothing. Each
// list keeps its newest entry first and is capped (8 backgrounds, 6 shadows, 4 cursor-art maps,
// 4 cursor tracks); the cache is never cleared, so its caps bound its memory. Backgrounds are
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

#include "Bundle/Layout.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "CursorArt.h"
#include "Image/Image.h"
#include "Image/ImageRenderer.h"
#include "Motion/CursorTrack.h"

namespace travo {

using CursorArtMap = std::map<std::string, std::shared_ptr<const CursorArt>>;

class RenderCache {
public:
    static RenderCache& shared();

    static constexpr size_t kBackgroundCap = 8;
    static constexpr size_t kShadowCap = 6;
    static constexpr size_t kArtCap = 4;
    static constexpr size_t kTrackCap = 4;

    std::shared_ptr<const CursorTrack> cursorTrack(const Recording& recording, double smoothing, bool clickEffect);
    // Rasterised once into a bitmap of the canvas.
    Image background(const Style::Background& background, Size canvas);
    Image shadow(const Layout& layout, double radius, double shortSide);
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

    explicit RenderCache(const ImageRenderer& images);
    RenderCache(const RenderCache&) = delete;
    RenderCache& operator=(const RenderCache&) = delete;

    // What rasterises the backgrounds, and what scene renderers made on this cache draw with.
    const ImageRenderer& imageRenderer() const { return images_; }

private:
    template <typename V>
    using List = std::vector<std::pair<std::string, V>>;

    template <typename V, typename F>
    V lookUp(List<V>& list, size_t cap, const std::string& key, const F& compute);

    const ImageRenderer& images_;
    mutable std::mutex lock_;
    List<Image> backgrounds_;                               // guarded by lock_
    List<Image> shadows_;                                   // guarded by lock_
    List<std::shared_ptr<const CursorArtMap>> arts_;        // guarded by lock_
    List<std::shared_ptr<const CursorTrack>> tracks_;       // guarded by lock_
    std::shared_ptr<const CursorArt> fallback_;             // immutable
};

}  // namespace travo
