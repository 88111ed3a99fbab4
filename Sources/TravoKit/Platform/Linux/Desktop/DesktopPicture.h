// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's own wallpaper setting, for the wallpaper background (Backgrounds). Asks the
// running desktop ($XDG_CURRENT_DESKTOP) first, then the others: GNOME (org.gnome.desktop.background `picture-uri`, or `picture-uri-dark` when
// org.gnome.desktop.interface `color-scheme` prefers dark), KDE Plasma (the first image
// wallpaper in plasma-org.kde.plasma.desktop-appletsrc) and XFCE (the first `last-image` of
// xfce4-desktop.xml), both under the XDG config folder. Nothing when none names an existing
// local file.
//
// The file is only named here; reading it (PNG, JPEG, WebP) is the renderer's.
// Thread-safety: may be called from any thread.

#include <filesystem>
#include <optional>

namespace travo::platform {

std::optional<std::filesystem::path> desktopPictureFile();

// GNOME's org.gnome.desktop.interface `color-scheme`: true for "prefer-dark", false for
// "prefer-light", nothing for "default" or when GNOME's settings are not installed.
std::optional<bool> gnomePrefersDark();

}  // namespace travo::platform
