// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a recording's time becomes the video's: the recording cut into segments, each kept as it
// is, played faster, or cut out. Every consumer of time asks the map (the preview's clock and
// seeks, the export's frames and sound, the zoom plan and camera path, the cursor, the pills): the
// zoom plan and the input log stay in recording time, and are drawn through the map.
//
//   recording  0 ──── 3 ═════ 5.5 ──── 10 ≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈≈ 40 ──── 45
//   segment      keep     cut     keep      speed 8x             keep
//   video      0 ──── 3 ─────────── 7.5 ── 11.25 ───────────────── 16.25
//
// A map is built from edits (the cut and sped-up ranges; everything between is kept at speed 1)
// and the recording's duration, and is then immutable. Times outside 0 … duration are clamped.
//
// Thread-safety: a const value; share it freely.

#include <vector>

namespace travo {

// One range of recording seconds, start < end, and what happens to it.
struct TimeEdit {
    enum class Kind { speed, cut };
    double start = 0;
    double end = 0;
    Kind kind = Kind::cut;
    double speed = 1;  // speed: how many times faster (minimumSpeed … maximumSpeed)

    static constexpr double minimumSpeed = 1.25;
    static constexpr double maximumSpeed = 16;
    // Shorter edits are dropped: a frame or two.
    static constexpr double minimumLength = 0.05;

    double duration() const { return end - start; }
    friend bool operator==(const TimeEdit&, const TimeEdit&) = default;
};

class TimeMap {
public:
    // One piece of the whole recording: [start, end) in recording seconds, played `speed` times
    // faster (1 kept, 0 cut), beginning at `videoStart` seconds of video.
    struct Segment {
        double start = 0;
        double end = 0;
        double speed = 1;
        double videoStart = 0;
        bool isCut() const { return speed == 0; }
        double videoDuration() const { return isCut() ? 0 : (end - start) / speed; }
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // The identity map of an empty (zero-length) recording.
    TimeMap() : TimeMap({}, 0) {}
    // The map of a recording of `durationSeconds` with `edits` (normalised(): any order, any
    // overlap; see there).
    TimeMap(const std::vector<TimeEdit>& edits, double durationSeconds);

    // The well-formed edits for a recording of `durationSeconds`: sorted by start (stable), ends
    // clamped to 0 … duration, speeds clamped to the range (a speed of 1 or less dropped: that is
    // no edit), each start raised to the previous kept edit's end, edits shorter than
    // minimumLength dropped.
    static std::vector<TimeEdit> normalised(std::vector<TimeEdit> edits, double durationSeconds);

    const std::vector<TimeEdit>& edits() const { return edits_; }
    // The segments covering 0 … duration in order, kept stretches included; one kept segment for
    // a map without edits. Empty for a zero-length recording.
    const std::vector<Segment>& segments() const { return segments_; }
    bool isIdentity() const { return edits_.empty(); }

    double recordingDuration() const { return duration_; }
    double videoDuration() const { return videoDuration_; }

    // Recording time to video time. A time inside a cut maps to the moment the cut happens (the
    // video time of the cut's start).
    double videoTime(double recordingTime) const;
    // Video time to recording time. At a cut the later side wins: the video time where a cut
    // happens shows the first recording time after it.
    double recordingTime(double videoTime) const;
    // How many times faster recording time runs at `recordingTime`: 1 kept, the edit's speed, 0 in
    // a cut.
    double speedAt(double recordingTime) const;
    bool isCut(double recordingTime) const { return speedAt(recordingTime) == 0; }

    friend bool operator==(const TimeMap&, const TimeMap&) = default;

private:
    const Segment& segmentAt(double recordingTime) const;

    std::vector<TimeEdit> edits_;
    std::vector<Segment> segments_;
    double duration_ = 0;
    double videoDuration_ = 0;
};

}  // namespace travo
