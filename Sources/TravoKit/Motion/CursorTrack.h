// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cursor as the finished video draws it: the logged samples resampled onto a fixed 240 Hz
// grid, smoothed forward and backward (never across a jump or a pause of the recording: there the
// pointer holds still until the pause and goes on from where it was found after it), pulled back
// onto every click, faded where the real cursor left the picture, and shrunk briefly on every
// press.
//
// Built once per recording, smoothing strength and click-effect setting (linear in the number of
// samples); every query afterwards is constant time except shape(), a binary search over the
// shape changes. Positions are video pixels; sample j stands for time j / rate seconds. With
// D = max(duration, 0.01) there are floor(D * 240) + 2 samples, so the grid reaches past the end.
//
// Thread-safety: a built track is immutable; any number of threads may query it.

#include <cstddef>
#include <string>
#include <algorithm>
#include <vector>

#include "Base/Geometry.h"
#include "Bundle/Recording.h"

namespace travo {

struct CursorTrack {
    static constexpr double rate = 240;  // samples per second
    // The longest span the 240 Hz grids cover. A meta.json with an absurd duration (a corrupt
    // or hand-made bundle) must not ask for billions of samples; past this, queries hold the
    // last sample.
    static constexpr double kMaximumGridSeconds = 12 * 3600;
    // The span a grid covers for a recording of `durationSeconds`: at least 0.01 s, at most
    // kMaximumGridSeconds.
    static double gridDuration(double durationSeconds) {
        return std::clamp(durationSeconds, 0.01, kMaximumGridSeconds);
    }

    std::vector<double> xs;  // video pixels, one per sample
    std::vector<double> ys;
    std::vector<double> alpha;                   // opacity 0...1
    std::vector<double> press;                   // size factor of the press effect: 1 released, down to 0.82
    std::vector<EventLog::CursorChange> shapes;  // as logged, in time order

    // An empty track; only useful as a placeholder before assignment.
    CursorTrack() = default;
    // `smoothing` is the style's cursorSmoothing (a time constant of 0.07 s x smoothing; 0 or
    // less keeps the raw path and skips click snapping).
    CursorTrack(const Recording& recording, double smoothing, bool clickEffect);

    struct Index {
        size_t i = 0;         // sample i, always <= count - 2
        double fraction = 0;  // towards sample i + 1, 0...1
    };
    // Times before 0 give the first sample, times past the end the last.
    Index index(double t) const;
    size_t count() const { return xs.size(); }

    Point position(double t) const;
    double opacity(double t) const;
    double pressScale(double t) const;
    // Id of the last shape change at or before t; the first change's id before all of them;
    // nullptr when nothing was logged. Points into `shapes`.
    const std::string* shape(double t) const;
};

}  // namespace travo
