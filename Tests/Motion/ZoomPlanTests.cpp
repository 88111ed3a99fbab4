// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "Motion/ZoomPlan.h"
#include "TempDir.h"

using namespace travo;
using travo::test::addClick;
using travo::test::TempDir;
using travo::test::writeText;

namespace {

// Checks zoom plans as bare start, end and depth triples: planOf turns triples into a plan and
// shape turns a plan back. The triples leave out the ids because a block built without one gets a
// random id, so two plans built separately from the same numbers are not equal. Tests on
// normalisation compare triples, while those on storage compare whole plans, ids included, after a
// trip through text or a file. Storage needs a recording whose folder exists, so those tests point
// it at a temporary one first; from then on the presence of a readable file there decides which
// plan is in effect.
struct B {
    double start, end, depth;
};

// Keeps the plan's block order, so comparing results also checks sorting.
std::vector<B> shape(const ZoomPlan& p) {
    std::vector<B> out;
    for (const auto& b : p.blocks) out.push_back({b.start, b.end, b.depth});
    return out;
}

// Stores the triples as given, unsorted, overlapping or reversed, so that tests can start from
// plans that break the rules.
ZoomPlan planOf(std::vector<B> blocks) {
    ZoomPlan p;
    for (auto b : blocks) p.blocks.emplace_back(b.start, b.end, b.depth);
    return p;
}

TEST(ZoomPlan, NormalisationCases) {
    struct Case {
        const char* name;
        std::vector<B> in;
        double duration;
        std::vector<B> out;
    };
    // In the first case both depths go to the limits 3.5 and 1.2, and the second block's start
    // moves from 1 to 2, where the first ends. Length is judged after cutting: 9.7 to 12 becomes
    // 9.7 to 10, only 0.3 s, and is dropped. A block 0.0000005 s under the 0.6 s minimum is kept,
    // one 0.001 s under is not.
    std::vector<Case> cases = {
        {"depths clamped, overlap cut", {{0, 2, 5}, {1, 3, 1}}, 10, {{0, 2, 3.5}, {2, 3, 1.2}}},
        {"cut at the duration, then too short", {{9.7, 12, 2}}, 10, {}},
        {"cut at the duration", {{9, 12, 2}}, 10, {{9, 10, 2}}},
        {"before zero and too short", {{-1, 0.5, 2}}, 10, {}},
        {"before zero", {{-1, 1, 2}}, 10, {{0, 1, 2}}},
        {"exactly the minimum length", {{1, 1.6, 2}}, 10, {{1, 1.6, 2}}},
        {"a thousandth shorter", {{1, 1.599, 2}}, 10, {}},
        {"within the tolerance", {{1, 1.5999995, 2}}, 10, {{1, 1.5999995, 2}}},
        {"sorted by start", {{5, 6, 2}, {1, 2, 2}}, 10, {{1, 2, 2}, {5, 6, 2}}},
        {"a swallowed block is dropped", {{1, 5, 2}, {2, 4, 3}}, 10, {{1, 5, 2}}},
        {"ends before it starts", {{3, 2, 2}}, 10, {}},
        {"empty", {}, 10, {}},
    };
    for (const Case& c : cases) {
        auto got = shape(planOf(c.in).normalised(c.duration));
        // Stops the test on a wrong count, since the loop below would otherwise index past the
        // shorter list.
        ASSERT_EQ(got.size(), c.out.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            // Exact equality is right here, because each expected number is an input value or a
            // limit copied over, not the result of arithmetic.
            EXPECT_EQ(got[i].start, c.out[i].start) << c.name;
            EXPECT_EQ(got[i].end, c.out[i].end) << c.name;
            EXPECT_EQ(got[i].depth, c.out[i].depth) << c.name;
        }
    }
}

TEST(ZoomPlan, EqualStartsKeepTheirOrderAndTheSecondIsCut) {
    ZoomPlan p;
    Uuid a = Uuid::random(), b = Uuid::random();
    // Both blocks start at 1, so the sort has to be stable to keep a first. Block b then starts
    // where a ends, at 3, keeps its id, and with 1 s left is long enough to stay.
    p.blocks = {{a, 1, 3, 2}, {b, 1, 4, 3}};
    auto n = p.normalised(10);
    ASSERT_EQ(n.blocks.size(), 2u);
    EXPECT_EQ(n.blocks[0], (ZoomBlock{a, 1, 3, 2}));
    EXPECT_EQ(n.blocks[1], (ZoomBlock{b, 3, 4, 3}));
}

TEST(ZoomPlan, Constants) {
    EXPECT_EQ(ZoomPlan::defaultDepth(Style::Zoom::subtle), 1.5);
    EXPECT_EQ(ZoomPlan::defaultDepth(Style::Zoom::normal), 2.0);
    // The off level has a depth too, the same as normal, so a depth from here does not tell
    // whether zooming is on.
    EXPECT_EQ(ZoomPlan::defaultDepth(Style::Zoom::off), 2.0);
    EXPECT_EQ(ZoomPlan::minimumLength, 0.6);
    EXPECT_EQ(ZoomPlan::depthRange.lower, 1.2);
    EXPECT_EQ(ZoomPlan::depthRange.upper, 3.5);
}

TEST(ZoomPlan, FileFormIsCompactSortedWithShortestNumbers) {
    EXPECT_EQ(*ZoomPlan().encode(), R"({"blocks":[]})");
    auto id = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The later block comes first on purpose: the keys inside a block are sorted, but the blocks
    // are written in the order of the plan. 0.1 + 0.2 is not quite 0.3 in binary, and all its
    // digits must be written for the value to read back unchanged. The id was parsed from capitals
    // and is written in lower case.
    ZoomPlan p({ZoomBlock(id, 4.15, 6.6, 2), ZoomBlock(id, 0.1 + 0.2, 10, 3.5)});
    EXPECT_EQ(*p.encode(),
              R"({"blocks":[{"depth":2,"end":6.6,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","start":4.15},)"
              R"({"depth":3.5,"end":10,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","start":0.30000000000000004}]})");
    auto back = ZoomPlan::decode(*p.encode());
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, p);
}

TEST(ZoomPlan, DecodingIsStrictAboutBlocks) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    };
    const char* good = R"({"blocks":[{"depth":2,"end":3,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","start":1}]})";
    // One bad block fails the whole text instead of being skipped, so a plan cannot quietly lose
    // blocks. Extra keys are accepted both beside the list and inside a block.
    for (const Case& c : {
             Case{"well formed", good, true},
             Case{"unknown keys are ignored",
                  R"({"v":1,"blocks":[{"x":0,"depth":2,"end":3,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","start":1}]})",
                  true},
             Case{"a block without id", R"({"blocks":[{"depth":2,"end":3,"start":1}]})", false},
             Case{"a malformed id", R"({"blocks":[{"depth":2,"end":3,"id":"block-1","start":1}]})", false},
             Case{"a depth that is text",
                  R"({"blocks":[{"depth":"2","end":3,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","start":1}]})", false},
             Case{"no blocks key", R"({"zooms":[]})", false},
             Case{"an array", R"([])", false},
             Case{"not JSON", "zoom zoom", false},
             Case{"cut short", R"({"blocks":[{"depth":2,"e)", false},
         }) {
        EXPECT_EQ(ZoomPlan::decode(c.text).ok(), c.ok) << c.name;
    }
}

TEST(ZoomPlan, SavedPlansRoundTripAndBrokenFilesAreIgnored) {
    TempDir dir;
    Recording r = test::displayRecording();
    // The fixture's own folder does not exist, so saving would fail without this.
    r.folder = dir.path();
    EXPECT_FALSE(ZoomPlan::saved(r));
    EXPECT_TRUE(ZoomPlan::removeSaved(r).ok()) << "removing an absent file is not an error";

    ZoomPlan p = planOf({{1, 3, 2}, {5, 7, 2.5}});
    ASSERT_TRUE(p.save(r).ok());
    EXPECT_EQ(ZoomPlan::file(r), dir.path() / "zooms.json");
    ASSERT_TRUE(ZoomPlan::saved(r));
    EXPECT_EQ(*ZoomPlan::saved(r), p);

    // The block has no id, which decoding refuses. To the caller a broken file then looks the same
    // as no file at all.
    writeText(ZoomPlan::file(r), R"({"blocks":[{"depth":2,"end":3,"start":1}]})");
    EXPECT_FALSE(ZoomPlan::saved(r));
    EXPECT_TRUE(std::filesystem::exists(ZoomPlan::file(r))) << "a broken file stays until the editor persists";

    ASSERT_TRUE(ZoomPlan::removeSaved(r).ok());
    EXPECT_FALSE(std::filesystem::exists(ZoomPlan::file(r)));
}

TEST(ZoomPlan, EffectivePrefersTheStoredPlanAsStored) {
    TempDir dir;
    Recording r = test::displayRecording();
    r.folder = dir.path();
    addClick(r.events, 5, 960, 540);
    Style style;
    // Must run before anything is saved, because a stored plan would take the place of the
    // automatic one.
    ZoomPlan automatic = ZoomPlan::effective(r, style);
    ASSERT_EQ(automatic.blocks.size(), 1u);
    // Only the start times are compared: the two plans are made by separate calls, so their ids
    // may differ.
    EXPECT_EQ(shape(automatic)[0].start, shape(ZoomPlan::automatic(r, Style::Zoom::normal))[0].start);

    // Stored plans are not normalised: an overlapping pair comes back as written.
    ZoomPlan stored = planOf({{1, 3, 9}, {2, 4, 2}});
    ASSERT_TRUE(stored.save(r).ok());
    // The depth of 9 also survives, though the upper limit is 3.5. Code that relies on sorted,
    // separate blocks within the limits has to normalise the plan itself.
    EXPECT_EQ(ZoomPlan::effective(r, style), stored);
}

TEST(ZoomPlan, BlocksGetFreshIdsAndCompareAllFields) {
    ZoomBlock a(1, 2, 2), b(1, 2, 2);
    EXPECT_NE(a.id, b.id);
    // Start, end and depth are equal here, so the random id alone makes the blocks differ.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.length(), 1);
    auto text = a.id.text();
    EXPECT_EQ(text.size(), 36u);
    // In the 8-4-4-4-12 layout of a UUID, character 14 opens the third group and holds the
    // version; 4 marks a random one.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(*Uuid::parse(text), a.id);
}

}  // namespace
