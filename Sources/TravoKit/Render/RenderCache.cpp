// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderCache.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "Backgrounds.h"
#include "Image/ImageFiles.h"
#include "Image/ImageRenderer.h"
#include "SceneRenderer.h"

namespace travo {

namespace {

// Shortest decimal form that reads back to the same double.
std::string num(double v) {
    // The longest shortest-form double takes 24 characters, so the buffer suffices. to_chars
    // ignores the locale and writes no terminator, hence the string is built up to r.ptr.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// An empty part between others still leaves its separator, so the later parts keep their places:
// "a", "", "b" gives a||b.
std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '|';
        out += p;
    }
    return out;
}

// The gradient index counts only for gradients, so wallpaper styles that differ just in that index
// share one entry.
std::string backgroundKey(const Style::Background& b) {
    return b.isWallpaper() ? "wallpaper" : "gradient(" + std::to_string(b.gradientIndex) + ")";
}

// The short side passed to shadow() is not part of the key. Callers must derive it from the
// canvas, as SceneRenderer does with the smaller canvas side; otherwise two different shadows
// would share an entry.
std::string shadowKey(const Layout& layout, double radius) {
    const Rect& c = layout.content;
    return join({num(layout.canvas.width), num(layout.canvas.height), num(c.minX()), num(c.minY()), num(c.width()),
                 num(c.height()), num(radius)});
}

}  // namespace

RenderCache& RenderCache::shared() {
    // Never destroyed, like ImageRenderer::shared(): renders may outlive main().
    static RenderCache* cache = new RenderCache(ImageRenderer::shared());
    return *cache;
}

// Only a reference to the image renderer is kept. The arrow is built here once, and handing it out
// later needs no lock.
RenderCache::RenderCache(const ImageRenderer& images) : images_(images), fallback_(CursorArt::arrow()) {}

// Looks the key up front to back and computes the value on a miss. A hit does not move its entry,
// so what drops off the end is the value computed longest ago, not the one used least recently.
// The value is returned by copy, so it stays usable after its entry is dropped.
template <typename V, typename F>
V RenderCache::lookUp(List<V>& list, size_t cap, size_t& misses, const std::string& key, const F& compute) {
    {
        std::lock_guard guard(lock_);
        for (const auto& [k, v] : list)
            if (k == key) return v;
    }
    // This must run unlocked: the backdrop's computation calls shadow() and background(), which
    // come back here, and locking a std::mutex twice on one thread is undefined.
    V value = compute();
    std::lock_guard guard(lock_);
    // The counter is a field of computed_, so it is raised under the lock. Two threads that both
    // missed on a key count as two.
    ++misses;
    list.insert(list.begin(), {key, value});
    while (list.size() > cap) list.pop_back();
    return value;
}

// Identifies a track by the folder, the number of move values, the first and last three of them,
// the duration and the two settings, so building the key takes the same work for a long recording
// as for a short one.
std::string RenderCache::trackKey(const Recording& recording, double smoothing, bool clickEffect) {
    const auto& m = recording.events.moves;
    std::string key = recording.folder.string() + "|" + std::to_string(m.size());
    for (size_t i = 0; i < 3 && i < m.size(); ++i) key += "|" + num(m[i]);
    // The two ends may overlap: five values contribute 0, 1, 2 and then 2, 3, 4, and fewer than
    // three are written twice. The test on the size keeps the unsigned subtraction from wrapping
    // round.
    for (size_t i = m.size() >= 3 ? m.size() - 3 : 0; i < m.size(); ++i) key += "|" + num(m[i]);
    key += "|" + num(recording.meta.duration) + "|" + num(smoothing) + "|" + (clickEffect ? "true" : "false");
    return key;
}

std::shared_ptr<const CursorTrack> RenderCache::cursorTrack(const Recording& recording, double smoothing, bool clickEffect) {
    std::string key = trackKey(recording, smoothing, clickEffect);
    // Capturing by reference is enough, since lookUp() runs the lambda before it returns or not at
    // all.
    return lookUp(tracks_, kTrackCap, computed_.tracks, key, [&] {
        return std::shared_ptr<const CursorTrack>(std::make_shared<CursorTrack>(recording, smoothing, clickEffect));
    });
}

Image RenderCache::background(const Style::Background& background, Size canvas) {
    std::string key = join({backgroundKey(background), num(canvas.width), num(canvas.height)});
    return lookUp(backgrounds_, kBackgroundCap, computed_.backgrounds, key, [&] {
        Image image = Backgrounds::image(background, canvas, images_);
        auto bitmap = images_.rasterize(image, {0, 0, canvas.width, canvas.height});
        // If no bitmap could be made, the undrawn image is cached instead, and it is then
        // evaluated wherever it is drawn.
        if (bitmap->isEmpty()) return image;
        return Image::bitmap(bitmap).cropped({0, 0, canvas.width, canvas.height});
    });
}

Image RenderCache::shadow(const Layout& layout, double radius, double shortSide) {
    return lookUp(shadows_, kShadowCap, computed_.shadows, shadowKey(layout, radius),
                  [&] { return SceneRenderer::makeShadow(layout, radius, shortSide); });
}

Image RenderCache::backdrop(const Style::Background& background, const Layout& layout, double radius, double shortSide) {
    // The canvas size needs no part of its own, because shadowKey() already begins with it.
    std::string key = backgroundKey(background) + "|" + shadowKey(layout, radius);
    // Both layers come from the cache, so a new radius redraws the shadow but reuses the
    // background. `this->` is needed because the parameter hides the method of the same name.
    return lookUp(backdrops_, kBackdropCap, computed_.backdrops, key, [&] {
        // Filtering is linear, so one layer drawn at any camera state gives what the two would.
        Image below = shadow(layout, radius, shortSide).composited(this->background(background, layout.canvas));
        Rect canvasRect{0, 0, layout.canvas.width, layout.canvas.height};
        auto flat = images_.rasterize(below, canvasRect);
        return flat->isEmpty() ? below : Image::bitmap(flat).cropped(canvasRect);
    });
}

std::shared_ptr<const CameraPath> RenderCache::cameraPath(const Recording& recording, double smoothing,
                                                          bool clickEffect, const Layout& layout, const ZoomPlan& plan) {
    // Fetched before the path is looked up, even if the path turns out to be cached. Holding the
    // pointer keeps the track alive during the computation should another thread push it out of
    // its list.
    auto track = cursorTrack(recording, smoothing, clickEffect);
    auto planText = plan.encode();
    const Rect &c = layout.content, &s = layout.source;
    std::string key = join({trackKey(recording, smoothing, clickEffect), num(layout.canvas.width),
                            num(layout.canvas.height), num(c.minX()), num(c.minY()), num(c.width()), num(c.height()),
                            num(s.minX()), num(s.minY()), num(s.width()), num(s.height()), num(layout.scale)});
    // Used in two ways: through lookUp() for a plan that can be encoded, and directly for one that
    // cannot. The direct way neither stores the path nor counts it as computed.
    auto compute = [&] {
        return std::shared_ptr<const CameraPath>(std::make_shared<CameraPath>(recording, *track, layout, plan));
    };
    // A plan that cannot be written down (a non-finite number) is never shared.
    if (!planText) return compute();
    return lookUp(paths_, kPathCap, computed_.paths, key + "|" + planText.value(), compute);
}

std::shared_ptr<const PillTrack> RenderCache::pillTrack(const Recording& recording, bool showShortcuts,
                                                        const std::string& hotkeyLabel, double height, KeyNames names,
                                                        const TimeMap& map) {
    const auto& keys = recording.events.keys;
    // Keys in the last half second get no pill: a 10 s recording takes them up to 9.5 s.
    const double end = recording.meta.duration - 0.5;
    std::string key = join({recording.folder.string(), showShortcuts ? std::to_string(keys.size()) : "off",
                            keys.empty() ? "" : num(keys.front().t), keys.empty() ? "" : num(keys.back().t), num(end),
                            hotkeyLabel, num(height), storedString(names)});
    for (const TimeEdit& e : map.edits())
        key += join({"", num(e.start), num(e.end), e.kind == TimeEdit::Kind::cut ? "cut" : num(e.speed)});
    return lookUp(pills_, kPillCap, computed_.pills, key, [&] {
        // The label of the hotkey goes on the ignore list, so pressing it shows no pill.
        std::set<std::string> ignore{hotkeyLabel};
        // With shortcuts off the track is built from no keys. Callers still get a track, just one
        // without pills, and need no null check.
        return std::shared_ptr<const PillTrack>(std::make_shared<PillTrack>(showShortcuts ? keys
                                                                                          : std::vector<EventLog::Key>{},
                                                                            end, ignore, height, names, map));
    });
}

// The negated comparisons also turn away NaN sizes. A 64 x 96 picture for an entry of 32 x 48
// points has 2 pixels per point and the expected height of 96; a difference of up to 4.8 pixels
// would still pass.
bool RenderCache::pictureMatchesEntry(const Bitmap& picture, Size points) {
    if (picture.isEmpty() || !(points.width > 0) || !(points.height > 0)) return false;
    double perPoint = picture.width / points.width;
    // Cursor pictures come at one to a few pixels per point; 16 leaves room for any display.
    if (perPoint < 0.9 || perPoint > 16) return false;
    return std::fabs(picture.height - points.height * perPoint) <= std::max(1.0, 0.05 * picture.height);
}

CursorArtMap RenderCache::loadCursorArt(const Recording& recording) {
    // Art is costly (scaled levels, blurred shadows): only shapes that are shown are built, and a
    // bundle cannot make us build more than the bounds allow, however many entries it lists.
    std::set<std::string> shown;
    // A set, because a recording returns to the same shape many times.
    for (const auto& change : recording.events.cursors) shown.insert(change.id);
    std::map<std::string, std::shared_ptr<const CursorArt>> built;  // by picture, size and hot spot
    size_t pixels = 0;
    CursorArtMap map;
    for (const auto& [id, info] : recording.events.cursorImages) {
        if (!shown.count(id)) continue;
        // The file name comes from events.json: only a plain name inside cursors/ is read.
        std::filesystem::path name(info.file);
        // has_parent_path() catches a name with a directory in it, such as a/b.png; "." and ".."
        // have no parent path and are therefore tested by themselves.
        if (name.empty() || name.has_parent_path() || name == "." || name == "..") continue;
        const std::string key = join({info.file, num(info.size.width), num(info.size.height), num(info.hotSpot.x),
                                      num(info.hotSpot.y)});
        // A null entry records an earlier failure, so another id with the same picture, size and
        // hot spot is skipped without reading the file again.
        if (auto same = built.find(key); same != built.end()) {
            if (same->second) map.emplace(id, same->second);
            continue;
        }
        // Failed attempts are entries too, so this bounds the files opened and not only the arts
        // built. Ids that match an existing entry are still served above.
        if (built.size() >= kMaxCursorShapes) continue;
        built[key] = nullptr;  // tried once, whatever the outcome
        ImageLimits limits;
        // The variable does not hide the namespace of the same name: before `::` only namespaces,
        // types and templates that yield types are considered.
        limits.maxSide = int(limits::kMaxCursorPictureSide);
        limits.maxPixels = limits.maxSide * limits.maxSide;
        limits.within = recording.folder;
        auto bitmap = readImageFile(recording.cursorsFolder() / name, limits);
        if (!bitmap) continue;
        // A picture that is not the entry's shape at a sane scale is someone else's file: scaling
        // it would cost without bound and draw the wrong thing, so the arrow stands in.
        if (!pictureMatchesEntry(**bitmap, info.size)) continue;
        const size_t picturePixels = size_t((*bitmap)->width) * size_t((*bitmap)->height);
        // A picture over the remaining budget is passed over, and a smaller one later may still
        // fit. The total of 8,388,608 pixels is 32 pictures of 512 x 512.
        if (pixels + picturePixels > kMaxCursorArtPixels) continue;
        pixels += picturePixels;
        auto art = std::make_shared<const CursorArt>(**bitmap, info.size, info.hotSpot);
        if (art->isEmpty()) continue;
        built[key] = art;
        // The pointer was copied into `built` first, so moving it here leaves that entry whole for
        // later ids.
        map.emplace(id, std::move(art));
    }
    return map;
}

std::shared_ptr<const CursorArtMap> RenderCache::cursorArt(const Recording& recording) {
    // The folder alone is the key, so the art is loaded once per folder while its entry lasts,
    // even when the resulting map is empty.
    return lookUp(arts_, kArtCap, computed_.arts, recording.folder.string(), [&] {
        return std::shared_ptr<const CursorArtMap>(std::make_shared<CursorArtMap>(loadCursorArt(recording)));
    });
}

RenderCache::Counts RenderCache::counts() const {
    // One lock for the four sizes, so that they describe the same moment.
    std::lock_guard guard(lock_);
    return {backgrounds_.size(), shadows_.size(), arts_.size(), tracks_.size()};
}

RenderCache::Computed RenderCache::computed() const {
    std::lock_guard guard(lock_);
    return computed_;
}

}  // namespace travo
