// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include "Fixtures.h"
#include "Motion/ZoomPlanner.h"

using namespace travo;
using travo::test::addClick;
using travo::test::addMove;
using travo::test::displayRecording;
using Kind = ZoomPlanner::Action::Kind;

namespace {

// Checks how logged input becomes zoom blocks, first from end to end and then stage by stage. The
// table of cases fills the empty log of a 20 s recording, runs plan and compares times and depths.
// At the normal level a block starts 0.85 s before the first click of its group and ends 1.6 s
// after the last event that keeps the group open, unless the recording's ends or a pause cut it.
// The later tests call actions, group, fitDepth and lastMove directly, with hand-made input, to
// pin down limits that the finished blocks do not show.
struct Expected {
    double start, end, depth;
};

// One row of the table. The function adds its events to an empty log, so cases cannot affect each
// other.
struct PlanCase {
    const char* name;
    std::function<void(EventLog&)> events;
    Style::Zoom level;
    std::vector<Expected> blocks;
};

// GoogleTest finds this overload through the type's namespace, so it has to stay beside PlanCase.
// Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanExamples : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanExamples, GiveTheExpectedBlocks) {
    const PlanCase& c = GetParam();
    Recording r = displayRecording();
    c.events(r.events);
    ZoomPlan plan = ZoomPlanner::plan(r, c.level);
    // Ends the case on a wrong count, before the loop indexes both lists.
    ASSERT_EQ(plan.blocks.size(), c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
        EXPECT_NEAR(plan.blocks[i].start, c.blocks[i].start, 1e-9) << "block " << i;
        EXPECT_NEAR(plan.blocks[i].end, c.blocks[i].end, 1e-9) << "block " << i;
        EXPECT_NEAR(plan.blocks[i].depth, c.blocks[i].depth, 1e-9) << "block " << i;
    }
}

const Style::Zoom normal = Style::Zoom::normal;
const Style::Zoom subtle = Style::Zoom::subtle;

INSTANTIATE_TEST_SUITE_P(
    ZoomPlanner, PlanExamples,
    ::testing::Values(
        PlanCase{"single click", [](EventLog& e) { addClick(e, 5, 960, 540); }, normal, {{4.15, 6.6, 2.0}}},
        PlanCase{"single click, subtle", [](EventLog& e) { addClick(e, 5, 960, 540); }, subtle, {{4.15, 7.2, 1.5}}},
        PlanCase{"clicks 3 s apart join one group",
                 [](EventLog& e) {
                     // The second click is close enough to join: one block from 5 - 0.85 = 4.15 to
                     // 8 + 1.6 = 9.6.
                     addClick(e, 5, 960, 540);
                     addClick(e, 8, 960, 540);
                 },
                 normal,
                 {{4.15, 9.6, 2.0}}},
        PlanCase{"clicks 4.5 s apart make two groups",
                 [](EventLog& e) {
                     // A gap of 4.5 s is too long, so each click gets its own lead-in and tail:
                     // 4.15 to 6.6 and 8.65 to 11.1.
                     addClick(e, 5, 960, 540);
                     addClick(e, 9.5, 960, 540);
                 },
                 normal,
                 {{4.15, 6.6, 2.0}, {8.65, 11.1, 2.0}}},
        PlanCase{"group too spread out for any block",
                 [](EventLog& e) {
                     // The clicks are 1720 px apart across. By the width rule in the last case the
                     // depth would be 1920 / (480 + 1720) = 0.87, less than the full picture, so
                     // no zoom can hold both.
                     addClick(e, 5, 100, 100);
                     addClick(e, 6, 1820, 980);
                 },
                 normal,
                 {}},
        PlanCase{"scrolls keep the group open",
                 [](EventLog& e) {
                     // Each scroll is measured from the event before it: 7 is 2 s after the click
                     // and 9.5 is 2.5 s after that. On its own, 9.5 would be 4.5 s from the click
                     // and too late. The block ends at 9.5 + 1.6 = 11.1.
                     addClick(e, 5, 960, 540);
                     e.scrolls = {7, 9.5};
                 },
                 normal,
                 {{4.15, 11.1, 2.0}}},
        PlanCase{"a scroll beyond the gap does not extend",
                 [](EventLog& e) {
                     // 4 s after the click is already too far, so the block ends as if the scroll
                     // were not there.
                     addClick(e, 5, 960, 540);
                     e.scrolls = {9.0};
                 },
                 normal,
                 {{4.15, 6.6, 2.0}}},
        PlanCase{"shortcuts keep the group open",
                 [](EventLog& e) {
                     // A key entry with text is a shortcut and only prolongs a group, here to 8 +
                     // 1.6 = 9.6. Entries without text are typing and become actions.
                     addClick(e, 5, 960, 540);
                     e.keys = {{8.0, "⌘S"}};
                 },
                 normal,
                 {{4.15, 9.6, 2.0}}},
        PlanCase{"lead-in from 1 s", [](EventLog& e) { addClick(e, 1, 960, 540); }, normal, {{0.15, 2.6, 2.0}}},
        PlanCase{"lead-in clamped at 0", [](EventLog& e) { addClick(e, 0.5, 960, 540); }, normal, {{0, 2.1, 2.0}}},
        PlanCase{"a click inside the end margin is ignored", [](EventLog& e) { addClick(e, 19.6, 960, 540); }, normal, {}},
        PlanCase{"a scroll inside the end margin does not extend",
                 [](EventLog& e) {
                     // 19.7 is within reach of the click, 2.7 s later, but only 0.3 s before the
                     // end of the recording. It is left out for that reason alone, and the block
                     // ends at 17 + 1.6 = 18.6.
                     addClick(e, 17, 960, 540);
                     e.scrolls = {19.7};
                 },
                 normal,
                 {{16.15, 18.6, 2.0}}},
        PlanCase{
            "a late block ends at the duration", [](EventLog& e) { addClick(e, 19.0, 960, 540); }, normal, {{18.15, 20, 2.0}}},
        PlanCase{"level off plans nothing", [](EventLog& e) { addClick(e, 5, 960, 540); }, Style::Zoom::off, {}},
        PlanCase{"keep-alive events alone plan nothing",
                 [](EventLog& e) {
                     // Scrolls and shortcuts can prolong a group but not open one.
                     e.scrolls = {3, 4, 5};
                     e.keys = {{6, "⌃C"}};
                 },
                 normal,
                 {}},
        PlanCase{"a moderately spread group gets a shallower block",
                 [](EventLog& e) {
                     // The 600 px between the clicks bring the depth down to about 1.78, below the
                     // normal 2 but still worth a block. The block ends at 5.5 + 1.6 = 7.1.
                     addClick(e, 5, 700, 540);
                     addClick(e, 5.5, 1300, 540);
                 },
                 // 1920 / (480 + 600) for the neighbourhood of both clicks.
                 normal,
                 {{4.15, 7.1, 1920.0 / 1080.0}}}));

TEST(ZoomPlanner, PressAndReleaseBecomeAClickOrADragAtTwelvePoints) {
    struct Case {
        const char* name;
        double dx;
        Kind kind;
        size_t points;
    };
    // Exactly 12 points is still a click. A drag keeps both the press and the release point and
    // lasts until the release; a click keeps the press point and has no length, even though the
    // button was held for 0.4 s.
    for (const Case& c : {Case{"7 points apart", 7, Kind::click, 1}, Case{"12 points apart", 12, Kind::click, 1},
                          Case{"13 points apart", 13, Kind::drag, 2}}) {
        Recording r = displayRecording();
        r.events.clicks = {{3.0, 500, 500, 0, true}, {3.4, 500 + c.dx, 500, 0, false}};
        auto a = ZoomPlanner::actions(r, 20);
        ASSERT_EQ(a.size(), 1u) << c.name;
        EXPECT_EQ(a[0].kind, c.kind) << c.name;
        EXPECT_EQ(a[0].points.size(), c.points) << c.name;
        EXPECT_EQ(a[0].t0, 3.0) << c.name;
        EXPECT_EQ(a[0].t1, c.kind == Kind::drag ? 3.4 : 3.0) << c.name;
        EXPECT_EQ(a[0].points[0], (Point{500, 500})) << c.name;
    }
}

TEST(ZoomPlanner, OnlyTheLatestPressOfAButtonPairsWithItsRelease) {
    Recording r = displayRecording();
    // The press at 1.0 s has no release of its own, and the second press of the same button
    // replaces it. It leaves no action behind, not even a click.
    r.events.clicks = {{1.0, 100, 100, 0, true}, {2.0, 600, 600, 0, true}, {2.5, 600, 600, 0, false}};
    auto a = ZoomPlanner::actions(r, 20);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, Kind::click);
    EXPECT_EQ(a[0].t0, 2.0);
}

TEST(ZoomPlanner, PressesHeldAtTheEndAreClicksAfterTheOthers) {
    Recording r = displayRecording();
    // The right button is held from 1 s to the end; the left one clicks at 3 s.
    r.events.clicks = {{1.0, 100, 100, 1, true}, {3.0, 700, 700, 0, true}, {3.1, 700, 700, 0, false}};
    auto a = ZoomPlanner::actions(r, 20);
    ASSERT_EQ(a.size(), 2u);
    // A press that is not released still counts, at its own press time, and the list comes out in
    // time order: 1.0 s before 3.0 s, although the left button finished first.
    EXPECT_EQ(a[0].t0, 1.0);
    EXPECT_EQ(a[0].points[0], (Point{100, 100}));
    EXPECT_EQ(a[1].t0, 3.0);
}

TEST(ZoomPlanner, PointsOutsideTheFrameMarginAreDropped) {
    struct Case {
        const char* name;
        Point p;
        bool kept;
    };
    // The frame is widened by 2 px on each side, and its near edge counts as inside while its far
    // edge does not: x may run from -2 up to, but not including, 1922.
    for (const Case& c : {Case{"2 px left", {-2, 500}, true}, Case{"3 px left", {-3, 500}, false},
                          Case{"1 px below", {500, 1081}, true}, Case{"on the grown far edge", {1922, 500}, false},
                          Case{"just inside the far edge", {1921.9, 500}, true}}) {
        Recording r = displayRecording();
        addClick(r.events, 5, c.p.x, c.p.y);
        EXPECT_EQ(ZoomPlanner::actions(r, 20).size(), c.kept ? 1u : 0u) << c.name;
    }
}

TEST(ZoomPlanner, ConvertsScreenPointsWithTheCaptureGeometry) {
    // An area capture at (100, 50) on a 2x screen: video = (screen - origin) * 2.
    Recording r = displayRecording(20, {1000, 600});
    r.meta.kind = CaptureKind::area;
    r.meta.captureRect = Rect(100, 50, 500, 300);
    r.meta.scale = 2;
    addClick(r.events, 5, 350, 200);
    // (350 - 100) * 2 = 500 and (200 - 50) * 2 = 300. Points of an action are in video pixels,
    // whatever the capture's origin and scale.
    auto a = ZoomPlanner::actions(r, 20);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].points[0], (Point{500, 300}));
}

TEST(ZoomPlanner, TypingSplitsIntoBurstsAtPausesOfOneAndAHalfSeconds) {
    Recording r = displayRecording();
    // Typing without a known position gives no action, so the bursts need at least one earlier
    // pointer sample.
    addMove(r.events, 0, 300, 300);
    for (double t : {10.0, 10.5, 11.0, 13.0}) r.events.keys.push_back({t, std::nullopt});
    // If this counted as typing, it would bridge 11 and 13 s with two gaps of 1 s, and there would
    // be a single burst.
    r.events.keys.push_back({12.0, "⌘A"});  // a shortcut is not typing
    auto a = ZoomPlanner::actions(r, 20);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].kind, Kind::typing);
    EXPECT_EQ(a[0].t0, 10.0);
    EXPECT_EQ(a[0].t1, 11.0);
    // A lone key makes a burst that starts and ends at the same time.
    EXPECT_EQ(a[1].t0, 13.0);
    EXPECT_EQ(a[1].t1, 13.0);
}

TEST(ZoomPlanner, TypingTakesItsPositionFromCaretsThenPressesThenTheLastMove) {
    struct Case {
        const char* name;
        std::function<void(EventLog&)> events;
        std::vector<Point> points;
    };
    // Keys at 30.0 and 30.5 s.
    std::vector<Case> cases = {
        {"carets within 0.3 s of the burst",
         [](EventLog& e) {
             // The window runs from 29.7 to 30.8 s, so the first and last carets fall outside. A
             // caret counts by its centre: (100 + 2 / 2, 200 + 20 / 2) = (101, 210).
             e.carets = {{29.6, Rect(0, 0, 10, 10)},
                         {29.75, Rect(100, 200, 2, 20)},
                         {30.75, Rect(110, 200, 2, 20)},
                         {30.9, Rect(0, 0, 10, 10)}};
             // A recent press that must lose, because carets come first.
             addClick(e, 29, 900, 900);
         },
         {{101, 210}, {111, 210}}},
        {"the last press less than 20 s before",
         [](EventLog& e) {
             // Both presses are less than 20 s old and the later one wins. The move at 29 s is
             // newer still but is only used when no press qualifies.
             addClick(e, 12, 400, 400);
             addClick(e, 15, 500, 450);
             addMove(e, 29, 800, 800);
         },
         {{500, 450}}},
        {"a press 20 s before is too old: the last move instead",
         [](EventLog& e) {
             // The press is exactly 20 s before the burst and no longer counts, although its
             // release at 10.1 s is younger than that. Of the moves, the one at 30.2 s comes after
             // the burst has begun, so the one at 29.9 s is taken.
             addClick(e, 10, 400, 400);
             addMove(e, 5, 700, 700);
             addMove(e, 29.9, 800, 750);
             addMove(e, 30.2, 900, 900);
         },
         {{800, 750}}},
        {"nothing to go by: no action", [](EventLog& e) { addMove(e, 31, 800, 800); }, {}},
    };
    for (const Case& c : cases) {
        Recording r = displayRecording(60);
        c.events(r.events);
        // Set after the case's own events, so each case is tried with the same burst.
        r.events.keys = {{30.0, std::nullopt}, {30.5, std::nullopt}};
        std::vector<ZoomPlanner::Action> typing;
        // The cases also add clicks, which show up as actions of their own and have to be filtered
        // out.
        for (auto& a : ZoomPlanner::actions(r, 60))
            if (a.kind == Kind::typing) typing.push_back(a);
        if (c.points.empty()) {
            EXPECT_TRUE(typing.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(typing.size(), 1u) << c.name;
        EXPECT_EQ(typing[0].points, c.points) << c.name;
    }
}

TEST(ZoomPlanner, LastMoveIsTheSampleAtOrBeforeTheTime) {
    EventLog ev;
    EXPECT_FALSE(ZoomPlanner::lastMove(ev, 5));
    addMove(ev, 1, 10, 10);
    addMove(ev, 2, 20, 20);
    // Moves are one flat list of time, x and y. This leaves seven numbers, and the stray last one
    // must not be read as a sample at 3 s.
    ev.moves.push_back(3);  // an incomplete triple is not a sample
    // A time before the first sample gives no value rather than the nearest sample.
    EXPECT_FALSE(ZoomPlanner::lastMove(ev, 0.5));
    EXPECT_EQ(*ZoomPlanner::lastMove(ev, 1), (Point{10, 10}));
    EXPECT_EQ(*ZoomPlanner::lastMove(ev, 1.9), (Point{10, 10}));
    EXPECT_EQ(*ZoomPlanner::lastMove(ev, 100), (Point{20, 20}));
}

TEST(ZoomPlanner, MarkersListEveryActionOfTheWholeRecording) {
    Recording r = displayRecording();
    addClick(r.events, 5, 960, 540);
    addClick(r.events, 19.6, 960, 540);
    // The click at 19.6 s is listed although it is too near the end for plan to use it.
    EXPECT_EQ(ZoomPlanner::markers(r), (std::vector<double>{5, 19.6}));
    EXPECT_EQ(ZoomPlan::markers(r), ZoomPlanner::markers(r));
}

TEST(ZoomPlanner, KeepAliveAfterAGapIsConsumedWithoutEffect) {
    using ZoomPlanner::Action;
    std::vector<Action> acts = {{Kind::click, 5, 5, {{0, 0}}}, {Kind::click, 20, 20, {{0, 0}}}};
    // 9.5 is too far after 5 to extend the first group; 21 extends the second.
    auto groups = ZoomPlanner::group(acts, {9.5, 10.0, 21.0, 30.0}, 3.8);
    ASSERT_EQ(groups.size(), 2u);
    // 10.0 is only 0.5 s after 9.5, but 9.5 did not extend the group, so the distance still counts
    // from 5. Both have to be passed over, or 21 would not be reached for the second group. 30 is
    // 9 s after 21 and too late again.
    EXPECT_EQ(groups[0].last, 5);
    EXPECT_EQ(groups[1].last, 21);
}

TEST(ZoomPlanner, FitDepthNeverExceedsBaseAndShrinksWithSpread) {
    using ZoomPlanner::Action;
    Size content{1920, 1080};
    // A single point has no spread: 1920 / 480 would allow a depth of 4, and the base of 2 caps
    // it.
    EXPECT_EQ(ZoomPlanner::fitDepth({{Kind::click, 5, 5, {{10, 10}}}}, 2.0, content, 1.5), 2.0);
    // A drag is one neighbourhood: width 1000 gives 1920 / (480 + 1000).
    std::vector<Action> drag = {{Kind::drag, 5, 6, {{100, 500}, {1100, 500}}}};
    EXPECT_NEAR(ZoomPlanner::fitDepth(drag, 2.0, content, 1.5), 1920.0 / 1480.0, 1e-12);
    // Far apart in time, two spread clicks never share a neighbourhood.
    std::vector<Action> apart = {{Kind::click, 5, 5, {{0, 0}}}, {Kind::click, 7, 7, {{1900, 1000}}}};
    // The clicks are 2 s apart, more than the window of 1.5 s. Taken together they would give 1920
    // / (480 + 1900) = 0.81; taken singly each allows the full base depth.
    EXPECT_EQ(ZoomPlanner::fitDepth(apart, 2.0, content, 1.5), 2.0);
}

}  // namespace

// Clicks close together but on both sides of a pause: two zooms, the first ending just before the
// pause, the second starting after it; none spans it.
TEST(ZoomPlanner, NoZoomReachesAcrossAPause) {
    Recording r = displayRecording(20);
    addClick(r.events, 4.0, 400, 300);
    addClick(r.events, 5.0, 420, 310);
    addClick(r.events, 5.6, 450, 320);
    addClick(r.events, 6.5, 430, 300);
    // Shows that the clicks do form one group by themselves, so the split below is due to the
    // pause alone.
    ZoomPlan joined = ZoomPlanner::plan(r, Style::Zoom::normal);
    ASSERT_EQ(joined.blocks.size(), 1u);  // without the pause: one group

    r.meta.pauses = std::vector<double>{5.3};
    ZoomPlan plan = ZoomPlanner::plan(r, Style::Zoom::normal);
    ASSERT_EQ(plan.blocks.size(), 2u);
    // The last click before the pause is at 5.0 s, so the block would normally run to 6.6 s. It is
    // cut to end a little before the pause.
    EXPECT_LT(plan.blocks[0].end, 5.3);
    EXPECT_GT(plan.blocks[0].end, 5.2);
    EXPECT_GE(plan.blocks[1].start, 5.3);
    // The first click after the pause is at 5.6 s, and its usual lead-in would begin at 4.75 s,
    // before the pause.
    EXPECT_NEAR(plan.blocks[1].start, 5.3, 1e-9);  // the lead-in starts at the pause, no earlier
}
