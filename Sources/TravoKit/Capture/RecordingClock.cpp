// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingClock.h"

#include <algorithm>

namespace travo {

void RecordingClock::start(double hostStart) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!start_) start_ = hostStart;
}

std::optional<double> RecordingClock::startTime() const {
    std::lock_guard<std::mutex> g(mutex_);
    return start_;
}

std::optional<double> RecordingClock::pause(double hostTime) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!start_) return std::nullopt;
    // An open pause ends at infinity, so this one test refuses both a second pause and one before
    // the last resume. It keeps `pauses_` sorted and free of overlaps, which the walks below rely
    // on.
    if (!pauses_.empty() && !(pauses_.back().hostEnd <= hostTime)) return std::nullopt;
    hostTime = std::max(hostTime, *start_);
    Pause p;
    p.hostBegin = hostTime;
    // Must be computed before the push: the new open pause would otherwise contain `hostTime`
    // itself and return its unset `at`.
    p.at = recordingTimeLocked(hostTime);
    pauses_.push_back(p);
    return p.at;
}

std::optional<double> RecordingClock::resume(double hostTime) {
    std::lock_guard<std::mutex> g(mutex_);
    if (pauses_.empty() || pauses_.back().hostEnd != std::numeric_limits<double>::infinity()) return std::nullopt;
    // Clamping keeps a pause from having a negative length, which would move later times forward.
    pauses_.back().hostEnd = std::max(hostTime, pauses_.back().hostBegin);
    ++resumes_;
    return pauses_.back().at;
}

bool RecordingClock::paused() const {
    std::lock_guard<std::mutex> g(mutex_);
    return !pauses_.empty() && pauses_.back().hostEnd == std::numeric_limits<double>::infinity();
}

bool RecordingClock::skips(double hostTime) const {
    std::lock_guard<std::mutex> g(mutex_);
    if (!start_ || hostTime < *start_) return true;
    // Walks from the newest pause, as most questions concern recent moments. A pause includes its
    // beginning but not its end, so the moment of resuming is recorded.
    for (auto it = pauses_.rbegin(); it != pauses_.rend(); ++it) {
        if (hostTime >= it->hostEnd) return false;
        if (hostTime >= it->hostBegin) return true;
    }
    return false;
}

// The caller holds `mutex_`, which is not recursive. With a start at 100 and pauses 110–115 and
// 120–130, host time 117 gives 12, 125 gives 15 and 140 gives 25.
double RecordingClock::recordingTimeLocked(double hostTime) const {
    if (!start_ || hostTime <= *start_) return 0;
    double removed = 0;
    for (const Pause& p : pauses_) {
        if (hostTime < p.hostBegin) break;
        if (hostTime < p.hostEnd) return p.at;
        removed += p.hostEnd - p.hostBegin;
    }
    return hostTime - *start_ - removed;
}

double RecordingClock::recordingTime(double hostTime) const {
    std::lock_guard<std::mutex> g(mutex_);
    return recordingTimeLocked(hostTime);
}

double RecordingClock::shifted(double hostTime) const {
    std::lock_guard<std::mutex> g(mutex_);
    return start_.value_or(0) + recordingTimeLocked(hostTime);
}

double RecordingClock::pausedSeconds(double now) const {
    std::lock_guard<std::mutex> g(mutex_);
    double total = 0;
    // The minimum cuts an open pause off at `now`; the maximum drops one that begins after it.
    for (const Pause& p : pauses_) total += std::max(0.0, std::min(p.hostEnd, now) - p.hostBegin);
    return total;
}

std::vector<RecordingClock::Pause> RecordingClock::pauses() const {
    std::lock_guard<std::mutex> g(mutex_);
    return pauses_;
}

std::vector<double> RecordingClock::seams() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<double> out;
    for (const Pause& p : pauses_)
        if (p.hostEnd != std::numeric_limits<double>::infinity()) out.push_back(p.at);
    return out;
}

int RecordingClock::resumes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return resumes_;
}

}  // namespace travo
