// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which recording bundles ("originals") may be deleted, and whether a folder is a library of the
// old layout. Only answers questions; Library::tidy and Library::moveFromOldName act on them.
//
// A bundle's ".exported" marker (an empty file written by Library::markExported after every
// export or copy) dates its most recent export. An original expires when that date is more than
// the keep period ago; a bundle without the marker has never been exported and is kept.
//
// Nothing fails outward: unreadable folders and missing markers mean "keep". Pure functions of
// the file system; any thread.

#include <filesystem>
#include <string>
#include <vector>

#include "Bundle/Recording.h"

namespace travo::Housekeeping {

inline constexpr const char* exportedMarker = ".exported";

// The longest keep period that means a date (a century). A longer one, however it came about
// (a settings file edited by hand), keeps everything, as keepDays < 1 does.
inline constexpr int kMaxKeepDays = 36500;

// The visible items directly inside `folder` (in listing order) whose marker is older than
// now - keepDays × 86400 s. Items in `except` are skipped, compared as standardised paths
// ("a/b/./c/.." equals "a/b"). keepDays < 1 or > kMaxKeepDays keeps everything for ever.
std::vector<std::filesystem::path> expiredOriginals(const std::filesystem::path& folder, int keepDays, Date now,
                                                    const std::vector<std::filesystem::path>& except);

// The standardised form of a path: absolute, "." and ".." resolved lexically, no trailing
// separator. Two spellings of one folder give the same text, without touching the disk.
std::string standardised(const std::filesystem::path& path);

// Whether folder/"Recordings" lists at least one visible item with a "meta.json" inside. A missing or
// unreadable folder gives false.
bool isOldLibrary(const std::filesystem::path& folder);

}  // namespace travo::Housekeeping
