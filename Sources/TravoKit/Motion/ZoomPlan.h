// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The intervals in which the virtual camera is zoomed in, each with its own depth, and the
// bundle file "zooms.json" that keeps a plan the user edited by hand.
//
// A plan is a plain value. The planner (ZoomPlanner.h) makes one automatically; normalised()
// makes any plan well-formed for a recording: sorted, inside [0, duration], no overlaps, depths in
// depthRange, every block at least minimumLength long.
//
// zooms.json: {"blocks":[{"depth":2,"end":6.6,"id":"<uuid>","start":4.15},...]}, compact, keys
// sorted, shortest round-trip numbers, written atomically. A corrupt or foreign file is never
// fatal: saved() gives no plan and the automatic plan is used.
//
// Thread-safety: plain values; the file functions block on I/O on the caller's thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Error.h"
#include "Base/Uuid.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"

namespace travo {

struct ZoomBlock {
    Uuid id;
    double start = 0;  // seconds on the recording's timeline
    double end = 0;    // seconds
    double depth = 2;  // magnification on top of fitting the picture to the canvas

    ZoomBlock() : id(Uuid::random()) {}
    ZoomBlock(Uuid id, double start, double end, double depth) : id(id), start(start), end(end), depth(depth) {}
    // A block with a fresh random id.
    ZoomBlock(double start, double end, double depth) : ZoomBlock(Uuid::random(), start, end, depth) {}

    double length() const { return end - start; }

    friend bool operator==(const ZoomBlock&, const ZoomBlock&) = default;
};

struct ZoomPlan {
    std::vector<ZoomBlock> blocks;

    // The shortest block normalisation keeps (compared with a tolerance of 1e-6 s).
    static constexpr double minimumLength = 0.6;
    // The depths a block may have after normalisation.
    static constexpr double minimumDepth = 1.2;
    static constexpr double maximumDepth = 3.5;
    struct DepthRange {
        double lower, upper;
    };
    static constexpr DepthRange depthRange{minimumDepth, maximumDepth};

    ZoomPlan() = default;
    explicit ZoomPlan(std::vector<ZoomBlock> b) : blocks(std::move(b)) {}

    // Depth of a block the user adds by hand: 1.5 for subtle, 2.0 for normal and off.
    static double defaultDepth(Style::Zoom level);

    // The well-formed copy for a recording of `durationSeconds`: blocks sorted by start (stable),
    // depth clamped into depthRange, each start raised to the previous kept block's end (and 0),
    // each end lowered to the duration, blocks shorter than minimumLength dropped. Ids are kept.
    ZoomPlan normalised(double durationSeconds) const;

    // The bundle folder plus "zooms.json".
    static std::filesystem::path file(const Recording& recording);
    // The stored plan as written (not normalised); no plan when the file is missing, unreadable
    // or does not decode.
    static std::optional<ZoomPlan> saved(const Recording& recording);
    // Writes zooms.json atomically.
    Status save(const Recording& recording) const;
    // Deletes zooms.json; succeeds when it is absent.
    static Status removeSaved(const Recording& recording);

    // The automatic plan for `level` (ZoomPlanner::plan), already normalised. Spelled
    // `automatic` because `auto` is taken by the language.
    static ZoomPlan automatic(const Recording& recording, Style::Zoom level);
    // The saved plan if there is one (as stored), else automatic(recording, style.zoom).
    static ZoomPlan effective(const Recording& recording, const Style& style);
    // The start time of every action the planner finds in the whole recording, in its order.
    static std::vector<double> markers(const Recording& recording);

    // The zooms.json document. encode fails only on a non-finite number; decode is strict
    // (every block needs "depth", "end", "id" and "start"; unknown keys are ignored).
    Result<std::string> encode() const;
    static Result<ZoomPlan> decode(std::string_view json);

    friend bool operator==(const ZoomPlan&, const ZoomPlan&) = default;
};

}  // namespace travo
