// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user decided about a recording after it was made, kept in its bundle beside
// zooms.json so that every export (the editor, the library's Copy Video, zentrope-cli export)
// makes the same video, also after the editor was closed:
//
//   trim.json       {"end":5.5,"start":2}: the part of the recording to export, in seconds of
//                   recording time. Absent (an older bundle, or no trim): the whole recording.
//                   A file that cannot be read counts as absent, so a damaged one never stops
//                   an export; values are clamped to the recording's length.
//   .exported.json  {"exports":[{"file":"…mp4","key":"…","modified":"<s.ns>","size":<bytes>},…]}:
//                   what the last export into the library of each file (one per format: the MP4,
//                   the WebM, the GIF) was made from, written together with the ".exported"
//                   marker. An unchanged video is not exported again while its file is still the
//                   one written (same name, size and modification time). The single record
//                   {"file":…,"key":…,…} of older versions still reads.
//
// Blocks on file reads and writes; any thread. Write failures are returned, never thrown.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Bundle/KeyNames.h"
#include "Bundle/Redactions.h"
#include "Bundle/Style.h"
#include "Motion/ZoomPlan.h"
#include "Timeline/TimeMap.h"

namespace travo::Library {

// Seconds of recording time, start < end.
struct Trim {
    double start = 0;
    double end = 0;
    double duration() const { return end - start; }
    friend bool operator==(const Trim&, const Trim&) = default;
};

inline constexpr const char* kTrimFile = "trim.json";
inline constexpr const char* kExportRecordFile = ".exported.json";

// [start, end] clamped to 0 … duration; none when that is the whole recording (start 0, end at
// the duration) or empty.
std::optional<Trim> clampedTrim(double start, double end, double durationSeconds);

// The stored trim of `bundle`, clamped to `durationSeconds`; none when there is none.
std::optional<Trim> savedTrim(const std::filesystem::path& bundle, double durationSeconds);
// Writes trim.json atomically, or removes it for none.
Status saveTrim(const std::filesystem::path& bundle, const std::optional<Trim>& trim);

// The text that identifies what an export is made from: the look as JSON and the zooms as
// [start, end, depth] (their ids left out: an automatic plan made again gets new ones),
// then the trim as "start-end" in shortest round-trip decimals ("" without a trim), joined by "|";
// then, as they change the pills, the key names and the app's hotkey label (left out of them);
// then, when there are any, the cuts and speed-ups as edits.json writes them, so a bundle without
// edits keeps the key it had; then, likewise only when the user hid regions or showed the password
// fields, what is hidden as redactions.json writes it. The look's tightening is left out: its suggestions change no export
// until accepted as edits.
// The look's export choices count as far as they shape the file of its format (exportStyle's
// `format`): the frame rate and quality of an MP4 or WebM, the frame rate and width of a GIF. The
// caller sets that format to the one it writes.
std::string exportKey(const Style& style, const ZoomPlan& plan, const std::optional<Trim>& trim,
                      KeyNames keyNames = KeyNames::words, std::string_view hotkeyLabel = {},
                      const std::vector<TimeEdit>& edits = {}, const Redactions& redactions = {});

// After a successful export of `bundle` into `file`: refreshes the ".exported" marker and keeps
// `key` beside it, replacing the record of the same file name and keeping those of the others.
// Failures are ignored (the next export simply runs again).
void recordExport(const std::filesystem::path& bundle, const std::string& key, const std::filesystem::path& file);
// Whether `file` is the export recorded for `bundle` with this key and is still as written.
bool isExportCurrent(const std::filesystem::path& bundle, const std::string& key, const std::filesystem::path& file);

}  // namespace travo::Library
