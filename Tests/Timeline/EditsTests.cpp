// SPDX-License-Identifier: GPL-3.0-or-later
// edits.json: what is written reads back, what is damaged counts as no edits and says why, and
// saving nothing removes the file.

#include <gtest/gtest.h>

#include "Bundle/Recording.h"
#include "TempDir.h"
#include "Timeline/Edits.h"

using namespace travo;
using namespace travo::test;

namespace {

// Checks how edits.json is written, read and refused, using a Recording of which only the folder
// is set, pointing at a temporary directory. The first test saves, compares the exact file text
// and loads again, each step building on the file the previous one left. The second feeds texts
// straight to Edits::decode, then puts one refused text on disk to see how Edits::load reports it.
TEST(Edits, RoundTripAndRemoval) {
    TempDir dir;
    Recording rec;
    rec.folder = dir.path();
    const std::vector<TimeEdit> edits = {{3, 5.5, TimeEdit::Kind::cut, 1}, {10, 40, TimeEdit::Kind::speed, 8}};
    ASSERT_TRUE(Edits::save(rec, edits));
    EXPECT_EQ(readText(dir / "edits.json"),
              R"({"edits":[{"cut":true,"end":5.5,"start":3},{"end":40,"speed":8,"start":10}],"version":1})");
    const Edits::Loaded loaded = Edits::load(rec);
    EXPECT_FALSE(loaded.damage);
    EXPECT_EQ(loaded.edits, edits);
    EXPECT_TRUE(loaded.dropped.empty());

    // Turned-down suggestions are kept as ranges beside the edits, and alone keep the file.
    const std::vector<TimeEdit> dropped = {{12, 20, TimeEdit::Kind::cut, 1}};
    ASSERT_TRUE(Edits::save(rec, edits, dropped));
    EXPECT_EQ(readText(dir / "edits.json"), R"({"dropped":[{"end":20,"start":12}],"edits":[{"cut":true,"end":5.5,"start":3},)"
                                            R"({"end":40,"speed":8,"start":10}],"version":1})");
    // The file stores only start and end for a dropped range, yet the expected value has kind cut
    // and speed 1.
    EXPECT_EQ(Edits::load(rec).dropped, dropped);
    ASSERT_TRUE(Edits::save(rec, {}, dropped));
    EXPECT_EQ(Edits::load(rec).dropped, dropped);
    EXPECT_TRUE(Edits::load(rec).edits.empty());

    // With both lists empty the file goes away, whereas the save above kept it for the dropped
    // range alone.
    ASSERT_TRUE(Edits::save(rec, {}));
    EXPECT_FALSE(std::filesystem::exists(dir / "edits.json"));
    EXPECT_FALSE(Edits::load(rec).damage) << "no file is no damage";
}

TEST(Edits, StrictDecoding) {
    struct Case {
        const char* text;
        const char* says;  // part of the error; "" when it decodes
    };
    // Unknown keys such as "by" and "later" must be accepted, but a known key that is missing,
    // mistyped or out of range fails the whole text.
    const Case cases[] = {
        {R"({"edits":[],"version":1})", ""},
        {R"({"edits":[{"cut":true,"end":2,"start":1,"by":"hand"}],"version":1,"later":0})", ""},
        {R"({"edits":[]})", "version"},
        {R"({"edits":[],"version":2})", "version 1"},
        {R"({"edits":[{"cut":true,"end":2}],"version":1})", "start"},
        {R"({"edits":[{"end":2,"start":1}],"version":1})", "either"},
        {R"({"edits":[{"cut":true,"end":2,"speed":2,"start":1}],"version":1})", "either"},
        {R"({"edits":[{"cut":false,"end":2,"start":1}],"version":1})", "true"},
        {R"({"edits":[{"end":2,"speed":40,"start":1}],"version":1})", "speed"},
        {R"({"edits":[{"cut":true,"end":1,"start":2}],"version":1})", "before"},
        {R"({"edits":[{"cut":true,"end":"2","start":1}],"version":1})", "end"},
        {R"({"dropped":[{"end":9,"start":4}],"edits":[],"version":1})", ""},
        {R"({"dropped":[{"end":4,"start":9}],"edits":[],"version":1})", "before"},
        {R"({"dropped":{"end":9,"start":4},"edits":[],"version":1})", "dropped"},
        {R"([1,2])", ""},  // not an object: any error
        {"{\"edits\":[", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = Edits::decode(c.text);
        // An empty `says` alone does not mean the row decodes: the last two rows also leave it
        // empty. They lack "version":1 and do not end in '}', so they count as invalid.
        const bool valid = std::string(c.text).find("\"version\":1") != std::string::npos && !*c.says &&
                           std::string(c.text).back() == '}';
        if (valid) {
            EXPECT_TRUE(decoded) << decoded.error().message;
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_NE(decoded.error().message.find("edits.json"), std::string::npos) << decoded.error().message;
            // An empty `says` is found at position 0, so for those two rows only the file name
            // check above has any effect.
            EXPECT_NE(decoded.error().message.find(c.says), std::string::npos) << decoded.error().message;
        }
    }
    TempDir dir;
    Recording rec;
    rec.folder = dir.path();
    // This edit is neither a cut nor a speed-up, so load must return no edits and set damage.
    writeText(dir / "edits.json", R"({"edits":[{"end":2,"start":1}],"version":1})");
    const Edits::Loaded damaged = Edits::load(rec);
    EXPECT_TRUE(damaged.edits.empty());
    ASSERT_TRUE(damaged.damage);
}

}  // namespace
