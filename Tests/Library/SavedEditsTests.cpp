// SPDX-License-Identifier: GPL-3.0-or-later
// The trim and the export record kept in a bundle: what every export path reads back.

#include <filesystem>

#include <gtest/gtest.h>

#include <set>
#include <sys/time.h>

#include "Bundle/Recording.h"
#include "Library/SavedEdits.h"
#include "Timeline/Edits.h"
#include "TempDir.h"

using namespace travo;
using travo::test::TempDir;
namespace fs = std::filesystem;

// Writes trims, time edits and export records into temporary folders and reads them back through
// Library and Edits. A trim or edits file that is absent or damaged must read as no edit, not as a
// failure. An export record ties a key, built by exportKey from the look, zooms, trim, edits and
// redactions, to the file it produced, and isExportCurrent holds only while both still match. The
// key tests compare keys with each other and never with a literal, so the key's text may change
// while its distinctions stay.
TEST(SavedTrim, RoundTripsAndClampsToTheRecording) {
    TempDir dir;
    EXPECT_FALSE(Library::savedTrim(dir.path(), 10)) << "an old bundle without trim.json exports whole";
    ASSERT_TRUE(Library::saveTrim(dir.path(), Library::Trim{2, 5.5}));
    EXPECT_EQ(Library::savedTrim(dir.path(), 10), (Library::Trim{2, 5.5}));
    EXPECT_EQ(Library::savedTrim(dir.path(), 4), (Library::Trim{2, 4})) << "the end is cut to the length";
    EXPECT_FALSE(Library::savedTrim(dir.path(), 1.5)) << "starts after the end of the recording";
    ASSERT_TRUE(Library::saveTrim(dir.path(), std::nullopt));
    EXPECT_FALSE(fs::exists(dir / "trim.json"));
    EXPECT_TRUE(Library::saveTrim(dir.path(), std::nullopt)) << "removing an absent trim succeeds";
}

// With a recording of 10 s, each text must give no trim, whether it fails to parse, has the wrong
// shape or holds a useless range. The case from 0 to 10 is well formed, but it keeps the whole
// recording and so equals having no trim.
TEST(SavedTrim, DamagedFilesCountAsNoTrim) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"not JSON", "{\"start\":"},
        {"a list", "[1, 2]"},
        {"start missing", "{\"end\":3}"},
        {"text for a number", "{\"end\":\"3\",\"start\":1}"},
        {"the whole length", "{\"end\":10,\"start\":0}"},
        {"reversed", "{\"end\":1,\"start\":3}"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::writeText(dir / "trim.json", c.text);
        EXPECT_FALSE(Library::savedTrim(dir.path(), 10)) << c.name;
    }
}

// The length a card, the tray and the editor's clock show: the trimmed part after the cuts and
// speed-ups, read from what the bundle keeps.
TEST(FinishedLength, IsTheTrimmedPartAfterCutsAndSpeedUps) {
    using K = TimeEdit::Kind;
    struct Case {
        const char* name;
        const char* trim;  // trim.json, or none
        std::vector<TimeEdit> edits;
        double length;
    };
    // Lengths are for a recording of 19 s. In the case with the cut over the trim's start, the
    // trim keeps 2 to 17, which is 15 s, and only the part of the cut inside it, 2 to 4, comes
    // off: 15 - 2 = 13.
    const Case cases[] = {
        {"the whole recording", nullptr, {}, 19},
        {"trimmed", R"({"end":17,"start":1})", {}, 16},
        {"a 2 s cut", nullptr, {{3.08, 5.08, K::cut, 1}}, 17},
        // 1 … 3.08 and 5.08 … 12 kept, 12 … 17 at 2x: 2.08 + 6.92 + 2.5.
        {"trim, a cut and 2x on the tail", R"({"end":17,"start":1})", {{3.08, 5.08, K::cut, 1}, {12, 19, K::speed, 2}}, 11.5},
        {"a cut over the trim's start", R"({"end":17,"start":2})", {{1, 4, K::cut, 1}}, 13},
        {"a damaged edits.json counts as none", R"({"end":17,"start":1})", {}, 16},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Recording r;
        r.folder = dir.path();
        if (c.trim) test::writeText(dir / "trim.json", c.trim);
        if (!c.edits.empty()) ASSERT_TRUE(Edits::save(r, c.edits)) << c.name;
        // This case is picked by the start of its name. Renaming it would leave edits.json
        // unwritten, and the case would still pass, as 16 s is also the answer with no edits file.
        if (std::string(c.name).starts_with("a damaged")) test::writeText(dir / "edits.json", "{\"edits\":[");
        EXPECT_NEAR(Library::finishedLength(dir.path(), 19), c.length, 1e-9) << c.name;
        // This overload takes the time map and the trim already loaded. It must agree with the one
        // that reads the folder, or two views of one bundle would show different lengths.
        EXPECT_NEAR(Library::finishedLength(TimeMap(Edits::load(r).edits, 19), Library::savedTrim(dir.path(), 19)), c.length, 1e-9)
            << c.name;
    }
}

TEST(ExportRecord, AnUnchangedExportIsCurrentUntilTheFileOrTheKeyChanges) {
    TempDir dir;
    fs::path bundle = dir / "bundle", file = dir / "Screen 2025.mp4";
    fs::create_directories(bundle);
    test::writeText(file, "video");
    Style style;
    ZoomPlan plan;
    std::string key = Library::exportKey(style, plan, Library::Trim{1, 2});
    EXPECT_NE(key, Library::exportKey(style, plan, std::nullopt));
    EXPECT_FALSE(Library::isExportCurrent(bundle, key, file)) << "never exported";
    // The same zooms planned again carry new ids: the same video.
    EXPECT_EQ(Library::exportKey(style, ZoomPlan({ZoomBlock(1, 3, 2)}), std::nullopt),
              Library::exportKey(style, ZoomPlan({ZoomBlock(1, 3, 2)}), std::nullopt));
    EXPECT_NE(Library::exportKey(style, ZoomPlan({ZoomBlock(1, 3, 2)}), std::nullopt),
              Library::exportKey(style, ZoomPlan({ZoomBlock(1, 3, 2.5)}), std::nullopt));
    // Cuts and speed-ups make another video; none keeps the key of a bundle without them.
    const std::vector<TimeEdit> cut{{1, 2, TimeEdit::Kind::cut, 1}}, faster{{1, 2, TimeEdit::Kind::speed, 4}};
    EXPECT_EQ(Library::exportKey(style, plan, std::nullopt, KeyNames::words, {}, {}),
              Library::exportKey(style, plan, std::nullopt));
    EXPECT_NE(Library::exportKey(style, plan, std::nullopt, KeyNames::words, {}, cut),
              Library::exportKey(style, plan, std::nullopt));
    // Same range, 1 to 2, but one removes it and the other plays it at 4x, so the kind of edit has
    // to reach the key as well as its times.
    EXPECT_NE(Library::exportKey(style, plan, std::nullopt, KeyNames::words, {}, cut),
              Library::exportKey(style, plan, std::nullopt, KeyNames::words, {}, faster));

    // A hidden region makes another video, and so does moving it or showing the password fields;
    // nothing hidden by hand keeps the key of a bundle without redactions.json.
    Redactions hidden, moved, shown;
    hidden.regions = {{Rect(10, 20, 100, 30), 1, 2, Redaction::Style::blur}};
    moved.regions = {{Rect(12, 20, 100, 30), 1, 2, Redaction::Style::blur}};
    shown.hidePasswordFields = false;
    const std::string none = Library::exportKey(style, plan, std::nullopt);
    EXPECT_EQ(Library::exportKey(style, plan, std::nullopt, KeyNames::words, {}, {}, Redactions()), none);
    // insert().second is false for a key already in the set, so each new key is checked against
    // the plain one and all those before it.
    std::set<std::string> keys{none};
    for (const Redactions& r : {hidden, moved, shown})
        EXPECT_TRUE(keys.insert(Library::exportKey(style, plan, std::nullopt, KeyNames::words, {}, {}, r)).second);
    EXPECT_TRUE(keys.insert(Library::exportKey(style, plan, std::nullopt, KeyNames::words, {}, cut, hidden)).second);

    Library::recordExport(bundle, key, file);
    EXPECT_TRUE(fs::exists(bundle / ".exported")) << "the keep period starts";
    EXPECT_TRUE(Library::isExportCurrent(bundle, key, file));
    EXPECT_FALSE(Library::isExportCurrent(bundle, Library::exportKey(style, plan, std::nullopt), file));
    EXPECT_FALSE(Library::isExportCurrent(bundle, key, dir / "Other.mp4"));

    // The new text is 13 bytes against 5, so the file differs in size even if both writes get the
    // same modification time.
    test::writeText(file, "another video");  // written over by something else
    EXPECT_FALSE(Library::isExportCurrent(bundle, key, file));
    Library::recordExport(bundle, key, file);
    EXPECT_TRUE(Library::isExportCurrent(bundle, key, file));
    fs::remove(file);
    EXPECT_FALSE(Library::isExportCurrent(bundle, key, file)) << "a deleted export is made again";
}

// A bundle can hold a current MP4 and a current GIF together. For that, a key may depend only on
// the settings its format uses, and writing one record must not drop the other.
TEST(ExportRecord, EachFormatKeepsItsOwnRecordAndOnlyItsOwnChoicesCount) {
    TempDir dir;
    fs::path bundle = dir / "bundle", mp4 = dir / "Screen 2025.mp4", gif = dir / "Screen 2025.gif";
    fs::create_directories(bundle);
    test::writeText(mp4, "video");
    test::writeText(gif, "GIF89a");
    Style movie, animation;
    animation.exportStyle.format = ExportStyle::Format::gif;
    const ZoomPlan plan;
    const std::string movieKey = Library::exportKey(movie, plan, std::nullopt);
    const std::string gifKey = Library::exportKey(animation, plan, std::nullopt);
    EXPECT_NE(movieKey, gifKey);

    struct Change {
        const char* name;
        void (*apply)(ExportStyle&);
        bool changesMovie, changesGif;
    };
    const Change changes[] = {
        {"MP4 frame rate", [](ExportStyle& e) { e.frameRate = 30; }, true, false},
        {"MP4 quality", [](ExportStyle& e) { e.quality = ExportStyle::Quality::high; }, true, false},
        {"GIF frame rate", [](ExportStyle& e) { e.gifFrameRate = 24; }, false, true},
        {"GIF width", [](ExportStyle& e) { e.gifWidth = 480; }, false, true},
    };
    // Each change is applied to a copy of both styles. The GIF frame rate, for instance, must give
    // a new GIF key while the MP4 key stays equal to movieKey. The new values have to differ from
    // the defaults, or the expected change of key could not happen.
    for (const Change& c : changes) {
        Style m = movie, g = animation;
        c.apply(m.exportStyle);
        c.apply(g.exportStyle);
        EXPECT_EQ(Library::exportKey(m, plan, std::nullopt) != movieKey, c.changesMovie) << c.name;
        EXPECT_EQ(Library::exportKey(g, plan, std::nullopt) != gifKey, c.changesGif) << c.name;
    }
    Style webm = movie;
    webm.exportStyle.format = ExportStyle::Format::webm;
    EXPECT_NE(Library::exportKey(webm, plan, std::nullopt), movieKey);

    // Both files are current side by side: writing the GIF's record keeps the MP4's.
    Library::recordExport(bundle, movieKey, mp4);
    Library::recordExport(bundle, gifKey, gif);
    EXPECT_TRUE(Library::isExportCurrent(bundle, movieKey, mp4));
    EXPECT_TRUE(Library::isExportCurrent(bundle, gifKey, gif));
    // Key and file have to belong to the same record: each is current with its own partner, and
    // neither is when they are swapped.
    EXPECT_FALSE(Library::isExportCurrent(bundle, gifKey, mp4)) << "the GIF's key never reuses the MP4";
    EXPECT_FALSE(Library::isExportCurrent(bundle, movieKey, gif));
    test::writeText(gif, "GIF89a, again");
    Library::recordExport(bundle, gifKey, gif);
    EXPECT_TRUE(Library::isExportCurrent(bundle, gifKey, gif));
    EXPECT_TRUE(Library::isExportCurrent(bundle, movieKey, mp4)) << "a new GIF leaves the MP4's record alone";
}

// An older record is one bare entry instead of a list. The test makes one out of a current record
// by taking off the brackets, so the file's stamp stays valid as long as the MP4 is not written
// again.
TEST(ExportRecord, TheSingleRecordOfOlderVersionsStillReads) {
    TempDir dir;
    fs::path bundle = dir / "bundle", mp4 = dir / "Screen 2025.mp4";
    fs::create_directories(bundle);
    test::writeText(mp4, "video");
    const std::string key = Library::exportKey(Style(), ZoomPlan(), std::nullopt);
    Library::recordExport(bundle, key, mp4);
    // The same record in the older form, with the file's stamp as recordExport wrote it.
    std::string text = test::readText(bundle / Library::kExportRecordFile);
    auto open = text.find('['), close = text.rfind(']');
    ASSERT_NE(open, std::string::npos);
    // Takes what lies between the outer brackets: with [abc], open is 0 and close is 4, so three
    // characters from index 1 are kept. This gives a single entry only because one export was
    // recorded.
    test::writeText(bundle / Library::kExportRecordFile, text.substr(open + 1, close - open - 1));
    EXPECT_TRUE(Library::isExportCurrent(bundle, key, mp4));
}

TEST(ExportKey, FollowsTheAcceptedEditsButNotTheSuggestionsMode) {
    const Style style;
    const ZoomPlan plan;
    const std::string plain = Library::exportKey(style, plan, std::nullopt);
    TimeEdit cut{3, 5.5, TimeEdit::Kind::cut};
    TimeEdit fast{10, 40, TimeEdit::Kind::speed, 8};
    const auto keyOf = [&](std::vector<TimeEdit> edits) {
        return Library::exportKey(style, plan, std::nullopt, KeyNames::words, {}, edits);
    };
    EXPECT_EQ(keyOf({}), plain) << "a video exported before any edit stays current";
    EXPECT_NE(keyOf({cut}), plain);
    EXPECT_NE(keyOf({cut}), keyOf({cut, fast}));
    TimeEdit faster = fast;
    faster.speed = 4;
    EXPECT_NE(keyOf({cut, fast}), keyOf({cut, faster}));
    // Equal input must give an equal key, or no export would ever count as current.
    EXPECT_EQ(keyOf({cut, fast}), keyOf({cut, fast}));

    // The mode only decides what is suggested; a suggestion reaches the key once it is accepted as
    // an edit.
    Style tightening = style;
    tightening.tightening = Style::Tightening::cut;
    EXPECT_EQ(Library::exportKey(tightening, plan, std::nullopt), plain) << "suggestions change no export until accepted";
}
