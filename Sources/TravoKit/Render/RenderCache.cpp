#include "RenderCache.h"

#include <charconv>
#include <cmath>

#include "Backgrounds.h"
#include "Image/Drawing.h"
#include "Image/ImageRenderer.h"
#include "SceneRenderer.h"

namespace travo {

namespace {

// Shortest decimal form that reads back to the same double.
std::string num(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '|';
        out += p;
    }
    return out;
}

std::string backgroundKey(const Style::Background& b) {
    return b.isWallpaper() ? "wallpaper" : "gradient(" + std::to_string(b.gradientIndex) + ")";
}

}  // namespace

RenderCache& RenderCache::shared() {
    // Never destroyed, like ImageRenderer::shared(): renders may outlive main().
    static RenderCache* cache = new RenderCache(ImageRenderer::shared());
    return *cache;
}

RenderCache::RenderCache(const ImageRenderer& images) : images_(images), fallback_(CursorArt::arrow()) {}

template <typename V, typename F>
V RenderCache::lookUp(List<V>& list, size_t cap, const std::string& key, const F& compute) {
    {
        std::lock_guard guard(lock_);
        for (const auto& [k, v] : list)
            if (k == key) return v;
    }
    V value = compute();
    std::lock_guard guard(lock_);
    list.insert(list.begin(), {key, value});
    while (list.size() > cap) list.pop_back();
    return value;
}

std::shared_ptr<const CursorTrack> RenderCache::cursorTrack(const Recording& recording, double smoothing,
                                                            bool clickEffect) {
    const auto& m = recording.events.moves;
    std::string key = recording.folder.string() + "|" + std::to_string(m.size());
    for (size_t i = 0; i < 3 && i < m.size(); ++i) key += "|" + num(m[i]);
    for (size_t i = m.size() >= 3 ? m.size() - 3 : 0; i < m.size(); ++i) key += "|" + num(m[i]);
    key += "|" + num(recording.meta.duration) + "|" + num(smoothing) + "|" + (clickEffect ? "true" : "false");
    return lookUp(tracks_, kTrackCap, key, [&] {
        return std::shared_ptr<const CursorTrack>(std::make_shared<CursorTrack>(recording, smoothing, clickEffect));
    });
}

Image RenderCache::background(const Style::Background& background, Size canvas) {
    std::string key = join({backgroundKey(background), num(canvas.width), num(canvas.height)});
    return lookUp(backgrounds_, kBackgroundCap, key, [&] {
        Image image = Backgrounds::image(background, canvas, images_);
        auto bitmap = images_.rasterize(image, {0, 0, canvas.width, canvas.height});
        if (bitmap->isEmpty()) return image;
        return Image::bitmap(bitmap).cropped({0, 0, canvas.width, canvas.height});
    });
}

Image RenderCache::shadow(const Layout& layout, double radius, double shortSide) {
    const Rect& c = layout.content;
    std::string key = join({num(layout.canvas.width), num(layout.canvas.height), num(c.minX()), num(c.minY()),
                            num(c.width()), num(c.height()), num(radius)});
    return lookUp(shadows_, kShadowCap, key, [&] { return SceneRenderer::makeShadow(layout, radius, shortSide); });
}

bool RenderCache::pictureMatchesEntry(const Bitmap& picture, Size points) {
    if (picture.isEmpty() || !(points.width > 0) || !(points.height > 0)) return false;
    double perPoint = picture.width / points.width;
    // Cursor pictures come at one to a few pixels per point; 16 leaves room for any display.
    if (perPoint < 0.9 || perPoint > 16) return false;
    return std::fabs(picture.height - points.height * perPoint) <= std::max(1.0, 0.05 * picture.height);
}

CursorArtMap RenderCache::loadCursorArt(const Recording& recording) {
    CursorArtMap map;
    for (const auto& [id, info] : recording.events.cursorImages) {
        // The file name comes from events.json: only a plain name inside cursors/ is read.
        std::filesystem::path name(info.file);
        if (name.empty() || name.has_parent_path() || name == "." || name == "..") continue;
        ImageLimits limits;
        limits.maxSide = int(limits::kMaxCursorPictureSide);
        limits.maxPixels = limits.maxSide * limits.maxSide;
        limits.within = recording.folder;
        auto bitmap = readImageFile(recording.cursorsFolder() / name, limits);
        if (!bitmap) continue;
        // A picture that is not the entry's shape at a sane scale is someone else's file: scaling
        // it would cost without bound and draw the wrong thing, so the arrow stands in.
        if (!pictureMatchesEntry(**bitmap, info.size)) continue;
        auto art = std::make_shared<const CursorArt>(**bitmap, info.size, info.hotSpot);
        if (art->isEmpty()) continue;
        map.emplace(id, std::move(art));
    }
    return map;
}

std::shared_ptr<const CursorArtMap> RenderCache::cursorArt(const Recording& recording) {
    return lookUp(arts_, kArtCap, recording.folder.string(),
                  [&] { return std::shared_ptr<const CursorArtMap>(std::make_shared<CursorArtMap>(loadCursorArt(recording))); });
}

RenderCache::Counts RenderCache::counts() const {
    std::lock_guard guard(lock_);
    return {backgrounds_.size(), shadows_.size(), arts_.size(), tracks_.size()};
}

}  // namespace travo
