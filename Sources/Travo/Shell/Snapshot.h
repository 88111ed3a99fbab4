// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshot run: draws the app's windows into PNG files under `out` (created with its
// parents) and prints "Wrote <path>" for each file on standard output. Without a library folder
// the home and library pictures list an empty library, a fresh "travo-snapshot-empty" folder in
// the temporary folder. With a recording, the editor's pictures are drawn on it too.
//
// GUI thread of a QApplication on a real display; nothing is shown on screen.

#include <filesystem>
#include <memory>
#include <optional>

namespace travo::app {
class DesktopPlatform;
class ExportService;
}  // namespace travo::app

namespace travo::app::Snapshot {

// 0 when done; 1 when `out` can't be created (said on standard error). The windows are drawn on
// `platform`'s devices.
int run(std::shared_ptr<DesktopPlatform> platform, ExportService& exports, const std::filesystem::path& out,
        const std::optional<std::filesystem::path>& recording, const std::optional<std::filesystem::path>& library);

}  // namespace travo::app::Snapshot
