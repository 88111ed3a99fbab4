// SPDX-License-Identifier: GPL-3.0-or-later
#include "Recovery.h"

#include <algorithm>
#include <system_error>

#include "Base/AtomicFile.h"
#include "Capture/EventJournal.h"
#include "Media/AudioReader.h"
#include "Media/CafWriter.h"
#include "Media/MovieWriter.h"
#include "Media/VideoDecoder.h"

namespace travo::Recovery {

namespace fs = std::filesystem;

namespace {

// Recovery runs in two stages: gather() reads the provisional meta, the length of screen.mov and
// the journal without changing anything, and recover() then cuts, repairs, saves and cleans up.
// assess() uses the same gathering step, so it refuses a folder for the same reasons. The length
// of the readable screen video sets the limit for the rest: events are trimmed to it and pauses
// must fall inside it. The provisional files go only after the save has succeeded.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Seconds of sound a file holds, or nothing when it cannot be read.
std::optional<double> soundSeconds(const fs::path& file) {
    auto reader = AudioReader::open(file);
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!reader || !((*reader)->durationSeconds() > 0)) return std::nullopt;
    return (*reader)->durationSeconds();
}

// Keeps the order of what remains, and an entry exactly at `end` stays. The negated test also
// drops entries whose time is NaN.
template <typename T>
void keepUntil(std::vector<T>& list, double end) {
    list.erase(std::remove_if(list.begin(), list.end(), [end](const T& e) { return !(e.t <= end); }), list.end());
}

}  // namespace

EventLog eventsUntil(EventLog log, double end) {
    std::vector<double> moves;
    // Moves are stored flat as t, x, y triples, so they are rebuilt three numbers at a time. With
    // `end` 2.0, moves at 1.5, 2.0 and 2.1 leave six numbers.
    for (size_t i = 0; i < log.moveCount(); ++i) {
        auto m = log.move(i);
        if (!(m.t <= end)) continue;
        moves.insert(moves.end(), {m.t, m.p.x, m.p.y});
    }
    log.moves = std::move(moves);
    keepUntil(log.clicks, end);
    keepUntil(log.keys, end);
    // These lists hold bare times with no `t` member, so keepUntil() does not fit them; the rule
    // is the same.
    auto keepTimesUntil = [end](std::vector<double>& times) {
        times.erase(std::remove_if(times.begin(), times.end(), [end](double t) { return !(t <= end); }), times.end());
    };
    keepTimesUntil(log.scrolls);
    keepTimesUntil(log.screenChanges);
    keepUntil(log.carets, end);
    keepUntil(log.cursors, end);
    keepUntil(log.windowFrames, end);
    keepUntil(log.content, end);
    keepUntil(log.passwordFields, end);
    return log;
}

namespace {

struct Found {
    RecordingMeta meta;
    double screenSeconds = 0;
    EventJournal::Contents journal;
    // Whether the journal, when there is one, was read to its end: one that could not be (too
    // large, unreadable) may hold more than recovery took, and is kept.
    bool journalWhole = true;
};

// Reads what a folder holds for recovery, changing nothing.
Result<Found> gather(const fs::path& folder) {
    const std::string where = folder.string();
    // Checked before anything is read, so that both assess() and recover() turn away a folder
    // still being written.
    if (EventJournal::isLive(folder / EventJournal::kFileName))
        return Error(where + ": is being recorded right now; it is saved when that recording stops", "Recovery");
    auto text = readFile(folder / kProvisionalMetaFile,
                         {.maxBytes = kMaxJsonFileBytes, .within = {}, .followLinks = false});
    if (!text)
        return Error(where + ": nothing to recover (no provisional meta: the recording never began)", "Recovery");
    auto meta = decodeMeta(*text);
    if (!meta) return Error(where + ": nothing to recover: " + meta.error().message, "Recovery");

    auto video = VideoDecoder::open(folder / "screen.mov");
    if (!video || !((*video)->info().durationSeconds > 0))
        return Error(where + ": nothing to recover: screen.mov holds no whole part of the recording", "Recovery");

    Found found{*meta, (*video)->info().durationSeconds, {}};
    if (present(folder / EventJournal::kFileName)) {
        auto journal = EventJournal::read(folder / EventJournal::kFileName);
        if (journal) found.journal = std::move(*journal);
        // A journal that fails to read leaves the events empty and this false, which makes
        // recover() keep the file. With no journal at all it stays true.
        found.journalWhole = journal && found.journal.whole;
    }
    // The journal can run past the last readable picture: with 12 s of video, a click at 12.7 s is
    // dropped.
    found.journal.events = eventsUntil(std::move(found.journal.events), found.screenSeconds);
    return found;
}

}  // namespace

Status writeProvisionalMeta(const fs::path& folder, const RecordingMeta& meta) {
    auto text = encodeMeta(meta);
    if (!text) return text.error();
    return writeFileAtomically(folder / kProvisionalMetaFile, *text);
}

void removeJournal(const fs::path& folder) {
    // The error code is ignored, so a file that is absent or cannot be removed does not keep the
    // others from being tried.
    std::error_code ec;
    fs::remove(folder / EventJournal::kFileName, ec);
    fs::remove(folder / kProvisionalMetaFile, ec);
    fs::remove(folder / kSpaceReserveFile, ec);
}

std::optional<std::vector<double>> seamsWithin(const std::vector<double>& resumed, double duration) {
    std::vector<double> kept;
    for (double t : resumed)
        if (t > 0 && t < duration && (kept.empty() || t > kept.back())) kept.push_back(t);
    if (kept.empty()) return std::nullopt;
    return kept;
}

bool isInterrupted(const fs::path& folder) {
    return present(folder / kProvisionalMetaFile) && !present(folder / "meta.json") &&
           !EventJournal::isLive(folder / EventJournal::kFileName);
}

Result<Assessment> assess(const fs::path& folder) {
    auto found = gather(folder);
    if (!found) return found.error();
    auto sound = [&](const char* name) {
        fs::path file = folder / name;
        // A file with its packet log still beside it was cut short: repairable, but not readable yet.
        return present(file) && (present(CafWriter::packetLogPath(file)) || soundSeconds(file));
    };
    // Filled by position: clicks and keys share a type, as do the two sound flags, so a swap would
    // still compile.
    return Assessment{found->screenSeconds, found->journal.events.clicks.size(), found->journal.events.keys.size(),
                      sound("system.caf"), sound("mic.caf")};
}

Result<Recording> recover(const fs::path& folder) {
    // With both metas present, the recovery is run again rather than the saved bundle loaded.
    if (!present(folder / kProvisionalMetaFile) && present(folder / "meta.json")) return Recording::load(folder);
    auto found = gather(folder);
    if (!found) return found.error();
    // A fragment the dying process tore stops every reader at it: the movies end with their last
    // whole fragment, and the recording with the screen's.
    if (present(folder / "camera.mov")) (void)MovieWriter::cutToWholeFragments(folder / "camera.mov");
    // A cut can change the readable length, so the length and the events trimmed to it are
    // gathered afresh. If cutting fails, the first findings stand.
    if (auto cut = MovieWriter::cutToWholeFragments(folder / "screen.mov"); cut && *cut) {
        found = gather(folder);
        if (!found) return found.error();
    }

    RecordingMeta meta = found->meta;
    meta.duration = found->screenSeconds;
    auto soundKept = [&](const char* name) {
        fs::path file = folder / name;
        if (!present(file)) return false;
        (void)CafWriter::repair(file);  // an unrepairable file is simply not part of the recording
        return soundSeconds(file).has_value();
    };
    meta.hasSystemAudio = soundKept("system.caf");
    meta.hasMicrophone = soundKept("mic.caf");
    meta.tracksKeys = found->journal.tracksKeys;
    meta.pauses = seamsWithin(found->journal.resumes, meta.duration);
    // The corner is kept only if camera.mov opens and has a length above zero.
    if (meta.cameraCorner) {
        auto camera = VideoDecoder::open(folder / "camera.mov");
        if (camera && (*camera)->info().durationSeconds > 0) meta.hasCamera = true;
        else meta.cameraCorner.reset();
    }

    Recording recording(folder, meta, std::move(found->journal.events));
    // A failed save returns here with the journal and provisional meta still in place, so recovery
    // can be tried again.
    if (Status saved = recording.save(); !saved) return saved.error();
    if (found->journalWhole) {
        removeJournal(folder);
    } else {
        // The partly read journal stays, but without the provisional meta isInterrupted() no
        // longer reports the folder.
        std::error_code ec;
        fs::remove(folder / kProvisionalMetaFile, ec);
        fs::remove(folder / kSpaceReserveFile, ec);
    }
    return recording;
}

}  // namespace travo::Recovery
