// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small hand-made recordings for the motion tests: a 1920 x 1080 display capture at one video
// pixel per screen point unless a test changes it.

#include "Bundle/Recording.h"

namespace travo::test {

inline Recording displayRecording(double durationSeconds = 20, Size video = {1920, 1080}) {
    RecordingMeta meta;
    meta.kind = CaptureKind::display;
    meta.captureRect = Rect({0, 0}, video);
    meta.scale = 1;
    meta.videoSize = video;
    meta.duration = durationSeconds;
    return Recording("/nonexistent", meta, EventLog{});
}

// A press at t and its release `holdSeconds` later at the same spot.
inline void addClick(EventLog& ev, double t, double x, double y, double holdSeconds = 0.1, int button = 0) {
    ev.clicks.push_back({t, x, y, button, true});
    ev.clicks.push_back({t + holdSeconds, x, y, button, false});
}

inline void addMove(EventLog& ev, double t, double x, double y) { ev.moves.insert(ev.moves.end(), {t, x, y}); }

}  // namespace travo::test
