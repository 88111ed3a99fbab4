// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZoomPlanner.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace travo::ZoomPlanner {

// The plan is built in one pass: input events are sorted and paired into actions, actions are
// merged with shortcut and scroll times into groups, and a group that can be shown deep enough
// becomes a block clipped to the pauses around it. The merging walks both of its inputs forward
// once, so it depends on the ascending order that actions() and keepAlive() give them. No state
// survives a call, and the recording is read but not changed. Subtle trades depth for longer
// holds: its gap is 2.2 + 2.2 = 4.4 s, against 3.8 s for the other level.
LevelConstants constants(Style::Zoom level) {
    if (level == Style::Zoom::subtle) return {1.5, 2.2};
    return {2.0, 1.6};
}

std::optional<Point> lastMove(const EventLog& events, double t) {
    size_t n = events.moveCount();
    if (n == 0) return std::nullopt;
    // Samples are logged in time order: binary search for the first one later than t.
    size_t lo = 0, hi = n;
    // `moves` is flat with three numbers per sample, the first being the time. Samples below lo
    // are at or before t, those from hi on are later. With times 0, 1, 2 and t = 1, lo ends at 2
    // and sample 1 is returned.
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (events.moves[3 * mid] <= t) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return std::nullopt;
    return events.move(lo - 1).p;
}

namespace {

double distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

std::vector<EventLog::Click> sortedClicks(const EventLog& events) {
    std::vector<EventLog::Click> clicks = events.clicks;
    // Stable, so a press and release logged with the same time keep their order and still pair up.
    std::stable_sort(clicks.begin(), clicks.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    return clicks;
}

void clicksAndDrags(const Recording& r, const std::vector<EventLog::Click>& clicks, std::vector<Action>& out) {
    auto convert = [&](const EventLog::Click& c) { return r.videoPoint({c.x, c.y}, c.t); };
    // Per button, at most one press waiting for its release.
    std::map<int, EventLog::Click> pending;
    for (const auto& c : clicks) {
        if (c.down) {
            // A second press of a button still waiting replaces the first, which then yields no
            // action.
            pending[c.button] = c;
            continue;
        }
        auto it = pending.find(c.button);
        // A release whose press was not logged, such as a button already down when recording
        // began, is skipped.
        if (it == pending.end()) continue;
        EventLog::Click press = it->second;
        pending.erase(it);
        // Measured between the logged positions, before conversion to video pixels. A move of
        // exactly 12 still counts as a click; (9, 9) gives about 12.7 and is a drag.
        if (distance(press.x, press.y, c.x, c.y) > kDragDistancePoints)
            out.push_back({Action::Kind::drag, press.t, c.t, {convert(press), convert(c)}});
        else out.push_back({Action::Kind::click, press.t, press.t, {convert(press)}});
    }
    // Buttons still held when recording stopped; ordered by press time, then button number.
    std::vector<EventLog::Click> held;
    for (const auto& [button, press] : pending) held.push_back(press);
    std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    for (const auto& press : held) out.push_back({Action::Kind::click, press.t, press.t, {convert(press)}});
}

void typingBursts(const Recording& r, const std::vector<EventLog::Click>& clicks, std::vector<Action>& out) {
    const EventLog& ev = r.events;
    std::vector<double> times;
    for (const auto& k : ev.keys)
        if (!k.shortcut) times.push_back(k.t);
    if (times.empty()) return;
    std::sort(times.begin(), times.end());

    struct Burst {
        double start, end;
    };
    std::vector<Burst> bursts;
    for (double t : times) {
        // Compared with the burst's latest key, not its start, so a burst can run on. Keys at 0,
        // 1.0, 2.1 and 3.4 give bursts 0 to 2.1 and 3.4 to 3.4, as the last pause is 1.3 s.
        if (!bursts.empty() && t - bursts.back().end < kTypingPauseSeconds) bursts.back().end = t;
        else bursts.push_back({t, t});
    }

    // Carets are logged in time order; find each burst's window by binary search.
    const auto& carets = ev.carets;
    for (const Burst& b : bursts) {
        std::vector<Point> points;
        double lo = b.start - kCaretWindowSeconds, hi = b.end + kCaretWindowSeconds;
        auto first = std::lower_bound(carets.begin(), carets.end(), lo, [](const auto& c, double t) { return c.t < t; });
        for (auto it = first; it != carets.end() && it->t <= hi; ++it)
            points.push_back(r.videoPoint(it->rect.center(), it->t));
        if (points.empty()) {
            // The latest press at or before the burst start, if recent enough.
            auto upto = std::upper_bound(clicks.begin(), clicks.end(), b.start,
                                         [](double t, const auto& c) { return t < c.t; });
            for (auto it = upto; it != clicks.begin();) {
                --it;
                if (!it->down) continue;
                // Whether or not this press is recent enough the search ends here, since earlier
                // presses are older still.
                if (b.start - it->t < kClickLookBackSeconds) points.push_back(r.videoPoint({it->x, it->y}, it->t));
                break;
            }
        }
        if (points.empty()) {
            if (auto p = lastMove(ev, b.start)) points.push_back(r.videoPoint(*p, b.start));
        }
        // A burst with no caret, recent press or cursor sample to place it is dropped.
        if (!points.empty()) out.push_back({Action::Kind::typing, b.start, b.end, std::move(points)});
    }
}

}  // namespace

std::vector<Action> actions(const Recording& recording, double until) {
    std::vector<EventLog::Click> clicks = sortedClicks(recording.events);
    std::vector<Action> all;
    clicksAndDrags(recording, clicks, all);
    typingBursts(recording, clicks, all);

    Size video = recording.meta.videoSize;
    double minX = -kFrameMarginPixels, minY = -kFrameMarginPixels;
    double maxX = video.width + kFrameMarginPixels, maxY = video.height + kFrameMarginPixels;
    std::vector<Action> kept;
    kept.reserve(all.size());
    for (auto& a : all) {
        // Written as a negated range test so that NaN coordinates, which fail every comparison,
        // are erased too. A drag with one end outside the frame keeps its other point.
        std::erase_if(a.points, [&](Point p) { return !(p.x >= minX && p.x < maxX && p.y >= minY && p.y < maxY); });
        if (a.t0 <= until && !a.points.empty()) kept.push_back(std::move(a));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Action& a, const Action& b) { return a.t0 < b.t0; });
    return kept;
}

std::vector<double> keepAlive(const Recording& recording, double until) {
    std::vector<double> times;
    for (const auto& k : recording.events.keys)
        if (k.shortcut && k.t <= until) times.push_back(k.t);
    for (double t : recording.events.scrolls)
        if (t <= until) times.push_back(t);
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<Group> group(const std::vector<Action>& actions, const std::vector<double>& keepAlive, double gap,
                         const std::vector<double>& seams) {
    std::vector<Group> groups;
    size_t k = 0;
    auto across = [&](double from, double to) {
        // A seam at `from` does not separate, one at `to` does. This matches plan(), where a pause
        // at the first action's time counts as before it.
        return std::any_of(seams.begin(), seams.end(), [&](double s) { return s > from && s <= to; });
    };
    auto extend = [&](Group& g, double h) {
        // An event earlier than g.last, such as a scroll during a long drag, must not pull it
        // back. With a gap of 3.8 s and last = 10, a shortcut at 13 lets an action at 16 join.
        if (h - g.last >= 0 && h - g.last <= gap && !across(g.last, h)) g.last = h;
    };
    for (const Action& a : actions) {
        if (!groups.empty()) {
            Group& g = groups.back();
            for (; k < keepAlive.size() && keepAlive[k] < a.t0; ++k) extend(g, keepAlive[k]);
            // Negative when the action starts before the group's activity ends, so overlapping
            // actions join.
            if (a.t0 - g.last <= gap && !across(g.last, a.t0)) {
                g.actions.push_back(a);
                g.last = std::max(g.last, a.t1);
                continue;
            }
        }
        while (k < keepAlive.size() && keepAlive[k] < a.t0) ++k;
        groups.push_back({{a}, a.t1});
    }
    if (!groups.empty())
        for (; k < keepAlive.size(); ++k) extend(groups.back(), keepAlive[k]);
    return groups;
}

double fitDepth(const std::vector<Action>& actions, double base, Size content, double together) {
    double depth = base;
    for (const Action& a : actions) {
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const Action& b : actions) {
            // The second test catches overlap, such as a click late in a long drag. Every action
            // gets its own box, so places visited far apart in time don't make the whole group
            // shallow.
            bool near = std::fabs(b.t0 - a.t0) <= together || (b.t0 <= a.t1 && a.t0 <= b.t1);
            if (!near) continue;
            for (Point p : b.points) {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        }
        if (minX > maxX) continue;  // no points at all; actions from actions() always have some
        double w = maxX - minX, h = maxY - minY;
        // The view must hold the spread plus half the width visible at base depth. For content
        // 1000 wide and base 2, a spread of 250 gives 1000 / 500 = 2, no change; 500 gives 1000 /
        // 750, about 1.33.
        double byWidth = content.width / (content.width * 0.5 / base + w);
        double byHeight = content.height / (content.height * 0.5 / base + h);
        depth = std::min({depth, byWidth, byHeight});
    }
    return depth;
}

ZoomPlan plan(const Recording& recording, Style::Zoom level) {
    if (level == Style::Zoom::off) return {};
    LevelConstants c = constants(level);
    double duration = std::max(recording.meta.duration, kMinimumDurationSeconds);
    double until = duration - kEndMarginSeconds;
    const std::vector<double> seams = recording.meta.pauses.value_or(std::vector<double>{});
    auto groups = group(actions(recording, until), keepAlive(recording, until), c.gapSeconds(), seams);
    Size content = recording.contentRect(0).size;

    ZoomPlan out;
    for (const Group& g : groups) {
        double depth = fitDepth(g.actions, c.baseDepth, content, kTogethernessSeconds);
        // Activity this spread out gets no block at all, rather than a barely visible zoom.
        if (depth < kMinimumDepth) continue;
        double previousEnd = out.blocks.empty() ? 0.0 : out.blocks.back().end;
        double start = std::max(std::max(g.actions.front().t0 - kLeadInSeconds, previousEnd), 0.0);
        double end = std::min(duration, g.last + c.holdSeconds);
        // Within the stretch between the pauses around the group's first action.
        const double first = g.actions.front().t0;
        // Seams ascend, so start rises to the last one at or before the first action, and the next
        // one caps end. With seams 3 and 9, first action 3.4, last activity 8 and a hold of 1.6,
        // the block runs from 3 to 8.99.
        for (double s : seams) {
            if (s <= first) start = std::max(start, s);
            else end = std::min(end, s - kSeamLeadSeconds);
            if (s > first) break;
        }
        if (end <= start) continue;
        out.blocks.emplace_back(start, end, depth);
    }
    return out.normalised(duration);
}

std::vector<double> markers(const Recording& recording) {
    std::vector<double> out;
    // Uses the full duration, so actions in the closing half second that plan() leaves out are
    // still marked.
    for (const Action& a : actions(recording, recording.meta.duration)) out.push_back(a.t0);
    return out;
}

}  // namespace travo::ZoomPlanner
