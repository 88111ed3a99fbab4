// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns a recording's event log into an automatic zoom plan: raw input becomes actions (clicks,
// drags, typing bursts, each with the video pixels it touches), actions that follow each other
// closely become groups (kept open by shortcuts and scrolling), and each group becomes one block
// whose depth is as deep as the level asks but shallow enough to keep the group's activity on
// screen. Where the camera looks inside a block is the camera path's business (CameraPath.h).
//
// Pure functions of their arguments; nothing is kept between calls. Times are seconds on the
// recording's timeline; points are video pixels.
//
// Thread-safety: every function may run on any thread.

#include <optional>
#include <vector>

#include "Base/Geometry.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "ZoomPlan.h"

namespace travo::ZoomPlanner {

struct Action {
    enum class Kind { click, drag, typing };
    Kind kind = Kind::click;
    double t0 = 0;              // start, seconds
    double t1 = 0;              // end, seconds; equal to t0 for a click
    std::vector<Point> points;  // video pixels: one for a click, press and release for a drag

    friend bool operator==(const Action&, const Action&) = default;
};

struct Group {
    std::vector<Action> actions;  // in time order, never empty
    double last = 0;              // time of the latest activity, keep-alive events included
};

// Constants of one zoom level (off has none: it plans nothing).
struct LevelConstants {
    double baseDepth;    // the depth a block gets unless its activity is too spread out
    double holdSeconds;  // how long a block stays after the group's last activity
    double gapSeconds() const { return holdSeconds + 0.85 + 1.1 + 0.25; }
};
LevelConstants constants(Style::Zoom level);

constexpr double kLeadInSeconds = 0.85;
constexpr double kEndMarginSeconds = 0.5;
constexpr double kMinimumDurationSeconds = 0.01;
constexpr double kDragDistancePoints = 12;
constexpr double kTypingPauseSeconds = 1.2;
constexpr double kCaretWindowSeconds = 0.3;
constexpr double kClickLookBackSeconds = 20;
constexpr double kFrameMarginPixels = 2;
constexpr double kTogethernessSeconds = 1.5;
constexpr double kMinimumDepth = 1.2;
constexpr double kSeamLeadSeconds = 0.01;  // a block ends this long before a pause

// Actions whose t0 is at or before `until`, sorted by t0 (stable: clicks and drags in release
// order, then presses held at the end, then typing bursts).
std::vector<Action> actions(const Recording& recording, double until);
// Sorted times of keyboard shortcuts and scrolls at or before `until`.
std::vector<double> keepAlive(const Recording& recording, double until);
// Joins actions (t0 order) into groups; keep-alive times (ascending) only extend a group. No group
// reaches across one of the (ascending) `seams`, the recording's pauses.
std::vector<Group> group(const std::vector<Action>& actions, const std::vector<double>& keepAlive, double gapSeconds,
                         const std::vector<double>& seams = {});
// The depth for one group's actions, at most `base`; `content` is a size in video pixels.
double fitDepth(const std::vector<Action>& actions, double base, Size content, double togetherSeconds);
// The automatic, normalised plan; empty for Style::Zoom::off. A block never reaches across a
// pause of the recording: it ends just before it (the camera path completes a move under way
// there at once) and the next one starts after it.
ZoomPlan plan(const Recording& recording, Style::Zoom level);
// The t0 of every action of actions(recording, duration), in order.
std::vector<double> markers(const Recording& recording);
// The screen position of the last cursor sample at or before `t`; none when there is no
// complete sample or `t` precedes the first.
std::optional<Point> lastMove(const EventLog& events, double t);

}  // namespace travo::ZoomPlanner
