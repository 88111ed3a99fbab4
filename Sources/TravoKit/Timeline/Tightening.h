// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dead time found by itself: stretches of a recording where nothing happens (no click, key,
// scroll, caret move, pointer move or screen change, nobody speaking on the microphone and, when
// the user asks, no sound from the computer, for at least kMinimumIdle seconds) become
// suggested edits, either played fast to about kTargetSeconds or cut down to kStillSeconds of
// stillness. A quarter of a second of stillness stays on each side, so an action's end and the
// next one's start are seen as they happened.
//
// Pure functions; any thread.

#include <optional>
#include <vector>

#include "Bundle/Recording.h"
#include "TimeMap.h"

namespace travo::Tightening {

enum class Mode { off, speed, cut };

inline constexpr double kMinimumIdle = 3.0;    // seconds without anything happening
inline constexpr double kMargin = 0.25;        // stillness kept on each side of an edit
inline constexpr double kTargetSeconds = 1.0;  // a sped-up stretch lasts about this long
inline constexpr double kStillSeconds = 0.5;   // a cut stretch leaves this much
// Pointer moves shorter than this (screen points) from where the pointer rested are jitter.
inline constexpr double kRestingPointer = 3.0;
// Sound kept on each side of a stretch of speech (or of the computer's sound), besides kMargin:
// a sentence's first and last syllables are never sped up.
inline constexpr double kSoundMargin = 0.3;

// Seconds of recording time, start <= end.
struct Span {
    double start = 0;
    double end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// What the recording's sound adds to its activity: where someone speaks on the microphone (a
// voice activity detector's stretches, so a fan's steady noise is no speech) and where the
// computer made a sound. Speech always counts; the computer's sound only with `systemSound`
// (a video playing is activity, music under a pause need not be).
struct Sound {
    std::vector<Span> speech;
    std::vector<Span> computer;
};
struct Options {
    bool systemSound = false;
    std::vector<double> pauses;  // recording times of the recording's pauses
};

// The moments something happened, from the event log: presses and releases, keys, scrolls, caret
// moves, the pointer leaving where it rested, window moves and the screen's visible changes (a
// recording made before those were kept has none: its input alone counts). Sorted.
std::vector<double> activity(const EventLog& events);

// The suggestions for a recording of `durationSeconds` whose moments of activity are `moments`
// and whose busy stretches are `busy` (any order; each widened by kSoundMargin). No suggestion
// takes in any of them. None for Mode::off. `handEdits` are the cuts and speed-ups the user
// made: what is left of an idle stretch outside them is suggested, as if their ends were moments
// of activity.
std::vector<TimeEdit> suggest(std::vector<double> moments, double durationSeconds, Mode mode,
                              const std::vector<TimeEdit>& handEdits = {}, const std::vector<Span>& busy = {});

// The suggestions for a recording with this event log and sound: suggest(activity(events), ...,
// the speech and, with options.systemSound, the computer's sound). The editor, `export
// --tighten` and `tighten` all ask this, so that they never differ. The recording's pauses
// (options.pauses, meta.json's `pauses`) count as moments: no suggestion reaches across one.
std::vector<TimeEdit> suggestFor(const EventLog& events, const Sound& sound, double durationSeconds, Mode mode,
                                 const std::vector<TimeEdit>& handEdits = {}, Options options = {});

}  // namespace travo::Tightening
