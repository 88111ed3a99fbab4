// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard shortcuts of a recording as a timeline of pills: dark rounded labels with one key
// cap per key, centred near the bottom of the video while and shortly after the shortcut was
// pressed, fading and popping in and out. One later pill replaces an earlier one at once.
//
// Images use output pixels with the origin at the bottom-left. A drawn pill's origin is the
// bottom-left corner of its body; its shadow margin lies at negative coordinates.
//
// Thread-safety: `shown` and `height` never change after construction and are read without a
// lock; the cache of drawn pills is guarded by a lock private to the track, so image() may
// be called from several threads.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/Geometry.h"
#include "Bundle/KeyNames.h"
#include "Bundle/Recording.h"
#include "Image/Image.h"
#include "Timeline/TimeMap.h"

namespace travo {

class PillTrack {
public:
    struct Shown {
        std::string label;
        double start = 0;  // seconds of video time
        double end = 0;    // seconds of video time, when the pill begins to fade out
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    // `end`: no pill starts after it; `ignore`: labels never shown; `height`: body height, pixels;
    // `names`: how the caps are written ("Ctrl" "A", or "⌃" "A"). Key times (and `end`) are
    // recording time; the pills are timed in the video time of `map`, so each keeps its time on
    // screen inside a sped-up stretch; keys inside a cut are not shown.
    PillTrack(const std::vector<EventLog::Key>& keys, double end, const std::set<std::string>& ignore, double height,
              KeyNames names = KeyNames::words, const TimeMap& map = {});

    const std::vector<Shown>& shown() const { return shown_; }
    double height() const { return height_; }

    // Which pill shows at time t and how: index into shown(), pop-in scale and opacity.
    struct Placement {
        size_t index = 0;
        double scale = 1;
        double opacity = 1;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // Nothing when no pill shows at t (video time).
    std::optional<Placement> placement(double t) const;
    // The positioned, faded pill for time t on a canvas, or nothing.
    std::optional<Image> image(double t, Size canvas) const;
    // The pill as it is placed on a canvas.
    Image image(const Placement& place, Size canvas) const;

    // Splits a label into key caps: each leading ⌃ ⌥ ⇧ ⌘ is a cap, the rest is the last cap;
    // with `words` each written as its word (keyCaps).
    static std::vector<std::string> keys(const std::string& label, KeyNames names = KeyNames::symbols);
    // Draws one pill.
    static Image draw(const std::string& label, double height, KeyNames names = KeyNames::words);
    // The pill for a label, drawn once per track.
    Image pill(const std::string& label) const;

private:
    std::vector<Shown> shown_;
    double height_;
    KeyNames names_;
    mutable std::mutex lock_;
    mutable std::map<std::string, Image> cache_;  // guarded by lock_
};

}  // namespace travo
