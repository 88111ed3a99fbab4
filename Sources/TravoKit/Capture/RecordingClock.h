// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time line of one recording with its pauses: which host-clock moments are recorded and at
// which recording time each lands.
//
// Recording time 0 is the start; a pause takes its stretch of host time out, so what comes after
// a resume is moved back by every pause before it and the time line stays continuous. Each writer
// (screen, sound, camera, input) asks the same clock, so all of them skip the same stretch and
// stay in step. A moment inside a pause (also one that is still open) is not recorded; its
// recording time is that of the pause.
//
// Thread-safety: every call may be made from any thread (one small lock).

#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace travo {

class RecordingClock {
public:
    struct Pause {
        double hostBegin = 0;
        double hostEnd = std::numeric_limits<double>::infinity();  // infinity while it goes on
        double at = 0;                                             // recording seconds where it lies
    };

    // Fixes recording time 0 at `hostStart`. Only the first call counts.
    void start(double hostStart);
    std::optional<double> startTime() const;
    // Begins a pause at `hostTime`; its recording time, or none when not started, already paused,
    // or earlier than the last resume.
    std::optional<double> pause(double hostTime);
    // Ends the pause at `hostTime` (at least its beginning); its recording time, or none when not
    // paused.
    std::optional<double> resume(double hostTime);
    bool paused() const;

    // Whether `hostTime` lies inside a pause (or before the start): nothing of it is recorded.
    bool skips(double hostTime) const;
    // Recording seconds of `hostTime`: host time since the start less the pauses before it; a
    // moment inside a pause maps to that pause's place, one before the start to 0.
    double recordingTime(double hostTime) const;
    // start + recordingTime: the host time a writer whose time line begins at the start stamps.
    double shifted(double hostTime) const;
    // Seconds of pause so far (an open pause counted up to `now`).
    double pausedSeconds(double now) const;
    // The pauses so far, in order.
    std::vector<Pause> pauses() const;
    // Recording times of the pauses that ended (the seams of the finished recording), in order.
    std::vector<double> seams() const;
    // Incremented by every resume: a reader that saw another value knows a pause lay between.
    int resumes() const;

private:
    double recordingTimeLocked(double hostTime) const;

    mutable std::mutex mutex_;
    std::optional<double> start_;
    std::vector<Pause> pauses_;
    int resumes_ = 0;
};

}  // namespace travo
