// SPDX-License-Identifier: GPL-3.0-or-later
// The time map's arithmetic: recording time to video time and back across kept, sped-up and cut
// segments, at their boundaries, and for maps made from edits that overlap or fall outside.

#include <gtest/gtest.h>

#include <cmath>

#include "Timeline/TimeMap.h"

using namespace travo;

namespace {

TimeEdit cut(double start, double end) { return {start, end, TimeEdit::Kind::cut, 1}; }
TimeEdit faster(double start, double end, double speed) { return {start, end, TimeEdit::Kind::speed, speed}; }

// 0-3 kept, 3-5.5 cut, 5.5-10 kept, 10-40 at 8x, 40-45 kept: 3 + 4.5 + 3.75 + 5 = 16.25 s of video.
const TimeMap kExample({faster(10, 40, 8), cut(3, 5.5)}, 45);

TEST(TimeMap, MapsBothWaysAcrossSegments) {
    struct Case {
        double recording;
        double video;
        double back;  // recording time of that video time: the later side of a cut
    };
    const Case cases[] = {
        {0, 0, 0},       {1.5, 1.5, 1.5},     {3, 3, 5.5},  // the cut's start: its video time shows what follows the cut
        {4, 3, 5.5},                                        // inside the cut: the moment it happens
        {5.5, 3, 5.5},                                      // the cut's end
        {7, 4.5, 7},     {10, 7.5, 10},       {18, 8.5, 18},  // 8 s into the 8x segment is 1 s of video
        {40, 11.25, 40}, {42.5, 13.75, 42.5}, {45, 16.25, 45}, {-3, 0, 0},
        {99, 16.25, 45},  // outside the recording: clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("recording time " + std::to_string(c.recording));
        EXPECT_DOUBLE_EQ(kExample.videoTime(c.recording), c.video);
        EXPECT_DOUBLE_EQ(kExample.recordingTime(c.video), c.back);
    }
    EXPECT_DOUBLE_EQ(kExample.videoDuration(), 16.25);
    EXPECT_DOUBLE_EQ(kExample.speedAt(4), 0);
    EXPECT_DOUBLE_EQ(kExample.speedAt(20), 8);
    EXPECT_DOUBLE_EQ(kExample.speedAt(41), 1);
    ASSERT_EQ(kExample.segments().size(), 5u);
    EXPECT_EQ(kExample.segments()[1], (TimeMap::Segment{3, 5.5, 0, 3}));
    EXPECT_EQ(kExample.segments()[3], (TimeMap::Segment{10, 40, 8, 7.5}));
}

TEST(TimeMap, EmptyAndIdentityMaps) {
    const TimeMap none;
    EXPECT_TRUE(none.segments().empty());
    EXPECT_EQ(none.videoTime(3), 0);
    EXPECT_EQ(none.recordingTime(3), 0);

    const TimeMap identity({}, 12);
    EXPECT_TRUE(identity.isIdentity());
    ASSERT_EQ(identity.segments().size(), 1u);
    for (double t : {0.0, 0.04, 6.0, 12.0}) {
        EXPECT_DOUBLE_EQ(identity.videoTime(t), t);
        EXPECT_DOUBLE_EQ(identity.recordingTime(t), t);
    }

    // Cut to nothing: every video time is the end.
    const TimeMap all({cut(0, 5)}, 5);
    EXPECT_EQ(all.videoDuration(), 0);
    EXPECT_EQ(all.videoTime(2.5), 0);
}

TEST(TimeMap, EditsAreNormalised) {
    struct Case {
        const char* name;
        std::vector<TimeEdit> edits;
        std::vector<TimeEdit> normalised;
    };
    const Case cases[] = {
        {"sorted by start", {cut(8, 9), cut(1, 2)}, {cut(1, 2), cut(8, 9)}},
        {"an overlap starts at the previous end", {cut(1, 4), faster(3, 6, 2)}, {cut(1, 4), faster(4, 6, 2)}},
        {"one inside another is dropped", {cut(1, 6), cut(2, 3)}, {cut(1, 6)}},
        {"clamped to the recording", {cut(-2, 1), faster(9, 30, 4)}, {cut(0, 1), faster(9, 10, 4)}},
        {"speeds clamped", {faster(1, 2, 1.1), faster(3, 4, 99)}, {faster(1, 2, 1.25), faster(3, 4, 16)}},
        {"speed 1 or less is no edit", {faster(1, 2, 1), faster(3, 4, 0.5)}, {}},
        {"too short or past the end", {cut(1, 1.01), cut(11, 12), cut(5, 4)}, {}},
        {"not a number", {cut(NAN, 2), faster(3, 4, NAN)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeMap::normalised(c.edits, 10), c.normalised);
    }
}

// Segments that touch: a cut right after a sped-up stretch, one at the very start and one at the
// very end; video time runs on without a gap and every recording time maps within the video.
TEST(TimeMap, TouchingSegmentsAndEnds) {
    const TimeMap map({cut(0, 1), faster(1, 5, 4), cut(5, 6), cut(9, 10)}, 10);
    EXPECT_DOUBLE_EQ(map.videoDuration(), 1 + 3);
    EXPECT_DOUBLE_EQ(map.videoTime(0.5), 0);
    EXPECT_DOUBLE_EQ(map.recordingTime(0), 1);
    EXPECT_DOUBLE_EQ(map.videoTime(5), 1);
    EXPECT_DOUBLE_EQ(map.recordingTime(1), 6);  // past the second cut
    EXPECT_DOUBLE_EQ(map.videoTime(9.5), 4);
    EXPECT_DOUBLE_EQ(map.recordingTime(4), 9);  // the end: the last time that plays
    double previous = -1;
    for (double t = 0; t <= 10; t += 0.01) {
        const double v = map.videoTime(t);
        EXPECT_GE(v, previous) << t;
        previous = v;
    }
}

}  // namespace
