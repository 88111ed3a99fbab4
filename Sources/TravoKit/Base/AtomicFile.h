// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a whole file so that readers see either the old contents or the new, never a mix:
// the bytes go to a temporary file in the same folder, are flushed to disk, and the temporary
// file is renamed over the target. A failure removes the temporary file and leaves the target as
// it was.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Error.h"

namespace travo {

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The most any JSON document of ours (bundle files, a look) may hold.
inline constexpr uint64_t kMaxJsonFileBytes = uint64_t(256) << 20;

struct ReadLimits {
    uint64_t maxBytes = kMaxJsonFileBytes;
    // When set, the file (after following links) must lie inside this folder.
    std::filesystem::path within;
    // When false, a link in the file's place is refused rather than followed (openRegularFile).
    bool followLinks = true;
};

// Reads a whole regular file of at most `limits.maxBytes`. A FIFO, device, socket or folder is
// refused without blocking on it, as is a file that leaves `limits.within` through a link.
// The error names the file.
Result<std::string> readFile(const std::filesystem::path& path, const ReadLimits& limits = {});

// Whether `path` is a regular file (links followed) that, when `within` is not empty, lies
// inside `within` after resolving links. The error gives the file's path and what is wrong.
Status checkRegularFile(const std::filesystem::path& path, const std::filesystem::path& within = {});

}  // namespace travo
