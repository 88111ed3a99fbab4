// SPDX-License-Identifier: GPL-3.0-or-later
// look.json: a recording's own look, written sorted and compact and read strictly, unlike the
// settings' tolerant reading of the same object.

#include <gtest/gtest.h>

#include <filesystem>

#include "Bundle/LookFile.h"
#include "Bundle/Recording.h"
#include "TempDir.h"

using namespace travo;

namespace {

// Takes looks through LookFile as text and as a file in a bundle's folder, checking what comes
// back and how bad input is refused. The look built here feeds all three tests, and the strictness
// test edits its encoded text by exact substring, so padding 0.12, rate 24 and gradient 4 are tied
// to the replacements there. The last test moves one folder through three states in order: no
// file, a saved one, a damaged one.
Style unusual() {
    Style s;
    s.background = Style::Background::gradient(4);
    s.aspect = Style::Aspect::tall;
    s.zoom = Style::Zoom::subtle;
    s.tightening = Style::Tightening::cut;
    s.resolution = Style::Resolution::uhd;
    s.padding = 0.12;
    s.cursorScale = 2.5;
    s.cursorSmoothing = 0;
    s.showShortcuts = false;
    s.clickEffect = false;
    s.motionBlur = false;
    s.camera = {false, CameraStyle::Corner::topRight, CameraStyle::Size::large, CameraStyle::Shape::rounded, false,
                false};
    s.exportStyle = {ExportStyle::Format::gif, 30, ExportStyle::Quality::high, 24, 1280};
    return s;
}

}  // namespace

TEST(LookFile, RoundTripsEveryFieldWithSortedKeys) {
    // A field lost on the way would still compare equal wherever it holds its default, so a second
    // look with hand-picked values makes the trip too.
    for (const Style& look : {Style(), unusual()}) {
        auto text = LookFile::encode(look);
        ASSERT_TRUE(text.ok());
        // rfind from position 0 can match only at the start, so this asks for a prefix: "aspect"
        // sorts first.
        EXPECT_EQ(text->rfind(R"({"aspect":)", 0), 0u) << *text;
        EXPECT_EQ(text->find(' '), std::string::npos) << *text;
        auto back = LookFile::decode(*text);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, look);
    }
    Style wallpaper;
    wallpaper.background = Style::Background::wallpaper();
    EXPECT_EQ(*LookFile::decode(*LookFile::encode(wallpaper)), wallpaper);
}

TEST(LookFile, DecodingIsStrict) {
    const std::string good = *LookFile::encode(unusual());
    // Edits the first match in a copy of good. If the substring is absent, the check names it and
    // replace then throws on npos, so no case runs on unedited text.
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
    // Where several keys are missing, the expected text fixes which one is named: "background" for
    // the partial form, though "aspect" sorts before it. Nested keys are named by their path, as
    // in camera.mirror.
    const Case cases[] = {
        {"as written", good, ""},
        {"an unknown key is ignored", replaced(R"("aspect":)", R"("later":[1],"aspect":)"), ""},
        {"not JSON", "{\"aspect\":", "look.json"},
        {"not an object", "[]", "expected an object"},
        {"the settings' partial form", R"({"zoom":"subtle"})", "key \"background\" is missing"},
        {"a key missing", replaced(R"("motionBlur":false,)", ""), "key \"motionBlur\" is missing"},
        {"a camera key missing", replaced(R"("mirror":false,)", ""), "key \"camera.mirror\" is missing"},
        {"an unknown string", replaced(R"("aspect":"tall")", R"("aspect":"round")"), "key \"aspect\": unknown value"},
        {"a mistyped value", replaced(R"("clickEffect":false)", R"("clickEffect":"no")"), "clickEffect"},
        {"a padding out of range", replaced(R"("padding":0.12)", R"("padding":0.9)"), "key \"padding\": out of range"},
        {"a frame rate not offered", replaced(R"("gifFrameRate":24)", R"("gifFrameRate":25)"), "export.gifFrameRate"},
        {"two backgrounds", replaced(R"({"gradient":{"_0":4}})", R"({"gradient":{"_0":4},"wallpaper":{}})"), "exactly one"},
        {"a negative palette", replaced(R"("_0":4)", R"("_0":-1)"), "background.gradient._0"},
    };
    for (const Case& c : cases) {
        auto decoded = LookFile::decode(c.text);
        if (*c.says == 0) {
            // The streamed message is evaluated only when the check fails, so error() is not
            // called on a look that decoded.
            EXPECT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
            continue;
        }
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_NE(decoded.error().message.find(c.says), std::string::npos) << c.name << ": " << decoded.error().message;
        EXPECT_EQ(decoded.error().message.rfind("look.json", 0), 0u) << c.name << ": " << decoded.error().message;
    }
}

TEST(LookFile, ABundleWithoutOneOrWithADamagedOneIsDrawnInTheFallback) {
    test::TempDir dir;
    Recording r(dir.path(), {}, {});
    // Zoom is off here and subtle in unusual(), so the comparisons below can tell which of the two
    // looks lookOf returned.
    Style fallback;
    fallback.zoom = Style::Zoom::off;
    EXPECT_FALSE(LookFile::load(r).look);
    // A missing file is no damage: both members stay empty, and only a file that is there but
    // unreadable sets the second.
    EXPECT_FALSE(LookFile::load(r).damage);
    EXPECT_EQ(LookFile::lookOf(r, fallback), fallback);

    ASSERT_TRUE(LookFile::save(r, unusual()).ok());
    EXPECT_EQ(LookFile::lookOf(r, fallback), unusual());
    EXPECT_TRUE(isBundleInput(r.folder, r.folder / LookFile::kFileName));

    // Valid JSON, but partial: strict reading counts it as damage instead of filling in the other
    // keys.
    test::writeText(r.folder / LookFile::kFileName, R"({"zoom":"subtle"})");
    const LookFile::Loaded damaged = LookFile::load(r);
    EXPECT_FALSE(damaged.look);
    ASSERT_TRUE(damaged.damage);
    EXPECT_EQ(LookFile::lookOf(r, fallback), fallback);
}
