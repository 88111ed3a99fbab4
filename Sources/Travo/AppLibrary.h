// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library operations that need the desktop: the freedesktop trash and the clipboard. The
// locations, names and housekeeping are the engine's (Library/Library.h).
//
// GUI thread only (the clipboard belongs to it).

#include <filesystem>

class QMimeData;
class QString;

namespace travo::Library {

// Moves a recording folder to the user's trash (freedesktop trash, so it can be restored).
bool moveToBin(const std::filesystem::path& folder);

// The clipboard form of a file reference: "text/uri-list" for every toolkit and
// "x-special/gnome-copied-files" ("copy" + the URI) for GNOME's file manager, which pastes the
// file itself, and the plain path as "text/plain". The caller owns the result.
QMimeData* fileReference(const std::filesystem::path& file);
// Replaces the clipboard's contents with a reference to `file`.
void putOnClipboard(const std::filesystem::path& file);

// A file's size for a person: "2.3 MB", "640 kB", "812 bytes" (decimal units, one decimal place,
// the locale's digits); empty when the file can't be read.
QString sizeText(const std::filesystem::path& file);

// Shows a file or folder selected in a file-manager window (org.freedesktop.FileManager1 on the
// session bus); without such a file manager, opens the folder that holds it with the desktop's
// default application for folders. False when neither is there: nothing was shown.
bool reveal(const std::filesystem::path& item);

}  // namespace travo::Library
