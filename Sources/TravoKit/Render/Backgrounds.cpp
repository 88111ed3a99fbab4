// SPDX-License-Identifier: GPL-3.0-or-later
#include "Backgrounds.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Base/Log.h"
#include "Image/Drawing.h"
#include "Image/ImageFiles.h"
#include "Image/ImageRenderer.h"

namespace travo {

// Paints the canvas background as a bitmap, either from the palette table or from the desktop
// picture. image() picks the branch: a wallpaper request goes through desktopPicture() and drops
// to the first palette when that yields nothing, and other requests go to gradient(), which paints
// base and glows and hands the result to grain(). The wallpaper gets no grain. The only changeable
// state is gSource, read and replaced under gSourceLock. Stored looks refer to palettes by
// position, so reordering the table would change how they render.
const std::vector<Backgrounds::Palette>& Backgrounds::palettes() {
    // Never destroyed: renders on other threads may outlive main() (RenderCache::shared).
    static const std::vector<Palette>& table = *new std::vector<Palette>{
        {"Dusk",
         0x1B1035,
         {{0x6A3DE8, {0.12, 0.18}, 0.85},
          {0xE2557A, {0.88, 0.86}, 0.75},
          {0xF2A65A, {0.96, 0.08}, 0.45},
          {0x2B6CF0, {0.06, 0.96}, 0.55}},
         false},
        {"Ocean",
         0x061A2E,
         {{0x0E7C86, {0.18, 0.82}, 0.85},
          {0x1F4FD8, {0.86, 0.18}, 0.80},
          {0x3CD3C1, {0.62, 0.98}, 0.45},
          {0x5B2BB5, {0.05, 0.05}, 0.40}},
         false},
        {"Peach",
         0xFFD9C2,
         {{0xFF9A8B, {0.08, 0.12}, 0.75},
          {0xFBC2EB, {0.92, 0.28}, 0.75},
          {0xA6C1EE, {0.62, 1.02}, 0.70},
          {0xFFF1D6, {0.40, 0.50}, 0.45}},
         true},
        {"Forest",
         0x07231A,
         {{0x0F7A4E, {0.20, 0.28}, 0.85},
          {0x67C587, {0.92, 0.92}, 0.55},
          {0x1F5F6B, {0.82, 0.08}, 0.65},
          {0xC9E27A, {0.50, 1.05}, 0.30}},
         false},
        {"Graphite",
         0x111215,
         {{0x2E3440, {0.28, 0.18}, 0.95}, {0x3B4A6B, {0.86, 0.90}, 0.75}, {0x23283A, {0.08, 0.92}, 0.55}},
         false},
        {"Sky",
         0xD6E7FF,
         {{0x8DB9FF, {0.14, 0.86}, 0.85},
          {0xF7F8FF, {0.60, 0.22}, 0.65},
          {0xC3B4FF, {0.96, 0.74}, 0.55},
          {0xA8E6F0, {0.02, 0.10}, 0.40}},
         true},
    };
    return table;
}

namespace {

// Stands in for a gradient whose bitmap can't be created, so the canvas is still covered by
// something opaque.
Image opaqueBlack(std::optional<Size> cropTo) {
    Image black = Image::color(Color::rgb(0, 0, 0));
    return cropTo ? black.cropped({0, 0, cropTo->width, cropTo->height}) : black;
}

// Fixed per-pixel noise in 0...1 (a hash of the position), so the grain never changes.
inline double noiseAt(uint32_t x, uint32_t y) {
    // Unsigned arithmetic wraps, so the same position gives the same hash on every run and thread.
    // Dividing by the largest 32-bit value makes both 0 and 1 reachable.
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ 0x9e3779b9u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h / 4294967295.0;
}

std::mutex gSourceLock;
Backgrounds::DesktopPictureSource gSource;  // guarded by gSourceLock

}  // namespace

void Backgrounds::setDesktopPictureSource(DesktopPictureSource source) {
    // An empty function is accepted and turns the wallpaper off, since desktopPicture() tests
    // gSource before calling it.
    std::lock_guard lock(gSourceLock);
    gSource = std::move(source);
}

Image Backgrounds::image(const Style::Background& background, Size size, const ImageRenderer& images) {
    const auto& table = palettes();
    if (background.isWallpaper()) {
        if (auto picture = desktopPicture(size)) return *picture;
        return gradient(table[0], size, images);
    }
    // Clamped while still signed: -1 becomes 0 and 9 becomes 5. Cast to size_t first, -1 would
    // turn into a huge index.
    int i = std::clamp(background.gradientIndex, 0, int(table.size()) - 1);
    return gradient(table[size_t(i)], size, images);
}

Image Backgrounds::gradient(const Palette& palette, Size size, const ImageRenderer& images) {
    int W = int(size.width), H = int(size.height);
    BitmapContext ctx(W, H);
    if (!ctx.isValid()) return opaqueBlack(size);
    cairo_t* cr = ctx.cr();
    setSource(cr, Color::hex(palette.base));
    // SOURCE replaces whatever the bitmap holds with the opaque base colour; the glows then need
    // OVER to blend on top of it and each other.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    double R = std::max(W, H);
    for (const Glow& glow : palette.glows) {
        // Centres scale with their own axis, the radius with the longer side, so glows stay round
        // on any canvas. On 1920 x 1080, Dusk's first glow is centred at (230.4, 194.4) with
        // radius 1632.
        double cx = glow.center.x * W, cy = glow.center.y * H, radius = glow.radius * R;
        cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
        double r = ((glow.color >> 16) & 255) / 255.0, g = ((glow.color >> 8) & 255) / 255.0,
               b = (glow.color & 255) / 255.0;
        // Five stops approximate a smooth falloff of one colour: alpha is 0.95 at the centre,
        // about 0.21 halfway and 0 at the rim, so no edge shows.
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
            cairo_pattern_add_color_stop_rgba(p, t, r, g, b, 0.95 * std::pow(1 - t, 2.2));
        // Nothing beyond the last stop (cairo pads gradients by default).
        cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        // The context keeps its own reference to the pattern, so this drops only ours.
        cairo_pattern_destroy(p);
    }
    auto bitmap = ctx.finish();
    return grain(Image::bitmap(bitmap), size, images);
}

Image Backgrounds::grain(const Image& image, Size size, const ImageRenderer& images) {
    Rect crop{0, 0, size.width, size.height};
    // Rasterised here once: the grain is a per-pixel offset of the finished bitmap.
    Rect e = image.extent();
    // An image without bounds is limited to the canvas before it is turned into pixels.
    Rect area = isInfinite(e) ? crop : e.intersection(crop);
    auto bitmap = images.rasterize(image, {0, 0, std::floor(area.maxX()), std::floor(area.maxY())});
    if (bitmap->isEmpty()) return image.cropped(crop);
    for (int y = 0; y < bitmap->height; ++y) {
        uint8_t* row = bitmap->row(y);
        // Noise is indexed bottom-up so that it belongs to the image plane, not to the memory.
        uint32_t ny = uint32_t(bitmap->height - 1 - y);
        for (int x = 0; x < bitmap->width; ++x) {
            // The offset runs from -3.06 to +3.06 in 8-bit steps. With noise 1 a channel of 100
            // becomes 103, with noise 0 it becomes 97.
            double offset = (0.024 * noiseAt(uint32_t(x), ny) - 0.012) * 255;
            uint8_t* p = row + 4 * x;
            double a = p[3];
            // The three colour channels share one offset, which keeps the grain grey. The upper
            // limit is alpha because premultiplied colour may not exceed it; a fully transparent
            // pixel therefore stays 0.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(std::lround(p[c] + offset), 0L, long(a)));
        }
    }
    return Image::bitmap(bitmap).cropped(crop);
}

std::optional<Image> Backgrounds::desktopPicture(Size size) {
    std::optional<std::filesystem::path> file;
    {
        // The source is called with the lock held, so it must not call setDesktopPictureSource or
        // desktopPicture itself: the mutex isn't recursive. Reading the file happens after the
        // lock is released.
        std::lock_guard lock(gSourceLock);
        if (gSource) file = gSource();
    }
    if (!file) return std::nullopt;
    auto bitmap = readImageFile(*file);
    if (!bitmap) {
        log::info("desktop picture not usable: " + bitmap.error().message);
        return std::nullopt;
    }
    const Bitmap& b = **bitmap;
    if (b.isEmpty()) return std::nullopt;
    double iw = b.width, ih = b.height;
    // The larger ratio covers the canvas. A 3840 x 2400 picture on 1920 x 1080 has ratios 0.5 and
    // 0.45; 0.5 gives 1920 x 1200, and the y offset of -60 trims 60 pixels at the top and bottom.
    double s = std::max(size.width / iw, size.height / ih);
    // Edge pixels are extended outwards before scaling so that the filter doesn't blend
    // transparency into the border.
    Image scaled = Image::bitmap(*bitmap).clampedToExtent().lanczosScaled(s);
    Image placed = scaled.translated((size.width - iw * s) / 2, (size.height - ih * s) / 2);
    return placed.cropped({0, 0, size.width, size.height});
}

}  // namespace travo
