// SPDX-License-Identifier: GPL-3.0-or-later
// Tightening: idle stretches of three seconds or more become suggestions, sped up to about a
// second or cut down to half a second of stillness; shorter pauses and the pointer's jitter do
// not count.

#include <gtest/gtest.h>

#include "Timeline/Tightening.h"

using namespace travo;

namespace {

TEST(Tightening, IdleStretchesBecomeSuggestions) {
    // Activity at 1, 2 and 12 s in a 20 s recording: idle 2-12 (10 s) and 12-20 (8 s); 0-1 and
    // 1-2 are too short.
    const std::vector<double> moments = {12, 1, 2};
    const auto sped = Tightening::suggest(moments, 20, Tightening::Mode::speed);
    ASSERT_EQ(sped.size(), 2u);
    EXPECT_DOUBLE_EQ(sped[0].start, 2.25);
    EXPECT_DOUBLE_EQ(sped[0].end, 11.75);
    EXPECT_EQ(sped[0].kind, TimeEdit::Kind::speed);
    EXPECT_DOUBLE_EQ(sped[0].speed, 16);  // 9.5 s in 0.5 s would be 19x: as fast as it goes
    const TimeMap spedMap(sped, 20);
    EXPECT_NEAR(spedMap.videoTime(12) - spedMap.videoTime(2), 0.5 + 9.5 / 16, 1e-9);

    const auto short3 = Tightening::suggest({0.5, 4}, 4.5, Tightening::Mode::speed);
    ASSERT_EQ(short3.size(), 1u);  // 3.5 s idle: 3 s at 6x is half a second, a second in all
    EXPECT_DOUBLE_EQ(short3[0].speed, 6);
    EXPECT_NEAR(TimeMap(short3, 4.5).videoTime(4) - 0.5, 1.0, 1e-9);

    const auto cut = Tightening::suggest(moments, 20, Tightening::Mode::cut);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], (TimeEdit{2.25, 11.75, TimeEdit::Kind::cut, 1}));
    EXPECT_DOUBLE_EQ(TimeMap(cut, 20).videoTime(12) - TimeMap(cut, 20).videoTime(2), 0.5);

    EXPECT_TRUE(Tightening::suggest(moments, 20, Tightening::Mode::off).empty());
    EXPECT_TRUE(Tightening::suggest({0.5, 3.4}, 3.5, Tightening::Mode::cut).empty());
}

TEST(Tightening, ActivityFromTheInputLog) {
    EventLog log;
    log.clicks.push_back({5, 10, 10, 0, true});
    log.keys.push_back({7, std::nullopt});
    log.scrolls = {9};
    log.carets = {{11, Rect(1, 1, 2, 10)}, {11.5, Rect(1, 1, 2, 10)}, {13, Rect(4, 1, 2, 10)}};
    // The pointer rests at (100, 100) with a pixel of jitter, then moves at 15 s.
    log.moves = {1, 100, 100, 2, 101, 100, 3, 100, 101, 15, 140, 100, 16, 141, 100};
    log.screenChanges = {6, 6.25};
    EXPECT_EQ(Tightening::activity(log), (std::vector<double>{5, 6, 6.25, 7, 9, 11, 13, 15}));
}

// The screen's changes count as activity beside the input; a recording without them (made before
// they were kept, or of a still screen) is tightened from its input alone.
TEST(Tightening, ScreenChangesKeepTheirStretches) {
    struct Case {
        const char* name;
        std::vector<double> clicks;
        std::vector<double> screenChanges;
        std::vector<std::pair<double, double>> cuts;  // in a 20 s recording, cut mode
    };
    auto every = [](double from, double to) {
        std::vector<double> out;
        for (double t = from; t <= to + 1e-9; t += 0.25) out.push_back(t);
        return out;
    };
    const Case cases[] = {
        {"no changes: the input alone", {5}, {}, {{0.25, 4.75}, {5.25, 19.75}}},
        {"a picture changing without input is not idle", {5}, every(9, 12), {{0.25, 4.75}, {5.25, 8.75}, {12.25, 19.75}}},
        {"one change splits a long pause", {2, 10}, {6}, {{2.25, 5.75}, {6.25, 9.75}, {10.25, 19.75}}},
        {"changes shorter apart than the idle minimum", {}, {0, 2.9, 5.8, 8.7, 11.6, 14.5, 17.4}, {}},
        {"no input at all, the picture still after 3 s", {}, every(0, 3), {{3.25, 19.75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        for (double t : c.clicks) log.clicks.push_back({t, 10, 10, 0, true});
        log.screenChanges = c.screenChanges;
        std::vector<std::pair<double, double>> got;
        for (const TimeEdit& e : Tightening::suggestFor(log, {}, 20, Tightening::Mode::cut))
            got.emplace_back(e.start, e.end);
        EXPECT_EQ(got, c.cuts);
        EXPECT_EQ(Tightening::suggestFor(log, {}, 20, Tightening::Mode::speed).size(), c.cuts.size());
    }
}

TEST(Tightening, WhatIsLeftOutsideTheHandEditsIsSuggested) {
    // Activity at 1 and 12 s of 20: idle 1-12 and 12-20. A hand edit takes part of a stretch; the
    // rest is suggested when it is still long enough, as if the edit's ends were activity.
    struct Case {
        const char* name;
        std::vector<TimeEdit> hand;
        std::vector<std::pair<double, double>> suggested;
    };
    const TimeEdit::Kind cut = TimeEdit::Kind::cut, speed = TimeEdit::Kind::speed;
    const std::vector<Case> cases = {
        {"no hand edit", {}, {{1.25, 11.75}, {12.25, 19.75}}},
        {"a cut over the start of a stretch leaves its tail", {{0.5, 4, cut, 1}}, {{4.25, 11.75}, {12.25, 19.75}}},
        {"a cut in the middle leaves both sides", {{5, 6, cut, 1}}, {{1.25, 4.75}, {6.25, 11.75}, {12.25, 19.75}}},
        {"a speed-up leaves a tail too short to suggest", {{1.5, 10, speed, 4}}, {{12.25, 19.75}}},
        {"a cut over a whole stretch leaves nothing of it", {{0.5, 12.5, cut, 1}}, {{12.75, 19.75}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<double, double>> got;
        for (const TimeEdit& e : Tightening::suggest({1, 12}, 20, Tightening::Mode::cut, c.hand))
            got.emplace_back(e.start, e.end);
        EXPECT_EQ(got, c.suggested) << c.name;
        for (const TimeEdit& s : Tightening::suggest({1, 12}, 20, Tightening::Mode::speed, c.hand))
            for (const TimeEdit& h : c.hand)
                EXPECT_FALSE(s.start < h.end && s.end > h.start) << c.name << ": overlaps a hand edit";
    }
}

}  // namespace

// Nothing happens for 8 s, but the recording was paused in the middle: each side is a stretch of
// its own, and the one too short to suggest stays as it is.
TEST(Tightening, NoSuggestionReachesAcrossAPause) {
    EventLog log;
    log.clicks.push_back({1, 10, 10, 0, true});
    log.clicks.push_back({9, 10, 10, 0, true});
    ASSERT_EQ(Tightening::suggestFor(log, {}, 10, Tightening::Mode::cut).size(), 1u);
    const auto edits = Tightening::suggestFor(log, {}, 10, Tightening::Mode::cut, {}, {.pauses = {6.5}});
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_DOUBLE_EQ(edits[0].start, 1.25);
    EXPECT_DOUBLE_EQ(edits[0].end, 6.25);
    EXPECT_TRUE(Tightening::suggestFor(log, {}, 10, Tightening::Mode::speed, {}, {.pauses = {3.9, 6.8}}).empty());
}
