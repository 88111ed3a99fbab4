// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimeMap.h"

#include <algorithm>
#include <cmath>

namespace travo {

std::vector<TimeEdit> TimeMap::normalised(std::vector<TimeEdit> edits, double durationSeconds) {
    const double duration = std::isfinite(durationSeconds) ? std::max(0.0, durationSeconds) : 0.0;
    std::stable_sort(edits.begin(), edits.end(), [](const TimeEdit& a, const TimeEdit& b) { return a.start < b.start; });
    std::vector<TimeEdit> out;
    for (TimeEdit e : edits) {
        if (!std::isfinite(e.start) || !std::isfinite(e.end)) continue;
        if (e.kind == TimeEdit::Kind::speed) {
            if (!std::isfinite(e.speed) || e.speed <= 1) continue;
            e.speed = std::clamp(e.speed, TimeEdit::minimumSpeed, TimeEdit::maximumSpeed);
        } else {
            e.speed = 1;
        }
        const double previousEnd = out.empty() ? 0.0 : out.back().end;
        e.start = std::max({e.start, previousEnd, 0.0});
        e.end = std::min(e.end, duration);
        if (e.end - e.start >= TimeEdit::minimumLength) out.push_back(e);
    }
    return out;
}

TimeMap::TimeMap(const std::vector<TimeEdit>& edits, double durationSeconds)
    : edits_(normalised(edits, durationSeconds)),
      duration_(std::isfinite(durationSeconds) ? std::max(0.0, durationSeconds) : 0.0) {
    double at = 0, video = 0;
    auto add = [&](double end, double speed) {
        if (end <= at) return;
        Segment s{at, end, speed, video};
        video += s.videoDuration();
        segments_.push_back(s);
        at = end;
    };
    for (const TimeEdit& e : edits_) {
        add(e.start, 1);
        add(e.end, e.kind == TimeEdit::Kind::cut ? 0 : e.speed);
    }
    add(duration_, 1);
    videoDuration_ = video;
}

const TimeMap::Segment& TimeMap::segmentAt(double t) const {
    // The last segment starting at or before t; [start, end) except that the last one holds its end.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), t,
                               [](double time, const Segment& s) { return time < s.start; });
    return it == segments_.begin() ? segments_.front() : *std::prev(it);
}

double TimeMap::videoTime(double recordingTime) const {
    if (segments_.empty()) return 0;
    const double t = std::clamp(std::isfinite(recordingTime) ? recordingTime : 0.0, 0.0, duration_);
    const Segment& s = segmentAt(t);
    if (s.isCut()) return s.videoStart;
    return s.videoStart + (t - s.start) / s.speed;
}

double TimeMap::recordingTime(double videoTime) const {
    if (segments_.empty()) return 0;
    const double v = std::clamp(std::isfinite(videoTime) ? videoTime : 0.0, 0.0, videoDuration_);
    // The first segment that plays and ends after v; at its very start the later side wins, so a
    // cut in between is skipped.
    const Segment* last = nullptr;
    for (const Segment& s : segments_) {
        if (s.isCut()) continue;
        last = &s;
        if (v < s.videoStart + s.videoDuration()) return s.start + (v - s.videoStart) * s.speed;
    }
    // v is the end of the video: the end of the last segment that plays (a cut at the very end
    // leaves nothing after it).
    return last ? last->end : 0;
}

double TimeMap::speedAt(double recordingTime) const {
    if (segments_.empty()) return 1;
    return segmentAt(std::clamp(recordingTime, 0.0, duration_)).speed;
}

}  // namespace travo
