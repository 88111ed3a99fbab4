// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recordings of a library as the app's library window lists them (and `zentrope-cli list`
// prints them): one entry per recording folder, newest first.
//
// Listing reads only each folder's meta.json, never events.json or the videos. Blocks on file
// reads; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Bundle/Recording.h"

namespace travo::Library {

struct Entry {
    std::filesystem::path folder;
    // meta.appName; else "Window", "Area" or "Screen" by the capture kind; "Not saved" for a
    // recording that was never finished.
    std::string title;
    // meta.created; for an unsaved recording the folder's creation time (its modification time
    // where the file system keeps no creation time).
    Date created{};
    // When it began, the time a person is shown (recordingStart); for an unsaved recording the
    // same as `created`.
    Date started{};
    std::optional<double> duration;  // seconds; unknown for an unsaved recording
    bool unsaved = false;            // screen.mov but no readable meta.json
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The sub-folders of `recordingsFolder` in folders() order (newest-named first): those with a
// readable meta.json, and those with a screen.mov but no readable meta.json (unsaved). Other
// folders are not recordings and are left out, as is `recordingNow` (compared as standardised
// paths). A folder that cannot be read gives an empty list.
std::vector<Entry> list(const std::filesystem::path& recordingsFolder,
                        const std::optional<std::filesystem::path>& recordingNow = std::nullopt);

}  // namespace travo::Library
