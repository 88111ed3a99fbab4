// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The background that fills the output canvas around the recorded picture: one of six gradient
// palettes (a base colour, a few large soft glows and a fine monochrome grain) or the desktop
// wallpaper, scaled to cover the canvas. Pure functions and one static table; no state apart
// from the replaceable wallpaper source.
//
// Sizes are output pixels. Every image covers (0, 0, width, height) with the origin at the
// bottom-left, and is a bitmap drawn once: callers cache it (RenderCache).
//
// Thread-safety: every function may run on any thread. setDesktopPictureSource is meant to be
// called once at start-up by the owner (tests install their own); it is guarded by a lock all
// the same.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Base/Geometry.h"
#include "Bundle/Style.h"
#include "Image/Image.h"
#include "Image/ImageRenderer.h"

namespace travo {

struct Backgrounds {
    struct Glow {
        uint32_t color;  // 0xRRGGBB
        Point center;    // unit canvas coordinates, origin top-left, y downwards
        double radius;   // fraction of the longer canvas side
    };
    struct Palette {
        std::string name;
        uint32_t base;  // 0xRRGGBB
        std::vector<Glow> glows;
        bool isLight;
    };

    // Dusk, Ocean, Peach, Forest, Graphite, Sky: the index is what Style::Background stores.
    static const std::vector<Palette>& palettes();

    // The background for a look: a palette (index clamped to 0...5) or the wallpaper, which falls
    // back to Dusk when there is none or it can't be read. `images` rasterises the grain's bitmap.
    static Image image(const Style::Background& background, Size size,
                       const ImageRenderer& images = ImageRenderer::shared());
    // The palette's gradient with grain.
    static Image gradient(const Palette& palette, Size size, const ImageRenderer& images = ImageRenderer::shared());
    // Adds the grain (a grey offset within ±0.012 per pixel, alpha untouched) and crops to size.
    static Image grain(const Image& image, Size size, const ImageRenderer& images = ImageRenderer::shared());
    // The main screen's wallpaper scaled to cover the size and centred; nothing when there is no
    // wallpaper or it can't be read.
    static std::optional<Image> desktopPicture(Size size);

    // Where the wallpaper file comes from: the desktop's setting, asked through the platform
    // (platform::desktopPictureFile on Linux), installed by the application or tool at start-up.
    // Without one, or when it gives nothing, there is no wallpaper. The file may be PNG, JPEG or
    // WebP.
    using DesktopPictureSource = std::function<std::optional<std::filesystem::path>()>;
    static void setDesktopPictureSource(DesktopPictureSource source);
};

}  // namespace travo
