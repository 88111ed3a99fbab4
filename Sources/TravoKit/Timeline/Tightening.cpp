// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tightening.h"

#include <algorithm>
#include <cmath>

namespace travo::Tightening {

std::vector<double> activity(const EventLog& events) {
    std::vector<double> out;
    for (const auto& c : events.clicks) out.push_back(c.t);
    for (const auto& k : events.keys) out.push_back(k.t);
    out.insert(out.end(), events.scrolls.begin(), events.scrolls.end());
    for (size_t i = 0; i < events.carets.size(); ++i)
        if (i == 0 || events.carets[i].rect != events.carets[i - 1].rect) out.push_back(events.carets[i].t);
    for (const auto& w : events.windowFrames) out.push_back(w.t);
    out.insert(out.end(), events.screenChanges.begin(), events.screenChanges.end());
    // The pointer counts once it leaves the place it rested at; each such move starts a new rest.
    std::optional<Point> rest;
    for (size_t i = 0; i < events.moveCount(); ++i) {
        const EventLog::Move m = events.move(i);
        if (!rest || std::hypot(m.p.x - rest->x, m.p.y - rest->y) > kRestingPointer) {
            if (rest) out.push_back(m.t);
            rest = m.p;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<TimeEdit> suggest(std::vector<double> moments, double durationSeconds, Mode mode,
                              const std::vector<TimeEdit>& handEdits) {
    if (mode == Mode::off || !(durationSeconds > 0)) return {};
    std::erase_if(moments, [](double t) { return !std::isfinite(t); });
    moments.push_back(0);
    moments.push_back(durationSeconds);
    for (const TimeEdit& e : handEdits) {
        if (!(e.end > e.start)) continue;
        moments.push_back(e.start);
        moments.push_back(e.end);
    }
    std::sort(moments.begin(), moments.end());
    const auto inHandEdit = [&](double from, double to) {
        const double middle = (from + to) / 2;
        return std::any_of(handEdits.begin(), handEdits.end(),
                           [&](const TimeEdit& e) { return middle > e.start && middle < e.end; });
    };
    std::vector<TimeEdit> out;
    for (size_t i = 1; i < moments.size(); ++i) {
        const double from = std::max(0.0, moments[i - 1]), to = std::min(durationSeconds, moments[i]);
        if (to - from < kMinimumIdle || inHandEdit(from, to)) continue;
        TimeEdit e;
        e.start = from + kMargin;
        e.end = to - kMargin;
        if (mode == Mode::cut) {
            e.kind = TimeEdit::Kind::cut;
            e.start = from + kStillSeconds / 2;
            e.end = to - kStillSeconds / 2;
        } else {
            e.kind = TimeEdit::Kind::speed;
            e.speed = std::clamp(e.duration() / (kTargetSeconds - 2 * kMargin), TimeEdit::minimumSpeed,
                                 TimeEdit::maximumSpeed);
        }
        out.push_back(e);
    }
    return out;
}

std::vector<TimeEdit> suggestFor(const EventLog& events, double durationSeconds, Mode mode,
                                 const std::vector<TimeEdit>& handEdits,
                                 const std::optional<std::vector<double>>& pauses) {
    std::vector<double> moments = activity(events);
    if (pauses) moments.insert(moments.end(), pauses->begin(), pauses->end());
    return suggest(std::move(moments), durationSeconds, mode, handEdits);
}

}  // namespace travo::Tightening
