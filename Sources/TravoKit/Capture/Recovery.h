// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rebuilding a recording whose process died before it saved (killed, crashed, power lost).
//
// While a recording runs, its folder holds what recovery needs: the provisional meta
// (kProvisionalMetaFile, written at time 0 with everything known then), the event journal
// (EventJournal), screen.mov in fragments of 2 s, and the sound files with their packet logs
// (CafWriter). A finished recording removes the provisional meta and the journal.
//
// recover() turns such a folder into a whole bundle: the sound files are repaired, meta.json gets
// the duration of the readable screen video (the end of its last complete fragment), the sound
// flags of the files that are readable and the pauses the journal noted a resume of within that
// duration, events.json the journal's events up to that duration.
// Both are written atomically, and the provisional files are removed last, so recovering twice,
// or after a crash during recovery, is harmless. A journal that could not be read to its end
// (larger than EventJournal::kMaxReadBytes, or unreadable) gives what was read and stays in the
// folder, so that nothing it holds is lost. A folder with nothing recoverable, or one that a
// running recording still writes into, is left as it is.
//
// Thread-safety: plain functions; they block on file I/O and media decoding.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Bundle/Recording.h"

namespace travo::Recovery {

inline constexpr const char* kProvisionalMetaFile = "meta.provisional.json";
// Disk space a recording holds back while it runs (RecordingSession); a killed one leaves it.
inline constexpr const char* kSpaceReserveFile = "space.reserve";

// Writes the provisional meta of a run that has just begun.
Status writeProvisionalMeta(const std::filesystem::path& folder, const RecordingMeta& meta);
// Removes the provisional meta, the journal and the space reserve of a run that saved its bundle.
void removeJournal(const std::filesystem::path& folder);

// The pauses a saved recording lists: those after which it went on, inside (0, duration), once
// each; none when there is none.
std::optional<std::vector<double>> seamsWithin(const std::vector<double>& resumed, double duration);
// The events of `log` logged at or before `end` (seconds): those of a recording cut short there.
EventLog eventsUntil(EventLog log, double end);

// Whether a folder is a recording that stopped before saving and left its provisional meta. A
// folder that a running recording still writes into (in this or another process) is not.
bool isInterrupted(const std::filesystem::path& folder);

// What recovering a folder would keep.
struct Assessment {
    double durationSeconds = 0;  // readable screen video
    size_t clicks = 0;
    size_t keys = 0;
    bool systemAudio = false;
    bool microphone = false;
};
// Looks without changing anything. An error says why nothing can be recovered.
Result<Assessment> assess(const std::filesystem::path& folder);

// Rebuilds meta.json and events.json (see above) and returns the recording as it now loads.
Result<Recording> recover(const std::filesystem::path& folder);

}  // namespace travo::Recovery
