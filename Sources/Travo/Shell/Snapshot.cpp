// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell/Snapshot.h"

#include <iostream>
#include <system_error>

#include "Windows/MainMenu.h"
#include "SnapshotPictures.h"

namespace travo::app::Snapshot {

namespace fs = std::filesystem;

int run(std::shared_ptr<DesktopPlatform> platform, ExportService& exports, const fs::path& out,
        const std::optional<fs::path>& recording, const std::optional<fs::path>& library) {
    std::error_code ec;
    fs::create_directories(out, ec);
    // An existing folder passes. is_directory writes ec again, so the message is the system's when
    // there is one.
    if (ec || !fs::is_directory(out, ec)) {
        std::cerr << "zentrope: couldn't create " << out.string() << ": " << (ec ? ec.message() : "not a folder") << "\n";
        return 1;
    }
    fs::path listed;
    if (library) {
        listed = *library;
    } else {
        listed = fs::temp_directory_path(ec) / "travo-snapshot-empty";
        // Clears what an earlier run left there, so the pictures list no old recordings.
        fs::remove_all(listed, ec);
        fs::create_directories(listed, ec);
    }
    // QML can use a C++ type only after it is registered, so this comes before the pictures.
    MainMenu::registerQml();
    auto report = [](const SnapshotFiles& files) {
        // std::endl flushes, so a finished part's paths are out before the next part starts
        // drawing.
        for (const fs::path& file : files) std::cout << "Wrote " << file.string() << std::endl;
    };
    report(overlaySnapshots(out));
    report(windowSnapshots(platform, exports, out, listed));
    if (recording) report(editorSnapshots(exports, out, *recording));
    return 0;
}

}  // namespace travo::app::Snapshot
