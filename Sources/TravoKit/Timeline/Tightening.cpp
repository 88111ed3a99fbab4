// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tightening.h"

#include <algorithm>
#include <cmath>

namespace travo::Tightening {

// Gathers the times at which a recording shows activity, then turns the long gaps between them
// into speed or cut edits. suggestFor drives it: it merges speech, optional computer sound, pauses
// and the result of activity, and hands them to suggest. There everything becomes a span on one
// sorted list, and a single sweep measures the gaps. Nothing is shared between calls.
std::vector<double> activity(const EventLog& events) {
    std::vector<double> out;
    for (const auto& c : events.clicks) out.push_back(c.t);
    for (const auto& k : events.keys) out.push_back(k.t);
    out.insert(out.end(), events.scrolls.begin(), events.scrolls.end());
    // A caret event that repeats the previous rectangle is not activity; the first one counts.
    for (size_t i = 0; i < events.carets.size(); ++i)
        if (i == 0 || events.carets[i].rect != events.carets[i - 1].rect) out.push_back(events.carets[i].t);
    for (const auto& w : events.windowFrames) out.push_back(w.t);
    out.insert(out.end(), events.screenChanges.begin(), events.screenChanges.end());
    // The pointer counts once it leaves the place it rested at; each such move starts a new rest.
    std::optional<Point> rest;
    for (size_t i = 0; i < events.moveCount(); ++i) {
        const EventLog::Move m = events.move(i);
        // Distance is taken from the rest point, not the previous sample, so slow drift adds up:
        // from 0, steps to 2 and then 4 count at 4.
        if (!rest || std::hypot(m.p.x - rest->x, m.p.y - rest->y) > kRestingPointer) {
            if (rest) out.push_back(m.t);
            rest = m.p;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<TimeEdit> suggest(std::vector<double> moments, double durationSeconds, Mode mode,
                              const std::vector<TimeEdit>& handEdits, const std::vector<Span>& busy) {
    if (mode == Mode::off || !(durationSeconds > 0)) return {};
    // Every moment (and every end of a hand edit) is a stretch of no length; every busy stretch
    // is widened by the margin. An idle stretch lies between the end of everything before it and
    // the start of what follows.
    std::vector<Span> taken;
    // A NaN would break the ordering that the sort below relies on.
    for (double t : moments)
        if (std::isfinite(t)) taken.push_back({t, t});
    for (const TimeEdit& e : handEdits) {
        if (!(e.end > e.start)) continue;
        taken.push_back({e.start, e.start});
        taken.push_back({e.end, e.end});
    }
    for (const Span& b : busy)
        if (std::isfinite(b.start) && std::isfinite(b.end) && b.end >= b.start)
            taken.push_back({b.start - kSoundMargin, b.end + kSoundMargin});
    // The two ends bound the first and last gaps and keep the list from being empty.
    taken.push_back({0, 0});
    taken.push_back({durationSeconds, durationSeconds});
    std::sort(taken.begin(), taken.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    // Both ends of a hand edit are in the list, so no gap straddles one and its midpoint speaks
    // for the whole gap.
    const auto inHandEdit = [&](double from, double to) {
        const double middle = (from + to) / 2;
        return std::any_of(handEdits.begin(), handEdits.end(),
                           [&](const TimeEdit& e) { return middle > e.start && middle < e.end; });
    };
    std::vector<TimeEdit> out;
    double reached = taken.front().end;
    for (size_t i = 1; i < taken.size(); ++i) {
        const double from = std::clamp(reached, 0.0, durationSeconds);
        const double to = std::clamp(taken[i].start, 0.0, durationSeconds);
        // The maximum keeps a long busy stretch in force past shorter ones inside it: after speech
        // from 1 to 20, a click at 5 must not pull this back.
        reached = std::max(reached, taken[i].end);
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
            // A gap from 2 to 8 gives an edit of 5.5 s at 11x, so 0.5 s plus two margins makes 1
            // s. Gaps over 8.5 s hit the 16x cap and last longer.
            e.speed = std::clamp(e.duration() / (kTargetSeconds - 2 * kMargin), TimeEdit::minimumSpeed,
                                 TimeEdit::maximumSpeed);
        }
        out.push_back(e);
    }
    return out;
}

std::vector<TimeEdit> suggestFor(const EventLog& events, const Sound& sound, double durationSeconds, Mode mode,
                                 const std::vector<TimeEdit>& handEdits, Options options) {
    std::vector<Span> busy = sound.speech;
    if (options.systemSound) busy.insert(busy.end(), sound.computer.begin(), sound.computer.end());
    std::vector<double> moments = activity(events);
    // Appending leaves the list unsorted, which suggest accepts because it sorts for itself.
    moments.insert(moments.end(), options.pauses.begin(), options.pauses.end());
    return suggest(std::move(moments), durationSeconds, mode, handEdits, busy);
}

}  // namespace travo::Tightening
