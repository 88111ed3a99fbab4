// SPDX-License-Identifier: GPL-3.0-or-later
// redactions.json: the regions hidden by hand, written sorted and compact and read strictly; a
// damaged file hides nothing by hand and says why.

#include <gtest/gtest.h>

#include <filesystem>

#include "Bundle/Recording.h"
#include "Bundle/Redactions.h"
#include "TempDir.h"

using namespace travo;

namespace {

// Takes hand-made regions through RedactionFile as text and as a file in a bundle's folder. The
// two regions built here are the source of the exact text expected below and of the text the
// strictness test edits, so their numbers must change together with both. The last test depends on
// its order: no file, a saved one, a damaged one, then an empty save that removes it.
Redactions two() {
    Redactions r;
    r.regions.push_back({Rect(40, 80, 320, 24), 3, 12.5, Redaction::Style::blur});
    r.regions.push_back({Rect(-1920, 0.5, 10, 10), 0, 0.25, Redaction::Style::pixelate});
    return r;
}

}  // namespace

TEST(RedactionFile, RoundTripsWithSortedKeys) {
    Redactions off = two();
    // The switch has its own trip because two() leaves it at its default, which is not written at
    // all: the text expected below has no passwordFields key.
    off.hidePasswordFields = false;
    for (const Redactions& r : {Redactions(), two(), off}) {
        auto text = RedactionFile::encode(r);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text->find(' '), std::string::npos) << *text;
        auto back = RedactionFile::decode(*text);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, r);
    }
    // Keys are sorted inside each region as well, so "end" comes before "start", while the regions
    // keep the order in which they were added. A negative origin such as -1920 is valid.
    EXPECT_EQ(*RedactionFile::encode(two()),
              R"({"regions":[{"end":12.5,"rect":[[40,80],[320,24]],"start":3,"style":"blur"},)"
              R"({"end":0.25,"rect":[[-1920,0.5],[10,10]],"start":0,"style":"pixelate"}],"version":1})");
}

TEST(RedactionFile, DecodingIsStrict) {
    const std::string good = *RedactionFile::encode(two());
    // Only the first match changes. "style":"blur" therefore hits the first region, but "start":0,
    // hits the second, as the first one starts at 3.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::string text;
        const char* says;  // part of the message; empty when it decodes
    };
    // The first region runs from 3 to 12.5, so an end of 2 is reversed and an end of 3 is empty;
    // both are refused, which makes the comparison strict. An origin of 4e9 is a valid number but
    // too far out, and shares its message with the size checks. Unknown keys pass, but an unknown
    // version does not.
    const Case cases[] = {
        {"as written", good, ""},
        {"the issue's own example",
         R"({"version":1,"regions":[{"rect":[[1,2],[3,4]],"start":0,"end":1,"style":"blur"}]})", ""},
        {"an unknown key is ignored", replaced(R"("style":"blur")", R"("style":"blur","later":[1])"), ""},
        {"not JSON", "{\"regions\":", "redactions.json"},
        {"not an object", "[]", "expected an object"},
        {"no version", replaced(R"(,"version":1)", ""), "key \"version\" is missing"},
        {"a later version", replaced(R"("version":1)", R"("version":2)"), "expected version 1"},
        {"no regions", R"({"version":1})", "key \"regions\" is missing"},
        {"a region without a style", replaced(R"(,"style":"blur")", ""), "style"},
        {"an unknown style", replaced(R"("style":"blur")", R"("style":"black")"), "expected \"blur\" or \"pixelate\""},
        {"a flat rectangle", replaced("[320,24]", "[320,0]"), "positive size"},
        {"a negative size", replaced("[320,24]", "[-320,24]"), "positive size"},
        {"a rectangle far off any screen", replaced("[40,80]", "[4e9,80]"), "positive size"},
        {"a rectangle that is no rectangle", replaced("[[40,80],[320,24]]", "[40,80,320,24]"), "rect"},
        {"end before start", replaced(R"("end":12.5)", R"("end":2)"), "expected start before end"},
        {"an empty range", replaced(R"("end":12.5)", R"("end":3)"), "expected start before end"},
        {"a negative time", replaced(R"("start":0,)", R"("start":-1,)"), "within the recording"},
        {"a mistyped switch", replaced(R"({"regions")", R"({"passwordFields":"no","regions")"), "passwordFields"},
    };
    for (const Case& c : cases) {
        auto decoded = RedactionFile::decode(c.text);
        if (*c.says == 0) {
            EXPECT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
            continue;
        }
        // Stops the whole test when bad text decodes, because the lines below need an error to
        // read.
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_NE(decoded.error().message.find(c.says), std::string::npos) << c.name << ": " << decoded.error().message;
        EXPECT_EQ(decoded.error().message.rfind("redactions.json", 0), 0u) << c.name << ": " << decoded.error().message;
    }
}

TEST(RedactionFile, AMissingOrDamagedFileHidesNothingByHandAndNoExportOverwritesIt) {
    test::TempDir dir;
    Recording r(dir.path(), {}, {});
    // A missing file reads as the default Redactions, without damage being reported.
    EXPECT_EQ(RedactionFile::load(r).redactions, Redactions());
    EXPECT_FALSE(RedactionFile::load(r).damage);

    ASSERT_TRUE(RedactionFile::save(r, two()).ok());
    EXPECT_EQ(RedactionFile::load(r).redactions, two());
    // An export must be able to recognise this file as part of the bundle, so that it is not
    // chosen as the output.
    EXPECT_TRUE(isBundleInput(r.folder, r.folder / RedactionFile::kFileName));

    // The JSON and the version are fine, but the region lacks its start, end and style.
    test::writeText(r.folder / RedactionFile::kFileName, R"({"version":1,"regions":[{"rect":[[1,2],[3,4]]}]})");
    const RedactionFile::Loaded damaged = RedactionFile::load(r);
    // One bad region discards the whole file: no partly read region is handed on, and the reason
    // travels separately in damage.
    EXPECT_EQ(damaged.redactions, Redactions());
    ASSERT_TRUE(damaged.damage);

    // Nothing left to keep: the file goes.
    ASSERT_TRUE(RedactionFile::save(r, Redactions()).ok());
    // The file on disk was the damaged one, so an empty save also ends the damaged state.
    EXPECT_FALSE(std::filesystem::exists(r.folder / RedactionFile::kFileName));
}
