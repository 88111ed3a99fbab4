// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where recordings and exports live. The root is $TRAVO_LIBRARY when set, else "Zentrope" in the
// user's XDG videos folder; bundles live under root/Recordings, exported videos directly in root.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Error.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"

namespace travo::Library {

std::filesystem::path root();
std::filesystem::path recordings();

// recordings/"yyyy-MM-dd HH.mm.ss" in local time; the session creates the folder.
std::filesystem::path newRecordingFolder();
// Creates the folder of a new recording made at `at` (with recordings() when missing), exclusively:
// when the name is taken (a recording started in the same second, or anything else standing
// there) the next name is tried: "... 2", "... 3" and so on. Returns the folder made.
Result<std::filesystem::path> createRecordingFolder(Date at = dateNow());

// When the recording in `folder` began: the one time a person is shown for it (card, editor title,
// tray, export name, `zentrope-cli list`). meta.json's "started"; for an older bundle, the local
// time its folder is named by ("yyyy-MM-dd HH.mm.ss", maybe with " N" after it); else the saved
// time less the length.
Date recordingStart(const std::filesystem::path& folder, const RecordingMeta& meta);
// The application's name, else "Screen" (display), "Area" (area) or "Recording", then " " and the
// start (recordingStart) as "yyyy-MM-dd 'at' HH.mm.ss" in local time. The caller adds ".mp4". The
// name comes from the bundle, so it is made a plain file name: "/" and control characters become
// "-", leading dots "_", and it is cut to a length every file system takes.
std::string exportName(const std::filesystem::path& folder, const RecordingMeta& meta);
inline std::string exportName(const Recording& r) { return exportName(r.folder, r.meta); }
// root()/(exportName + "." + the format's extension), checked to lie directly inside the library
// root: each format has its own file, so a GIF never replaces the MP4.
std::filesystem::path exportURL(const std::filesystem::path& folder, const RecordingMeta& meta,
                                ExportStyle::Format format = ExportStyle::Format::mp4);
inline std::filesystem::path exportURL(const Recording& r, ExportStyle::Format format = ExportStyle::Format::mp4) {
    return exportURL(r.folder, r.meta, format);
}
// Any text as one file name inside a folder, by the rules of exportName.
std::string safeFileName(std::string_view text, size_t maxBytes = 200);
// Text from a bundle (an application's name) made safe to print on one line of a terminal:
// tabs and line breaks become spaces, and every other control character (C0, DEL, and C1,
// U+0080 to U+009F, among them the single-character escape U+009B) is removed.
std::string printableText(std::string_view text);

// Creates (or refreshes) the ".exported" marker by replacing it (never writing through a link or
// into a pipe in its place); errors are ignored.
void markExported(const std::filesystem::path& bundle);

// Visible sub-folders, newest-named first. An unreadable folder gives an empty list.
std::vector<std::filesystem::path> folders(const std::filesystem::path& in);
// The first `limit` folders of recordings() that hold a meta.json.
std::vector<std::filesystem::path> recent(size_t limit);

// The user's XDG videos folder (XDG_VIDEOS_DIR from user-dirs.dirs, else ~/Videos).
std::filesystem::path videosFolder();

// The look the user chose last, for tools without the app, in this order: the file
// $XDG_CONFIG_HOME/Zentrope/style.json (~/.config when unset) when it exists, made by hand for
// the tools; else the look the desktop app stored ("style" in its settings file, SettingsFile);
// else the default look. Both are decoded tolerantly, key by key; a file or setting that cannot
// be read at all is logged and gives the default look.
std::filesystem::path styleFile();
Style storedStyle();
// A look read from a file the user named: unlike storedStyle(), failures are errors.
Result<Style> loadStyle(const std::filesystem::path& file);

// The label of the app's record hotkey as the app stored it ("hotkeyLabel"), so that tools leave
// it out of the shortcut pills as the app does; "⌥⌘R" (the default hotkey) when none is stored.
inline constexpr const char* kDefaultHotkeyLabel = "⌥⌘R";
std::string storedHotkeyLabel();

// Deletes every bundle of recordings() that Housekeeping::expiredOriginals names for `keepDays`
// now, except the folders in `except` (being recorded or open). Deletion errors are ignored.
void tidy(int keepDays, const std::vector<std::filesystem::path>& except);
// Removes the empty folders of recordings() whose last change is at least `minimumAgeSeconds`
// old: a start that crashed before anything was written. A folder a recorder has just made (the
// command line's, starting now) is younger than that and stays. Returns how many went.
size_t removeAbandonedFolders(double minimumAgeSeconds = 60);
// At launch, unless $TRAVO_LIBRARY is set: moves an old library ("Travo" beside root()) to
// root() when root() does not exist yet and Housekeeping::isOldLibrary recognises it. Failures
// are ignored. Returns whether it moved.
bool moveFromOldName();
// The sum of the sizes of the files below recordings(), in bytes; unreadable entries count 0.
uint64_t sizeOfRecordings();

}  // namespace travo::Library
