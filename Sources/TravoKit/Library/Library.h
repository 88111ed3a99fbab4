#pragma once
// Where recordings and exports live. The root is $TRAVO_LIBRARY when set, else "Zentrope" in the
// user's XDG videos folder; bundles live under root/Recordings, exported videos directly in root.

#include <filesystem>
#include <string>
#include <vector>

#include "Bundle/Recording.h"

namespace travo::Library {

std::filesystem::path root();
std::filesystem::path recordings();

// recordings/"yyyy-MM-dd HH.mm.ss" in local time; the session creates the folder.
std::filesystem::path newRecordingFolder();

// The application's name, else "Screen" (display) or "Recording", then " " and the creation date
// as "yyyy-MM-dd 'at' HH.mm.ss" in local time. The caller adds ".mp4".
std::string exportName(const RecordingMeta& meta);

// Creates (or refreshes) the ".exported" marker; errors are ignored.
void markExported(const std::filesystem::path& bundle);

// Visible sub-folders, newest-named first. An unreadable folder gives an empty list.
std::vector<std::filesystem::path> folders(const std::filesystem::path& in);
// The first `limit` folders of recordings() that hold a meta.json.
std::vector<std::filesystem::path> recent(size_t limit);

// The user's XDG videos folder (XDG_VIDEOS_DIR from user-dirs.dirs, else ~/Videos).
std::filesystem::path videosFolder();

}  // namespace travo::Library
