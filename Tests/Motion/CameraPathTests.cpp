// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Fixtures.h"
#include "Motion/CameraPath.h"
#include "Motion/ZoomPlanner.h"

using namespace travo;
using travo::test::addClick;
using travo::test::addMove;
using travo::test::displayRecording;

namespace {

// Canvas equal to the video, no padding: fitZoom = fillZoom = 1, canvas = video pixels.
Layout plainLayout(Size video = {1920, 1080}) { return Layout(video, Rect({0, 0}, video), 0); }

ZoomPlan oneBlock(double start, double end, double depth) { return ZoomPlan({ZoomBlock(start, end, depth)}); }

TEST(CameraPath, Ease) {
    struct Case {
        double u, expected;
    };
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{0.3, 0.15 / 0.7}, Case{0.5, 0.5}, Case{0.7, 0.55 / 0.7},
                          Case{1, 1}, Case{1.2, 1}})
        EXPECT_NEAR(CameraPath::ease(c.u), c.expected, 1e-12) << "u = " << c.u;
    // Continuous and never decreasing, with a smooth start.
    double previous = 0;
    for (int i = 1; i <= 1000; ++i) {
        double e = CameraPath::ease(i / 1000.0);
        ASSERT_GE(e, previous);
        ASSERT_LT(e - previous, 0.0025);
        previous = e;
    }
    EXPECT_LT(CameraPath::ease(0.01), 1e-4);
}

TEST(CameraPath, ZoomForADepth) {
    EXPECT_NEAR(CameraPath::zoom(2, plainLayout()), 2, 1e-12);
    EXPECT_NEAR(CameraPath::zoom(1.5, plainLayout()), 1.5, 1e-12);
    // A tall picture on a wide canvas: fitZoom 1.2, fillZoom 2.4.
    Layout tall;
    tall.canvas = {1920, 1080};
    tall.content = Rect(660, 90, 800, 900);
    ASSERT_NEAR(tall.fitZoom(), 1.2, 1e-12);
    ASSERT_NEAR(tall.fillZoom(), 2.4, 1e-12);
    EXPECT_NEAR(CameraPath::zoom(2, tall), 2.4, 1e-12);
    EXPECT_NEAR(CameraPath::zoom(1.5, tall), 1.8, 1e-12);
    EXPECT_NEAR(CameraPath::zoom(3, tall), 3.6, 1e-12);
}

TEST(CameraPath, Gaussian) {
    std::vector<double> v = {0, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(CameraPath::gaussian(v, 0.5), v);
    EXPECT_EQ(CameraPath::gaussian({3}, 10), (std::vector<double>{3}));
    auto g = CameraPath::gaussian(v, 1);
    double sum = 0;
    for (double x : g) sum += x;
    EXPECT_NEAR(sum, 10, 1e-9);
    EXPECT_NEAR(g[3], 10 / (1 + 2 * std::exp(-0.5) + 2 * std::exp(-2) + 2 * std::exp(-4.5)), 1e-12);
    EXPECT_NEAR(g[2], g[4], 1e-12);
    // Edges extend with their own values: a constant stays constant, even with a wide kernel.
    for (double x : CameraPath::gaussian(std::vector<double>(5, 7.25), 48)) EXPECT_NEAR(x, 7.25, 1e-12);
    // Long inputs (smoothed in chunks) agree with the plain formula everywhere, ends included.
    std::vector<double> ramp(10000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::sin(double(i) * 0.01) * 100 + (i > 5000 ? 40 : 0);
    auto smooth = CameraPath::gaussian(ramp, 48);
    double kernelSum = 0;
    for (int m = -144; m <= 144; ++m) kernelSum += std::exp(-m * m / (2.0 * 48 * 48));
    for (size_t j : {size_t(0), size_t(100), size_t(4095), size_t(4096), size_t(4200), size_t(5000), size_t(9999)}) {
        double expected = 0;
        for (int m = -144; m <= 144; ++m)
            expected += std::exp(-m * m / (2.0 * 48 * 48)) / kernelSum * ramp[size_t(std::clamp(long(j) + m, 0L, 9999L))];
        EXPECT_NEAR(smooth[j], expected, 1e-9) << "sample " << j;
    }
}

TEST(CameraPath, ClampKeepsTheViewOnTheContent) {
    Layout layout = plainLayout();
    EXPECT_EQ(CameraPath::clamp(2, layout, {0, 0}), (Point{480, 270}));
    EXPECT_EQ(CameraPath::clamp(2, layout, {1920, 1080}), (Point{1440, 810}));
    EXPECT_EQ(CameraPath::clamp(2, layout, {700, 500}), (Point{700, 500}));
    // A view wider than the content is held in the reversed interval, which here is one point.
    EXPECT_EQ(CameraPath::clamp(1, layout, {0, 2000}), (Point{960, 540}));
}

TEST(CameraPath, CentroidOfPoints) {
    EXPECT_EQ(CameraPath::centroid({}), (Point{0, 0}));
    EXPECT_EQ(CameraPath::centroid({{1, 2}, {3, 6}}), (Point{2, 4}));
}

TEST(CameraPath, AnEmptyPlanIsTheWholePictureAlways) {
    Recording r = displayRecording(5);
    addClick(r.events, 2, 100, 100);
    CursorTrack cursor(r, 1, true);
    CameraPath path(r, cursor, plainLayout(), ZoomPlan());
    for (size_t j = 0; j < path.count(); ++j) {
        ASSERT_EQ(path.fx[j], 960);
        ASSERT_EQ(path.fy[j], 540);
        ASSERT_EQ(path.lz[j], 0);
    }
}

TEST(CameraPath, TheEasedZoomOfOneBlock) {
    Recording r = displayRecording(20);
    addClick(r.events, 5, 960, 540);
    CursorTrack cursor(r, 1, true);
    CameraPath path(r, cursor, plainLayout(), oneBlock(4.15, 6.6, 2));
    struct Case {
        double t, zoom;
    };
    for (const Case& c :
         {Case{0, 1}, Case{4.15, 1}, Case{4.65, std::exp(std::log(2.0) * 0.5)}, Case{5.15, 2}, Case{6.0, 2},
          Case{6.6, 2}, Case{6.6 + 1.1 * 0.3, std::exp(std::log(2.0) * (1 - 0.15 / 0.7))}, Case{7.7, 1}, Case{15, 1}}) {
        EXPECT_NEAR(path.state(c.t).zoom, c.zoom, 2e-3) << "t = " << c.t;
    }
    // The zoom in log space follows the timing curve sample by sample.
    for (size_t j = size_t(std::ceil(4.15 * 240)); j <= size_t(5.15 * 240); ++j) {
        double u = (j / 240.0 - 4.15) / 1.0;
        ASSERT_NEAR(path.lz[j], std::log(2.0) * CameraPath::ease(u), 1e-12) << "sample " << j;
    }
    // The click is at the centre, so the focus never leaves it.
    for (double t : {4.5, 5.5, 7.0}) {
        EXPECT_NEAR(path.state(t).focus.x, 960, 1e-6);
        EXPECT_NEAR(path.state(t).focus.y, 540, 1e-6);
    }
    EXPECT_EQ(path.plan.blocks.size(), 1u);
}

TEST(CameraPath, CloseBlocksHandOverWithoutZoomingOut) {
    Recording r = displayRecording(20);
    addClick(r.events, 5, 960, 540);
    addClick(r.events, 8, 960, 540);
    CursorTrack cursor(r, 1, true);
    ZoomPlan plan({ZoomBlock(4, 6.5, 2), ZoomBlock(7, 9.5, 3)});
    CameraPath path(r, cursor, plainLayout(), plan);
    double lowest = 10;
    for (double t = 5.0; t <= 8.0; t += 0.01) lowest = std::min(lowest, path.state(t).zoom);
    EXPECT_NEAR(lowest, 2, 1e-9) << "never back to the whole picture between the blocks";
    EXPECT_NEAR(path.state(8.0).zoom, 3, 1e-9);
    EXPECT_NEAR(path.state(10.6).zoom, 1, 1e-9);

    // 1 s apart, the camera does zoom out in between.
    CameraPath apart(r, cursor, plainLayout(), ZoomPlan({ZoomBlock(4, 6.0, 2), ZoomBlock(7, 9.5, 3)}));
    EXPECT_LT(apart.state(7.0).zoom, 1.5);
}

TEST(CameraPath, AFocusNearTheEdgeIsClampedOntoTheContent) {
    Recording r = displayRecording(20);
    addClick(r.events, 5, 20, 20);
    addMove(r.events, 4, 20, 20);
    CursorTrack cursor(r, 1, true);
    CameraPath path(r, cursor, plainLayout(), oneBlock(4.15, 6.6, 2));
    auto s = path.state(5.5);
    EXPECT_NEAR(s.zoom, 2, 1e-9);
    EXPECT_NEAR(s.focus.x, 480, 1e-6);
    EXPECT_NEAR(s.focus.y, 270, 1e-6);
}

TEST(CameraPath, ReaimsWhenALaterActionLeavesTheComfortableMiddle) {
    Recording r = displayRecording(20);
    addClick(r.events, 5, 600, 400);
    addClick(r.events, 6, 620, 420);   // inside the comfortable middle: no re-aim
    addClick(r.events, 8, 1400, 700);  // far outside: re-aim
    addMove(r.events, 0, 5000, 5000);  // the cursor is off the picture all along: nothing to follow
    CursorTrack cursor(r, 0, false);
    CameraPath path(r, cursor, plainLayout(), oneBlock(4.15, 11, 2));
    EXPECT_NEAR(path.state(6.5).focus.x, 600, 1e-3);
    EXPECT_NEAR(path.state(6.5).focus.y, 400, 1e-3);
    EXPECT_NEAR(path.state(9).focus.x, 1400, 1e-3);
    EXPECT_NEAR(path.state(9).focus.y, 700, 1e-3);
}

TEST(CameraPath, FollowsAVisibleCursorButNotAHiddenOne) {
    auto focusAt = [](double cursorX) {
        Recording r = displayRecording(20);
        addClick(r.events, 5, 600, 540);
        addMove(r.events, 0, cursorX, 540);
        addMove(r.events, 20, cursorX, 540);
        CursorTrack cursor(r, 1, true);
        CameraPath path(r, cursor, plainLayout(), oneBlock(4.15, 12, 2));
        return path.state(9).focus.x;
    };
    // Zoom 2: view 960 wide, comfortable half-width 288. A cursor at 1300 drags the focus to 1012.
    EXPECT_NEAR(focusAt(1300), 1300 - 288, 1e-3);
    // Off the picture (beyond the 4 px margin) the cursor is not followed.
    EXPECT_NEAR(focusAt(2100), 600, 1e-3);
}

TEST(CameraPath, StateHoldsTheEnds) {
    Recording r = displayRecording(3);
    addClick(r.events, 1, 300, 300);
    CursorTrack cursor(r, 1, true);
    CameraPath path(r, cursor, plainLayout(), oneBlock(0.5, 2.8, 2));
    EXPECT_EQ(path.state(-4).focus, (Point{path.fx.front(), path.fy.front()}));
    EXPECT_EQ(path.state(1e12).focus, (Point{path.fx.back(), path.fy.back()}));
    EXPECT_DOUBLE_EQ(path.state(1e12).zoom, std::exp(path.lz.back()));
}

TEST(CameraPath, InvariantsOverGeneratedRecordings) {
    // Random clicks, drags and typing on random layouts: the zoom stays between 1 and the deepest
    // block's zoom, and wherever the camera is settled inside a block the view stays on the content.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    size_t blocks = 0;
    for (int round = 0; round < 20; ++round) {
        double duration = 20 + 40 * unit(rng);
        Size video{1280 + std::floor(1200 * unit(rng)), 720 + std::floor(800 * unit(rng))};
        Recording r = displayRecording(duration, video);
        for (double t = 0; t < duration; t += 1.0 / 60)
            addMove(r.events, t, video.width * (0.5 + 0.45 * std::sin(t * 0.7 + round)),
                    video.height * (0.5 + 0.45 * std::cos(t * 1.1)));
        for (double t = 1 + 3 * unit(rng); t < duration; t += 0.5 + 4 * unit(rng))
            addClick(r.events, t, video.width * unit(rng), video.height * unit(rng), 0.05 + unit(rng));
        Style style;
        style.aspect = Style::Aspect(round % 4);
        Size canvas = style.canvasSize(video);
        Layout layout(canvas, Rect({0, 0}, video), 0.075);
        CursorTrack cursor(r, 1, true);
        ZoomPlan plan = ZoomPlanner::plan(r, round % 2 ? Style::Zoom::normal : Style::Zoom::subtle);
        CameraPath path(r, cursor, layout, plan);
        blocks += path.plan.blocks.size();
        double deepest = 1;
        for (const auto& b : path.plan.blocks) deepest = std::max(deepest, CameraPath::zoom(b.depth, layout));
        for (size_t j = 0; j < path.count(); ++j) {
            double z = std::exp(path.lz[j]);
            ASSERT_GE(z, 1 - 1e-9) << "round " << round << " sample " << j;
            ASSERT_LE(z, deepest + 1e-9) << "round " << round << " sample " << j;
        }
        for (const auto& b : path.plan.blocks) {
            double z = CameraPath::zoom(b.depth, layout);
            for (double t = b.start + 1.01; t <= b.end - 0.05; t += 0.05) {
                auto s = path.state(t);
                if (std::fabs(s.zoom - z) > 1e-9) continue;  // a hand-over may still be under way
                Point c = CameraPath::clamp(z, layout, s.focus);
                ASSERT_NEAR(c.x, s.focus.x, 1e-6) << "round " << round << " t " << t;
                ASSERT_NEAR(c.y, s.focus.y, 1e-6) << "round " << round << " t " << t;
            }
        }
    }
    EXPECT_GT(blocks, 20u) << "the generated recordings should exercise zooming";
}

}  // namespace

TEST(CameraPath, AnAbsurdDurationIsBoundedInsteadOfExhaustingMemory) {
    // A corrupt meta.json claiming 30 years: the grids stop at their maximum span.
    Recording r = test::displayRecording(1e9);
    test::addClick(r.events, 2, 500, 400);
    CursorTrack cursor(r, 1.0, true);
    EXPECT_EQ(cursor.xs.size(), size_t(CursorTrack::kMaximumGridSeconds * CursorTrack::rate) + 2);
    Layout layout({1920, 1080}, Rect(0, 0, 1920, 1080), 0.075);
    CameraPath path(r, cursor, layout, ZoomPlan::automatic(r, Style::Zoom::normal));
    EXPECT_GE(path.state(5e8).zoom, 1.0);
    EXPECT_TRUE(std::isfinite(cursor.position(5e8).x));
}

// The zoom out of a block ending at a pause is complete on the pause's far side: the camera cuts
// there instead of gliding on into what was recorded after.
TEST(CameraPath, AMoveUnderWayAtAPauseIsCompleteAfterIt) {
    Recording r = displayRecording(20);
    addClick(r.events, 5, 960, 540);
    r.meta.pauses = std::vector<double>{6.8};
    CursorTrack cursor(r, 1, true);
    CameraPath path(r, cursor, plainLayout(), oneBlock(4.15, 6.6, 2));
    EXPECT_LT(path.state(6.75).zoom, 2.0);
    EXPECT_GT(path.state(6.75).zoom, 1.2);  // easing out, as without the pause
    for (double t : {6.81, 7.0, 7.3, 8.0}) EXPECT_NEAR(path.state(t).zoom, 1.0, 1e-9) << "t = " << t;
}
