// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "Fixtures.h"
#include "Motion/CursorTrack.h"

using namespace travo;
using travo::test::addClick;
using travo::test::addMove;
using travo::test::displayRecording;

namespace {

// Cursor samples every 1/60 s along a slow circle, as the input recorder logs them.
void addCircle(EventLog& ev, double from, double to, Point centre, double radius) {
    // The x term turns at 2 rad/s and the y term at 3 rad/s, so the path loops about while staying
    // within `radius` of the centre on each axis. The time is summed step by step in floating
    // point, so a sample exactly at `to` is not guaranteed.
    for (double t = from; t <= to; t += 1.0 / 60) {
        addMove(ev, t, centre.x + radius * std::cos(t * 2), centre.y + radius * std::sin(t * 3));
    }
}

TEST(CursorTrack, GridCoversTheDurationPlusOneSample) {
    Recording r = displayRecording(2.5);
    CursorTrack track(r, 1, true);
    // The grid runs at 240 samples a second. For 2.5 s that is 600 steps, plus one sample for the
    // start and one beyond the end, 602 in all. The extra sample gives interpolation a right-hand
    // neighbour even at the last moment.
    EXPECT_EQ(track.count(), size_t(2.5 * 240) + 2);
    EXPECT_EQ(track.ys.size(), track.count());
    EXPECT_EQ(track.alpha.size(), track.count());
    EXPECT_EQ(track.press.size(), track.count());
    r.meta.duration = 0;
    // 0.01 s * 240 = 2.4, cut to 2, plus 2 makes 4. An empty recording therefore still has samples
    // to interpolate between.
    EXPECT_EQ(CursorTrack(r, 1, true).count(), 4u) << "shorter than 0.01 s counts as 0.01 s";
}

TEST(CursorTrack, WithoutSamplesTheCursorRestsVisibleAtTheCentre) {
    CursorTrack track(displayRecording(3), 1, true);
    // The times before 0 and after 3 s check that queries outside the recording are answered like
    // those inside it.
    for (double t : {-1.0, 0.0, 1.5, 3.0, 99.0}) {
        EXPECT_EQ(track.position(t), (Point{960, 540}));
        EXPECT_DOUBLE_EQ(track.opacity(t), 1.0);
    }
}

TEST(CursorTrack, WithoutSmoothingPositionsAreTheLoggedPathInterpolated) {
    Recording r = displayRecording(3, {1000, 600});
    // The capture does not start at the screen's origin and has two video pixels per point, so a
    // track that forgot the offset or the scale would miss every expected point.
    r.meta.captureRect = Rect(100, 100, 500, 300);
    r.meta.scale = 2;
    addMove(r.events, 0.5, 200, 200);
    addMove(r.events, 1.5, 300, 150);
    addMove(r.events, 2.0, 300, 250);
    addClick(r.events, 1.0, 400, 400);  // no click snapping without smoothing
    CursorTrack track(r, 0, false);
    auto video = [](double x, double y) { return Point{(x - 100) * 2, (y - 100) * 2}; };
    struct Case {
        double t;
        Point expected;
    };
    // 0.0 lies before the first move and 2.5 after the last, so the path holds its ends. 1.0 is
    // halfway from (200, 200) to (300, 150), giving (250, 175), which is (300, 150) in video
    // pixels. The times all fall on whole grid samples, which is why the tolerance can be as small
    // as 1e-9.
    for (const Case& c : {Case{0.0, video(200, 200)}, Case{0.5, video(200, 200)}, Case{1.0, video(250, 175)},
                          Case{1.75, video(300, 200)}, Case{2.5, video(300, 250)}}) {
        Point p = track.position(c.t);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9) << "t = " << c.t;
        EXPECT_NEAR(p.y, c.expected.y, 1e-9) << "t = " << c.t;
    }
}

// At 2 s the logged path is near (704, 416), over 500 px from the click, so the landing can only
// come from a correction towards the click. 2.0 s is grid sample 480, so the query reads that
// sample without blending in a neighbour.
TEST(CursorTrack, SmoothedCursorLandsExactlyOnTheClick) {
    Recording r = displayRecording(4);
    addCircle(r.events, 0, 4, {900, 500}, 300);
    addClick(r.events, 2.0, 1234, 321);  // far from where the smoothed path would be
    CursorTrack track(r, 1, true);
    Point p = track.position(2.0);
    EXPECT_NEAR(p.x, 1234, 1e-6);
    EXPECT_NEAR(p.y, 321, 1e-6);
    // The correction fades out: 0.5 s away the path is the plain smoothed circle again.
    CursorTrack noClick = [&] {
        // The comparison track keeps the same moves and loses only the clicks, so any difference
        // between the two tracks comes from the click correction.
        Recording plain = r;
        plain.events.clicks.clear();
        return CursorTrack(plain, 1, true);
    }();
    // These compare exactly, without a tolerance: half a second from the click the correction has
    // to be zero, not merely small. At 1.9 s it must still be at work.
    EXPECT_EQ(track.position(1.5), noClick.position(1.5));
    EXPECT_EQ(track.position(2.5), noClick.position(2.5));
    EXPECT_NE(track.position(1.9), noClick.position(1.9));
}

TEST(CursorTrack, SmoothingDoesNotSmearAcrossAJump) {
    Recording r = displayRecording(2);
    // Still on the left until 1 s, then at once on the right: one step of 1700 px.
    addMove(r.events, 0, 100, 500);
    addMove(r.events, 1.0, 100, 500);
    // 1.002 s is 240.48 grid steps, so the jump falls between samples 240 and 241. Sample 240 must
    // still read 100 and sample 241 already 1800. Smoothing that ran through the jump would leave
    // values in between on both sides.
    addMove(r.events, 1.002, 1800, 500);
    addMove(r.events, 2.0, 1800, 500);
    CursorTrack track(r, 1, false);
    for (size_t j = 0; j < track.count(); ++j) {
        double expected = j <= 240 ? 100 : 1800;
        ASSERT_NEAR(track.xs[j], expected, 1e-9) << "sample " << j;
    }
}

TEST(CursorTrack, SmoothingLagsNeitherWay) {
    // A steady ramp stays centred: the forward and backward passes cancel each other's lag.
    Recording r = displayRecording(4);
    // The ramp climbs 100 px a second, so it passes 300 at 2 s. A filter running in one direction
    // only would trail behind it; the tolerance of 0.01 px allows a lag of 0.1 ms.
    addMove(r.events, 0, 100, 500);
    addMove(r.events, 4, 500, 500);
    CursorTrack track(r, 1, false);
    EXPECT_NEAR(track.position(2.0).x, 300, 0.01);
}

TEST(CursorTrack, TheCursorFadesWhereItLeavesThePicture) {
    Recording r = displayRecording(3);
    addMove(r.events, 0, 500, 500);
    addMove(r.events, 1.5, 500, 500);
    addMove(r.events, 1.502, 2500, 500);  // onto another screen
    addMove(r.events, 3, 2500, 500);
    CursorTrack track(r, 1, false);
    EXPECT_NEAR(track.opacity(1.0), 1.0, 1e-3);
    EXPECT_NEAR(track.opacity(2.0), 0.0, 1e-3);
    // At 1.5 s the cursor is still at x = 500, inside the picture, yet the opacity has already
    // left 1. The fade therefore spreads to both sides of the crossing instead of starting after
    // it. The bounds are loose so that they do not fix the curve's exact shape.
    double mid = track.opacity(1.5);
    EXPECT_GT(mid, 0.05);
    EXPECT_LT(mid, 0.95);
}

TEST(CursorTrack, WindowCapturesFadeOutsideTheContentInEffect) {
    Recording r = displayRecording(2, {1000, 800});
    r.meta.kind = CaptureKind::window;
    r.meta.captureRect = Rect(0, 0, 1000, 800);
    r.events.windowFrames = {{0, Rect(0, 0, 1000, 800)}};
    // The content covers x from 100 to 500 and y from 100 to 400. The first position is its
    // centre; the second, x = 700, is still inside the 1000 px wide video, so only a test against
    // the content rectangle can hide the cursor there.
    r.events.content = {{0, Rect(100, 100, 400, 300), 1}};
    addMove(r.events, 0, 300, 250);  // inside the content
    addMove(r.events, 1, 300, 250);
    addMove(r.events, 1.002, 700, 250);  // inside the video, outside the content
    addMove(r.events, 2, 700, 250);
    CursorTrack track(r, 1, false);
    EXPECT_NEAR(track.opacity(0.5), 1.0, 1e-3);
    EXPECT_NEAR(track.opacity(1.8), 0.0, 1e-3);
}

TEST(CursorTrack, ThePressCurve) {
    Recording r = displayRecording(3);
    // The button is held from 1.0 to 1.5 s. The scale drops by 0.18 in about 0.07 s, so it is 0.91
    // halfway at 1.035 s, stays at 0.82 until the release and is back at 1 by 1.7 s. At 1.6 s,
    // 0.44 of the dip is left: 1 - 0.18 * 0.44 = 0.9208.
    r.events.clicks = {{1.0, 500, 500, 0, true}, {1.5, 500, 500, 0, false}};
    CursorTrack track(r, 1, true);
    struct Case {
        double t;
        double expected;
        double tolerance;
    };
    // The wider tolerances belong to times on the moving parts of the curve, where interpolation
    // between grid samples adds a small error: 1.035 s is 248.4 grid steps. A tolerance of 0
    // demands exactly 1 away from the press.
    for (const Case& c : {Case{0.99, 1.0, 0}, Case{1.0, 1.0, 1e-12}, Case{1.035, 0.91, 1e-3}, Case{1.0708, 0.82, 1e-3},
                          Case{1.3, 0.82, 1e-12}, Case{1.5, 0.82, 1e-12}, Case{1.6, 1 - 0.18 * 0.44, 1e-3},
                          Case{1.7, 1.0, 1e-9}, Case{2.5, 1.0, 0}}) {
        EXPECT_NEAR(track.pressScale(c.t), c.expected, c.tolerance) << "t = " << c.t;
    }
    // No sample may overshoot, neither below the full dip nor above the resting size. The slack of
    // 1e-12 is for rounding only.
    for (double p : track.press) {
        ASSERT_LE(p, 1.0);
        ASSERT_GE(p, 0.82 - 1e-12);
    }
    // The last constructor argument switches the press effect: with false the clicks are still in
    // the log, but the samples all stay at 1.
    CursorTrack off(r, 1, false);
    for (double p : off.press) ASSERT_EQ(p, 1.0);
}

TEST(CursorTrack, APressWithoutReleaseLastsToTheEnd) {
    Recording r = displayRecording(3);
    r.events.clicks = {{1.0, 500, 500, 0, true}};
    CursorTrack track(r, 1, true);
    // With no release in the log there is nothing to start the recovery, so the dip holds up to
    // and including the last moment.
    EXPECT_NEAR(track.pressScale(2.9), 0.82, 1e-12);
    EXPECT_NEAR(track.pressScale(3.0), 0.82, 1e-12);
}

TEST(CursorTrack, PressesPairWithTheNextReleaseOfAnyButton) {
    Recording r = displayRecording(3);
    // The second press replaces the first; the right button's release ends it.
    r.events.clicks = {{0.5, 0, 0, 0, true}, {1.0, 0, 0, 1, true}, {1.2, 0, 0, 1, false}};
    CursorTrack track(r, 1, true);
    EXPECT_EQ(track.pressScale(0.7), 1.0) << "a press replaced before any release leaves no trace";
    // Only the press at 1.0 s counts. At 1.15 s its dip is complete, and at 1.5 s, 0.3 s after the
    // release, the recovery is over.
    EXPECT_NEAR(track.pressScale(1.15), 0.82, 1e-12);
    EXPECT_NEAR(track.pressScale(1.5), 1.0, 1e-12);
}

TEST(CursorTrack, ShapeIsTheChangeInEffect) {
    Recording r = displayRecording(4);
    // A log without cursor changes gives a null pointer, so callers have to check before they
    // dereference.
    EXPECT_EQ(CursorTrack(r, 1, true).shape(1), nullptr);
    r.events.cursors = {{0.5, "A"}, {2.0, "B"}};
    CursorTrack track(r, 1, true);
    struct Case {
        double t;
        const char* id;
    };
    // A change counts from its own time on: 2.0 s already gives B. Before the first change, at 0.1
    // s, the first shape is used, so a log with any change has a shape for each of these times.
    for (const Case& c : {Case{0.1, "A"}, Case{0.5, "A"}, Case{1.9, "A"}, Case{2.0, "B"}, Case{30, "B"}})
        EXPECT_EQ(*track.shape(c.t), c.id) << "t = " << c.t;
}

TEST(CursorTrack, QueriesHoldTheEndsAndSurviveOddTimes) {
    Recording r = displayRecording(1);
    addMove(r.events, 0.2, 100, 100);
    addMove(r.events, 0.8, 200, 300);
    CursorTrack track(r, 1, true);
    EXPECT_EQ(track.position(-5), (Point{track.xs.front(), track.ys.front()}));
    // Converting a double this large to an integer is undefined in C++, so the time has to be
    // clamped before it becomes an index.
    EXPECT_EQ(track.position(1e300), (Point{track.xs.back(), track.ys.back()}));
    // NaN compares false with everything and so can slip through a plain range check; it has to
    // end up at the start.
    EXPECT_EQ(track.position(std::nan("")), track.position(0));
    // A late time gives the last pair of samples with fraction 1 rather than the last sample with
    // fraction 0, so reading sample i + 1 stays within the arrays.
    auto idx = track.index(1e9);
    EXPECT_EQ(idx.i, track.count() - 2);
    EXPECT_EQ(idx.fraction, 1.0);
}

}  // namespace

// After a pause the pointer may be anywhere: it stays where it was until the pause and is where
// the recording found it from then on, with no glide between and no smoothing across.
TEST(CursorTrack, APauseIsASeamThePointerDoesNotTravelAcross) {
    Recording r = displayRecording(4);
    r.meta.pauses = std::vector<double>{2.0};
    addMove(r.events, 0, 500, 500);
    addMove(r.events, 1.9, 500, 500);
    addMove(r.events, 2.03, 600, 520);  // found 100 px away after the resume
    addMove(r.events, 4, 600, 520);
    for (double smoothing : {0.0, 1.0}) {
        SCOPED_TRACE(smoothing);
        CursorTrack track(r, smoothing, false);
        for (size_t j = 0; j < track.count(); ++j) {
            // The sample at exactly 2.0 s, number 480, already belongs to the far side of the
            // pause, although the first move there is logged at 2.03 s. Plain interpolation from
            // 1.9 to 2.03 s would give about 577 at that sample.
            const double expected = double(j) / CursorTrack::rate < 2.0 ? 500 : 600;
            ASSERT_NEAR(track.xs[j], expected, 1e-9) << "sample " << j;
        }
    }
}
