// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Base/AtomicFile.h"
#include "Bundle/LookFile.h"
#include "Bundle/Redactions.h"
#include "Motion/CursorTrack.h"
#include "Timeline/Edits.h"

namespace travo::RecordingCheck {
namespace fs = std::filesystem;

namespace {

// The notes and logs a recording leaves are a few lines. Only the bundle's own files are printed:
// a link in their place (to a file that may hold anything) is not followed.
const ReadLimits kNoteLimits{.maxBytes = 64 * 1024, .within = {}, .followLinks = false};

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

Finding make(Finding::Level level, std::string message, bool sound = false) {
    return Finding{level, std::move(message), sound};
}

struct SoundSource {
    const char* file;
    const char* name;
    std::optional<bool> RecordingMeta::*on;
    bool RecordingMeta::*has;
};

void checkSound(const Recording& r, const SoundSource& source, const SoundProbe& probe, std::vector<Finding>& out) {
    fs::path audio = r.folder / source.file;
    fs::path log = fs::path(audio).replace_extension(".log");
    const auto& on = r.meta.*source.on;
    // Bundles written before the flag existed: the files tell whether the source was on.
    bool switchedOn = on ? *on : fileExists(audio) || fileExists(log);
    if (!switchedOn) return;
    std::string name = source.name;
    if (r.meta.*source.has) {
        // The flag says what the recorder meant to keep; the file says what was kept.
        std::optional<double> seconds = probe ? probe(audio) : std::optional<double>(r.meta.duration);
        const double duration = r.meta.duration;
        if (!seconds) {
            out.push_back(make(Finding::Level::problem,
                               "The " + name + " was on, but " + source.file + " can't be played.", true));
        } else if (*seconds < duration - std::max(2.0, 0.1 * duration)) {
            out.push_back(make(Finding::Level::warning,
                               format("Only %.1fs of the %s was saved, of %.1fs of video.", *seconds, source.name, duration),
                               true));
        } else {
            out.push_back(make(Finding::Level::ok, "Recorded the " + name + ".", true));
            return;
        }
    } else {
        out.push_back(make(Finding::Level::problem, "The " + name + " was on, but none of it was saved.", true));
    }
    auto text = readFile(log, kNoteLimits);
    if (!text) return;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line, '\n'))
        if (!line.empty()) out.push_back(make(Finding::Level::detail, log.filename().string() + ": " + line, true));
}

// The number of 1/30 s samples of [0, duration] at which the track's cursor is more than half
// visible, and the number of samples. Past the track's grid the opacity holds its last value, so
// an absurdly long recording is counted without walking every sample.
std::pair<double, double> visibleSamples(const CursorTrack& track, double duration) {
    if (!(duration >= 0)) return {0, 1};
    const double total = std::floor(duration * 30) + 1;
    const double walked = std::min(total, std::floor(CursorTrack::gridDuration(duration) * 30) + 1);
    double visible = 0;
    for (double k = 0; k < walked; ++k)
        if (track.opacity(k / 30) > 0.5) ++visible;
    if (total > walked && track.opacity(duration) > 0.5) visible += total - walked;
    return {visible, std::max(total, 1.0)};
}

}  // namespace

std::string Finding::description() const {
    switch (level) {
    case Level::ok: return "  ok       " + message;
    case Level::warning: return "  warning  " + message;
    case Level::problem: return "  PROBLEM  " + message;
    case Level::detail: return std::string(13, ' ') + message;
    }
    return message;
}

bool Report::hasProblem() const {
    for (const auto& f : findings)
        if (f.level == Finding::Level::problem) return true;
    return false;
}

Report run(const fs::path& folder, const SoundProbe& probe, const MovieProbe& movie) {
    Report report;
    auto& out = report.findings;

    std::string missing;
    for (const char* name : {"screen.mov", "meta.json", "events.json"}) {
        if (fileExists(folder / name)) continue;
        missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    if (!missing.empty()) {
        // The last sentence only where it is true: a bundle that lost only its movie has its events.
        const bool noEvents = !fileExists(folder / "events.json");
        out.push_back(make(Finding::Level::problem,
                           "Missing " + missing +
                               ". Zentrope stopped before saving, most likely a crash (see coredumpctl list zentrope)." +
                               (noEvents ? " Without events.json there is no cursor to draw." : "")));
        return report;
    }

    auto loaded = Recording::load(folder);
    if (!loaded) {
        out.push_back(make(Finding::Level::problem, "Couldn't read meta.json or events.json: " + loaded.error().message));
        return report;
    }
    const Recording& r = report.recording.emplace(std::move(*loaded));
    const RecordingMeta& m = r.meta;
    out.push_back(make(Finding::Level::ok, format("%s recording, %.0f×%.0f px, %.1fs", storedString(m.kind).c_str(),
                                                  m.videoSize.width, m.videoSize.height, m.duration)));
    if (movie)
        if (Status played = movie(r.videoURL()); !played)
            out.push_back(make(Finding::Level::problem, "screen.mov can't be played: " + played.error().message));

    checkSound(r, {"mic.caf", "microphone", &RecordingMeta::microphoneOn, &RecordingMeta::hasMicrophone}, probe, out);
    checkSound(r, {"system.caf", "computer sound", &RecordingMeta::systemAudioOn, &RecordingMeta::hasSystemAudio},
               probe, out);

    const size_t n = r.events.moveCount();
    if (n == 0) out.push_back(make(Finding::Level::problem, "No cursor positions logged."));
    else if (n == 1)
        out.push_back(make(Finding::Level::warning,
                           "Only the starting cursor position was logged: the event tap or monitors saw no movement."));
    else out.push_back(make(Finding::Level::ok, std::to_string(n) + " cursor positions logged."));
    // What the input logger could not log, and why (Wayland: no cursor metadata, no readable
    // input devices), one warning a line.
    if (auto note = readFile(r.folder / kEventsNoteFile, kNoteLimits)) {
        std::istringstream lines(*note);
        std::string line;
        while (std::getline(lines, line, '\n'))
            if (!line.empty()) out.push_back(make(Finding::Level::warning, line));
    }

    if (m.kind == CaptureKind::window && r.events.content.empty())
        out.push_back(make(Finding::Level::warning,
                           "Window recording with no content placement logged; assuming the window fills the video."));

    if (n >= 1) {
        size_t inside = 0;
        for (size_t i = 0; i < n; ++i) {
            auto move = r.events.move(i);
            if (r.contentRect(move.t).contains(r.videoPoint(move.p, move.t))) ++inside;
        }
        std::string message = format("%.0f%% of cursor positions fall inside the recorded area.", 100.0 * inside / n);
        if (inside > 0) out.push_back(make(Finding::Level::ok, message));
        else
            out.push_back(make(Finding::Level::problem,
                               message + " Either the cursor stayed elsewhere or positions are mapped wrongly."));
    }

    if (n == 0) {
        // The renderer then stands an arrow in the middle of the picture: no cursor is followed,
        // and calling that "visible" would be untrue.
        out.push_back(make(Finding::Level::warning,
                           "An arrow stands still in the middle of the video: there are no "
                           "cursor positions to follow."));
    } else {
        CursorTrack track(r, 0, true);
        auto [visible, samples] = visibleSamples(track, m.duration);
        out.push_back(make(visible > 0 ? Finding::Level::ok : Finding::Level::problem,
                           format("Cursor visible for %.0f%% of the video.", 100.0 * visible / samples)));
    }

    const size_t entries = r.events.cursorImages.size();
    size_t files = 0;
    for (const auto& [id, image] : r.events.cursorImages)
        if (fileExists(r.cursorsFolder() / image.file)) ++files;
    if (entries == 0)
        out.push_back(make(Finding::Level::warning, "No cursor shapes saved; a plain arrow is drawn instead."));
    else if (files < entries)
        out.push_back(make(Finding::Level::warning, std::to_string(entries - files) + " of " + std::to_string(entries) +
                                                        " cursor shapes missing from cursors/."));
    else out.push_back(make(Finding::Level::ok, std::to_string(files) + " cursor shapes saved."));

    // Moments the picture changed, which count as activity for tightening; none from a recording
    // made before they were kept, or of a screen that stood still.
    if (!r.events.screenChanges.empty())
        out.push_back(make(Finding::Level::ok, std::to_string(r.events.screenChanges.size()) + " screen changes logged."));

    // The cuts and speed-ups: a damaged file counts as none, which the user should know.
    if (const Edits::Loaded edits = Edits::load(r); edits.damage)
        out.push_back(make(Finding::Level::warning,
                           "The cuts and speed-ups can't be read and are left out: " + edits.damage->message));
    else if (!edits.edits.empty())
        out.push_back(make(Finding::Level::ok, std::to_string(edits.edits.size()) + " cuts and speed-ups."));
    // The recording's own look: a damaged file means the stored default look is used instead.
    if (const LookFile::Loaded look = LookFile::load(r); look.damage)
        out.push_back(make(Finding::Level::warning,
                           "The recording's look can't be read; the default look is used: " + look.damage->message));
    // The regions hidden by hand: a damaged file hides none of them, which the user must know.
    if (const RedactionFile::Loaded hidden = RedactionFile::load(r); hidden.damage)
        out.push_back(make(Finding::Level::warning,
                           "The hidden regions can't be read and are shown: " + hidden.damage->message));
    else if (!hidden.redactions.regions.empty())
        out.push_back(make(Finding::Level::ok, std::to_string(hidden.redactions.regions.size()) + " regions hidden."));
    // Each logged rectangle of a password field is one field shown at one place.
    if (const RedactionFile::Loaded hidden = RedactionFile::load(r); hidden.redactions.hidePasswordFields)
        if (size_t n = passwordRegions(r.events, m.duration).size(); n > 0)
            out.push_back(make(Finding::Level::ok, std::to_string(n) + " password fields hidden."));
    return report;
}

std::optional<double> clearestMoment(const Recording& recording) {
    CursorTrack track(recording, 0, true);
    const double d = recording.meta.duration;
    const double from = std::min(d * 0.5, 0.3), through = std::max(d * 0.5, d - 0.3);
    double best = from, bestOpacity = -1;
    // Stepping by multiplication keeps the grid exact over long recordings.
    for (double k = 0;; ++k) {
        double t = from + k / 30;
        if (t > through + 1e-9) break;
        double o = track.opacity(t);
        if (o > bestOpacity) {
            bestOpacity = o;
            best = t;
        }
    }
    if (bestOpacity > 0.5) return best;
    return std::nullopt;
}

Recording withoutCursor(const Recording& recording) {
    Recording copy = recording;
    copy.events.moves = {0, -100000, -100000, recording.meta.duration, -100000, -100000};
    copy.events.clicks.clear();
    return copy;
}

}  // namespace travo::RecordingCheck
