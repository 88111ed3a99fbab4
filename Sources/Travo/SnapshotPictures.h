// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshot run (`zentrope --snapshot OUT [RECORDING] [--library DIR]`) draws the app's windows
// into PNG files under OUT. Each part of the app draws its own windows through one of these
// functions; each returns the files it wrote, in order, and the run prints "Wrote <path>" for each.
// All run on the GUI thread under a real display (Xvfb in tests), with nothing shown on screen.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace travo::app {

class DesktopPlatform;
class ExportService;

using SnapshotFiles = std::vector<std::filesystem::path>;

// picker.png, picker-area.png, countdown.png
SnapshotFiles overlaySnapshots(const std::filesystem::path& out);
// home-light.png, home-dark.png, onboarding-<step>-<appearance>.png, library-cards-<appearance>.png,
// library-menu-<appearance>.png (a saved card's menu open; only when there is one), settings.png;
// the library listed is `library`.
SnapshotFiles windowSnapshots(std::shared_ptr<DesktopPlatform> platform, ExportService& exports,
                              const std::filesystem::path& out, const std::filesystem::path& library);
// preview.png, preview-selected.png, preview-export-menu.png and preview-export-menu-gif.png (the
// export menu open with an item under the pointer, for MP4 and for GIF) of the editor opened on
// `recording`, and the zoom-editing steps' lines (printed by the editor part itself).
SnapshotFiles editorSnapshots(ExportService& exports, const std::filesystem::path& out,
                              const std::filesystem::path& recording);

}  // namespace travo::app
