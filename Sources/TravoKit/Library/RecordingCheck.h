// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Examines one recording bundle and says in a few plain lines whether it is complete and whether
// what it captured is usable: missing files, what was recorded, whether each sound source that
// was on produced sound (with the reasons its .log file gives), how many cursor positions were
// logged and how many fall inside the picture, for how much of the video the redrawn cursor
// shows, whether the cursor pictures are on disk, how many screen changes were logged, and why
// the events lack what they lack (the lines of events.log a Wayland recording may carry). Also:
// the moment a still image shows the cursor best, and a copy of a recording without any cursor
// (for stills).
//
// Reads the bundle and changes nothing on disk. Blocks on file reads; any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bundle/Recording.h"

namespace travo::RecordingCheck {

struct Finding {
    enum class Level { ok, warning, problem, detail };
    Level level = Level::ok;
    std::string message;  // one line
    bool sound = false;   // about a sound source

    // The printed form: a fixed prefix ("  ok       ", "  warning  ", "  PROBLEM  ", or 13 spaces
    // for details, which sit under the message they explain) followed by the message.
    std::string description() const;
    friend bool operator==(const Finding&, const Finding&) = default;
};

struct Report {
    std::optional<Recording> recording;  // present when meta.json and events.json could be read
    std::vector<Finding> findings;
    bool hasProblem() const;
};

// The seconds of sound a sound file of the bundle plays, or nothing when it can't be played (no
// file, not a regular file, not a sound file). Given by a caller that can decode sound.
using SoundProbe = std::function<std::optional<double>(const std::filesystem::path& file)>;

// Why the screen video of a bundle can't be played (an export would fail on it), or success.
// Given by a caller that can decode video (the exporter's own way of opening it).
using MovieProbe = std::function<Status(const std::filesystem::path& file)>;

// The full check. Never fails: a missing or unreadable file becomes one problem finding.
// With `probe`, a sound source the recording claims is checked against its file: one that can't
// be played is a problem, one much shorter than the video (by over 2 s and 10 %) a warning.
// With `movie`, screen.mov is opened: one that can't be played is a problem saying why.
Report run(const std::filesystem::path& folder, const SoundProbe& probe = {}, const MovieProbe& movie = {});

// The time (seconds) at which the redrawn cursor is most clearly visible, searched on a 1/30 s
// grid between 0.3 s from either end (the middle for recordings of 0.6 s or less); nothing when
// the cursor is never more than half visible there.
std::optional<double> clearestMoment(const Recording& recording);

// A copy whose cursor stays far outside every picture and never presses.
Recording withoutCursor(const Recording& recording);

}  // namespace travo::RecordingCheck
