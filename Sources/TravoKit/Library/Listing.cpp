// SPDX-License-Identifier: GPL-3.0-or-later
#include "Listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "Housekeeping.h"
#include "Library.h"

namespace travo::Library {
namespace fs = std::filesystem;

namespace {

// Supplies the date of a recording whose meta.json can't be read. A default Date comes back when
// the folder can't be examined or reports neither time, so it is still listed.
Date folderCreated(const fs::path& folder) {
    struct statx sx {};
    // A successful statx may leave out fields the file system lacks, so stx_mask must be tested
    // before either time is used.
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        if (sx.stx_mask & STATX_BTIME) return Date(std::chrono::seconds(sx.stx_btime.tv_sec));
        if (sx.stx_mask & STATX_MTIME) return Date(std::chrono::seconds(sx.stx_mtime.tv_sec));
    }
    return Date{};
}

std::string title(const RecordingMeta& meta) {
    if (meta.appName) return *meta.appName;
    switch (meta.kind) {
    case CaptureKind::window: return "Window";
    case CaptureKind::area: return "Area";
    case CaptureKind::display: return "Screen";
    }
    return "Screen";
}

}  // namespace

std::vector<Entry> list(const fs::path& recordingsFolder, const std::optional<fs::path>& recordingNow) {
    std::vector<Entry> out;
    std::string skip = recordingNow ? Housekeeping::standardised(*recordingNow) : std::string();
    for (const auto& folder : folders(recordingsFolder)) {
        // Compared in standardised form on both sides, as in skip, since the same folder can be
        // spelled in more than one way.
        if (recordingNow && Housekeeping::standardised(folder) == skip) continue;
        if (auto meta = Recording::loadMeta(folder)) {
            out.push_back(Entry{folder, title(*meta), meta->created, recordingStart(folder, *meta), meta->duration, false});
            continue;
        }
        std::error_code ec;
        // With an error code, a failed lookup counts as no movie instead of throwing out of the
        // listing.
        if (fs::exists(folder / "screen.mov", ec))
            out.push_back(Entry{folder, "Not saved", folderCreated(folder), folderCreated(folder), std::nullopt, true});
    }
    return out;
}

}  // namespace travo::Library
