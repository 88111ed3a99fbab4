// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "Bundle/Recording.h"
#include "TempDir.h"

using namespace travo;
using travo::test::TempDir;

namespace {

// Writes recordings to meta.json and events.json, reads them back, and asks a recording what
// applied at a given time. Tests of good data start from the values built by fullMeta and
// fullEvents; tests of refused data edit the raw texts kMinimalMeta and kEmptyEvents. The
// fixtures' numbers are shared: window frames, content rectangles and scales set here decide the
// positions expected in the tests near the end, so a change here must be worked through there.
RecordingMeta fullMeta() {
    return RecordingMeta{
        .created = *parseISODate("2025-03-04T05:06:07Z"),
        .kind = CaptureKind::window,
        .appName = "Editor",
        .windowTitle = "notes.txt — \"quoted\"\n",
        .captureRect = Rect(10, 20, 800, 600),
        .scale = 2,
        .videoSize = Size{1600, 1200},
        .cornerRadius = 10.5,
        .duration = 12.25,
        .hasSystemAudio = true,
        .hasMicrophone = false,
        .systemAudioOn = true,
        .microphoneOn = false,
        .tracksKeys = true,
        .hostStart = 12345.678,
        .hasCamera = true,
        .cameraCorner = CameraStyle::Corner::topRight,
        .pauses = std::vector<double>{2.5, 7.125},
    };
}

// Builds a log with entries in its lists, including entries that leave out an optional part, so
// that a round trip covers both forms.
EventLog fullEvents() {
    EventLog e;
    // One flat list of t, x, y: here a move at 0 to (100.5, 200.25) and one at 0.0042 to (101,
    // 201).
    e.moves = {0, 100.5, 200.25, 0.0042, 101, 201};
    e.clicks = {{0.5, 100, 200, 0, true}, {0.6, 100, 200, 0, false}, {1, 5, 6, 2, true}};
    // The second key has no label. Such an entry is written with its time alone, as {"t":1.5}.
    e.keys = {{1.25, std::string("⌃⇧Z")}, {1.5, std::nullopt}};
    e.scrolls = {2, 2.1};
    e.carets = {{3, Rect(1, 2, 3, 4)}};
    // The ids refer to the entries of cursorImages filled in below.
    e.cursors = {{0, "c0"}, {4, "c1"}};
    e.cursorImages["c0"] = {"c0.png", {32, 32}, {4, 4}};
    e.cursorImages["c1"] = {"c1.png", {24, 24}, {12, 12}};
    e.windowFrames = {{0, Rect(10, 20, 800, 600)}, {5, Rect(30, 40, 800, 600)}};
    // The last number of an entry is its pixels per point: 2 from the start, 1.98 from second 5
    // on.
    e.content = {{0, Rect(0, 0, 1600, 1200), 2}, {5, Rect(8, 8, 1584, 1184), 1.98}};
    e.screenChanges = {0.5, 0.75, 6.1234};
    e.passwordFields = {{1, Rect(100, 200, 240, 28)}, {2.5, Rect()}};
    return e;
}

// Holds the required keys only. Tests cut and replace exact pieces of this text, so its spacing
// matters, and "hostStart":0 stands last so that optional keys can be added behind it.
const char* kMinimalMeta = R"({"version":1,"created":"2025-01-02T03:04:05Z","kind":"display","captureRect":[[0,0],[1920,1080]],)"
                           R"("scale":1,"videoSize":[1920,1080],"duration":3.5,"hasSystemAudio":false,"hasMicrophone":false,)"
                           R"("tracksKeys":false,"hostStart":0})";

// Leaves out screenChanges and passwordFields, the two lists a log may lack.
const char* kEmptyEvents = R"({"moves":[],"clicks":[],"keys":[],"scrolls":[],"carets":[],"cursors":[],"cursorImages":{},)"
                           R"("windowFrames":[],"content":[]})";

}  // namespace

TEST(Recording, SaveAndLoadRoundTripsEveryField) {
    TempDir dir;
    Recording r(dir.path(), fullMeta(), fullEvents());
    ASSERT_TRUE(r.save().ok());
    auto loaded = Recording::load(dir.path());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    // Compared exactly, not nearly: 12345.678 must come back as the same double, so the writer has
    // to print enough digits.
    EXPECT_EQ(loaded->meta, r.meta);
    EXPECT_EQ(loaded->events, r.events);
    EXPECT_EQ(loaded->folder, dir.path());
}

TEST(Recording, FileFormatIsCompactSortedAndShortest) {
    // The optional fields reset below must vanish from the text, not appear as null.
    RecordingMeta m = fullMeta();
    m.appName.reset();
    m.cornerRadius.reset();
    m.hasCamera.reset();
    m.cameraCorner.reset();
    m.pauses.reset();
    auto text = encodeMeta(m);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"captureRect":[[10,20],[800,600]],"created":"2025-03-04T05:06:07Z","duration":12.25,)"
                     R"("hasMicrophone":false,"hasSystemAudio":true,"hostStart":12345.678,"kind":"window",)"
                     R"("microphoneOn":false,"scale":2,"systemAudioOn":true,"tracksKeys":true,"version":1,)"
                     R"("videoSize":[1600,1200],"windowTitle":"notes.txt — \"quoted\"\n"})");
    EXPECT_EQ(text->find("null"), std::string::npos);

    EventLog e;
    // The second value is the double just above 0.3 and needs all 17 digits, while 0.1 must not
    // grow any. 1e21 shows the exponent form.
    e.moves = {0.1, 0.30000000000000004, 1e21};
    e.keys = {{1, std::nullopt}};
    auto events = encodeEvents(e);
    ASSERT_TRUE(events.ok());
    EXPECT_EQ(*events, R"({"carets":[],"clicks":[],"content":[],"cursorImages":{},"cursors":[],"keys":[{"t":1}],)"
                       R"("moves":[0.1,0.30000000000000004,1e+21],"scrolls":[],"windowFrames":[]})");
}

// The two saves differ only in their folder and moment, so neither may leave a trace in the files.
TEST(Recording, TwoSavesAreByteIdentical) {
    TempDir a, b;
    ASSERT_TRUE(Recording(a.path(), fullMeta(), fullEvents()).save().ok());
    ASSERT_TRUE(Recording(b.path(), fullMeta(), fullEvents()).save().ok());
    EXPECT_EQ(test::readText(a / "meta.json"), test::readText(b / "meta.json"));
    EXPECT_EQ(test::readText(a / "events.json"), test::readText(b / "events.json"));
    EXPECT_NE(test::readText(a / "meta.json").find("\"created\":\"2025-03-04T05:06:07Z\""), std::string::npos);
    // Nothing but the two documents: the temporary files are gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(a.path()), {}), 2);
}

TEST(Recording, MissingOptionalMetaKeysLoadEmpty) {
    auto m = decodeMeta(kMinimalMeta);
    ASSERT_TRUE(m.ok()) << m.error().message;
    // Each optional is tested for holding a value, so a systemAudioOn filled in as false would
    // fail here just as true would.
    EXPECT_FALSE(m->systemAudioOn || m->microphoneOn || m->hasCamera || m->cameraCorner || m->cornerRadius ||
                 m->appName || m->windowTitle || m->pauses);
    EXPECT_EQ(formatISODate(m->created), "2025-01-02T03:04:05Z");
}

TEST(Recording, EveryEventsKeyIsRequired) {
    for (const char* key :
         {"moves", "clicks", "keys", "scrolls", "carets", "cursors", "cursorImages", "windowFrames", "content"}) {
        auto doc = nlohmann::json::parse(kEmptyEvents);
        // One key goes at a time from a fresh copy, so the error can only be about that key and
        // has to name it.
        doc.erase(key);
        auto e = decodeEvents(doc.dump());
        ASSERT_FALSE(e.ok()) << key;
        EXPECT_NE(e.error().message.find(key), std::string::npos) << e.error().message;
        EXPECT_EQ(e.error().message.rfind("events.json: ", 0), 0u) << e.error().message;
    }
    // The untouched text must decode, or the failures above would prove nothing about the erased
    // keys.
    EXPECT_TRUE(decodeEvents(kEmptyEvents).ok());
}

// The screen's changes are the one optional list: a log without them is written exactly as before
// they were kept (FileFormatIsCompactSortedAndShortest), and such a file reads with none.
TEST(Recording, ScreenChangesAreOptionalButCheckedWhenPresent) {
    auto old = decodeEvents(kEmptyEvents);
    ASSERT_TRUE(old.ok());
    EXPECT_TRUE(old->screenChanges.empty());

    auto doc = nlohmann::json::parse(kEmptyEvents);
    // The 2 is an integer in the JSON and must still be read as a double.
    doc["screenChanges"] = {1.5, 2};
    auto kept = decodeEvents(doc.dump());
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    EXPECT_EQ(kept->screenChanges, (std::vector<double>{1.5, 2}));

    // Text instead of a list, a list holding text, and 1e300, which is a finite double and is
    // refused for its size alone.
    for (const nlohmann::json& bad : {nlohmann::json("1.5"), nlohmann::json({"x"}), nlohmann::json({1e300})}) {
        doc["screenChanges"] = bad;
        auto e = decodeEvents(doc.dump());
        ASSERT_FALSE(e.ok()) << bad.dump();
        EXPECT_NE(e.error().message.find("screenChanges"), std::string::npos) << e.error().message;
    }
}

// The password fields are optional in the same way: absent when none was focused.
TEST(Recording, PasswordFieldsAreOptionalButCheckedWhenPresent) {
    auto old = decodeEvents(kEmptyEvents);
    ASSERT_TRUE(old.ok());
    EXPECT_TRUE(old->passwordFields.empty());
    // A log read without the list is written without it too, so reading and saving adds no key.
    EXPECT_EQ(encodeEvents(*old)->find("passwordFields"), std::string::npos);

    auto doc = nlohmann::json::parse(kEmptyEvents);
    // A rectangle of zero size is accepted here, while a width of -1 is refused below.
    doc["passwordFields"] = nlohmann::json::parse(R"([{"t":1,"rect":[[10,20],[200,30]]},{"t":2,"rect":[[0,0],[0,0]]}])");
    auto kept = decodeEvents(doc.dump());
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    EXPECT_EQ(kept->passwordFields,
              (std::vector<EventLog::PasswordField>{{1, Rect(10, 20, 200, 30)}, {2, Rect(0, 0, 0, 0)}}));

    for (const char* bad : {R"("x")", R"([{"t":1}])", R"([{"t":1,"rect":[[0,0],[-1,1]]}])"}) {
        doc["passwordFields"] = nlohmann::json::parse(bad);
        auto e = decodeEvents(doc.dump());
        ASSERT_FALSE(e.ok()) << bad;
        EXPECT_NE(e.error().message.find("passwordFields"), std::string::npos) << e.error().message;
    }
}

TEST(Recording, MalformedDocumentsFailWithAClearMessage) {
    struct Case {
        const char* name;
        std::string text;
        const char* mentions;
    };
    std::string meta = kMinimalMeta;
    // Works on a copy, so each case departs from the minimal text in one place. A substring that
    // is not found makes std::string::replace throw.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = meta;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The two dates fail for different reasons: one lacks the T and Z, the other has the right
    // form but names 30 February. 1e999 overflows a double during parsing. The 100000 nested
    // brackets have to be parsed without exhausting the stack and then refused as a value for
    // appName.
    const Case cases[] = {
        {"empty file", "", "not valid JSON"},
        {"truncated", meta.substr(0, meta.size() / 2), "not valid JSON"},
        {"not an object", "[1,2,3]", "expected an object"},
        {"missing required key", replace("\"scale\":1,", ""), "\"scale\" is missing"},
        {"wrong type", replace("\"scale\":1", "\"scale\":\"1\""), "\"scale\""},
        {"unknown kind", replace("\"display\"", "\"screen\""), "unknown value \"screen\""},
        {"unknown corner", replace("\"hostStart\":0", "\"hostStart\":0,\"cameraCorner\":\"middle\""), "cameraCorner"},
        {"huge number", replace("\"scale\":1", "\"scale\":1e999"), "1e999"},
        {"pauses out of order", replace("\"hostStart\":0", "\"hostStart\":0,\"pauses\":[3,2]"), "pauses"},
        {"a pause before the start", replace("\"hostStart\":0", "\"hostStart\":0,\"pauses\":[-1]"), "pauses"},
        {"pauses not a list", replace("\"hostStart\":0", "\"hostStart\":0,\"pauses\":2"), "pauses"},
        {"huge integer", replace("\"version\":1", "\"version\":123456789012345678901234567890"), "\"version\""},
        {"fractional version", replace("\"version\":1", "\"version\":1.5"), "\"version\""},
        {"bad rectangle", replace("[[0,0],[1920,1080]]", "[0,0,1920,1080]"), "captureRect"},
        {"bad date", replace("2025-01-02T03:04:05Z", "2025-01-02 03:04:05"), "created"},
        {"impossible date", replace("2025-01-02T03:04:05Z", "2025-02-30T03:04:05Z"), "created"},
        {"non-UTF-8 string", replace("\"hostStart\":0", "\"hostStart\":0,\"appName\":\"\xff\xfe\""), "not valid JSON"},
        {"deep nesting",
         replace("\"hostStart\":0", "\"hostStart\":0,\"appName\":" + std::string(100000, '[') + std::string(100000, ']')),
         "appName"},
    };
    for (const auto& c : cases) {
        auto m = decodeMeta(c.text);
        ASSERT_FALSE(m.ok()) << c.name;
        // The file's name leads the message even when the text is not JSON at all.
        EXPECT_EQ(m.error().message.rfind("meta.json: ", 0), 0u) << c.name << ": " << m.error().message;
        EXPECT_NE(m.error().message.find(c.mentions), std::string::npos) << c.name << ": " << m.error().message;
    }
}

TEST(Recording, LoadNamesTheMissingFile) {
    TempDir dir;
    auto r = Recording::load(dir.path());
    ASSERT_FALSE(r.ok());
    // Both files are missing at this point, and meta.json must be the one reported. Only once it
    // exists does the error move on to events.json.
    EXPECT_NE(r.error().message.find("meta.json"), std::string::npos);
    test::writeText(dir / "meta.json", kMinimalMeta);
    r = Recording::load(dir.path());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("events.json"), std::string::npos);
    test::writeText(dir / "events.json", kEmptyEvents);
    EXPECT_TRUE(Recording::load(dir.path()).ok());
}

TEST(Recording, NonFiniteNumberFailsTheSaveAndKeepsTheOldFile) {
    TempDir dir;
    Recording r(dir.path(), fullMeta(), fullEvents());
    ASSERT_TRUE(r.save().ok());
    std::string before = test::readText(dir / "meta.json");
    // JSON has no way to write infinity, so the save must fail instead of storing something else
    // in its place.
    r.meta.duration = std::numeric_limits<double>::infinity();
    auto s = r.save();
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("meta.json"), std::string::npos);
    // The refused save must leave the earlier file's bytes as they were.
    EXPECT_EQ(test::readText(dir / "meta.json"), before);
    // The meta is made valid again so that the next failure comes from the events.
    r.meta = fullMeta();
    r.events.moves.push_back(std::nan(""));
    EXPECT_FALSE(r.save().ok());
}

TEST(Recording, SaveIntoMissingFolderFails) {
    TempDir dir;
    Recording r(dir / "does-not-exist", fullMeta(), fullEvents());
    // Saving does not create the recording's folder.
    EXPECT_FALSE(r.save().ok());
}

TEST(Recording, ValuesInEffectAreStepFunctions) {
    // With an empty folder path, the recording lives in memory only.
    Recording r({}, fullMeta(), fullEvents());
    struct Case {
        double t;
        double expectedX;
    };
    // The window frames start at 0 and 5. Before the first entry the first one applies (t=-1 gives
    // x 10), an entry counts from its exact time (t=5 gives 30), and the last one holds for good
    // (t=100).
    for (auto c : {Case{-1, 10}, Case{0, 10}, Case{3, 10}, Case{5, 30}, Case{100, 30}})
        EXPECT_EQ(r.captureFrame(c.t).minX(), c.expectedX) << "t=" << c.t;
    EXPECT_EQ(r.contentRect(3), Rect(0, 0, 1600, 1200));
    EXPECT_EQ(r.pixelsPerPoint(6), 1.98);
    // Window capture with content: offset by the content origin, scaled by its point scale.
    Point p = r.videoPoint({40, 50}, 6);
    // At second 6 the window's origin is (30, 40), so (40, 50) lies 10 points in on both axes.
    // With content at (8, 8) and 1.98 pixels per point, both come to 27.8.
    EXPECT_DOUBLE_EQ(p.x, 8 + 1.98 * 10);
    EXPECT_DOUBLE_EQ(p.y, 8 + 1.98 * 10);
}

TEST(Recording, DisplayCaptureMapsCornersToTheVideo) {
    RecordingMeta m = fullMeta();
    m.kind = CaptureKind::area;
    // The origin is negative in x, so the mapping has to subtract it: -100 becomes 0.
    m.captureRect = Rect(-100, 50, 640, 480);
    m.scale = 1.5;
    Recording r({}, m, fullEvents());  // window frames are ignored for non-window captures
    EXPECT_EQ(r.videoPoint({-100, 50}, 1), (Point{0, 0}));
    // The far corner of the area: 640 by 480 points in from the origin, times 1.5, is (960, 720).
    EXPECT_EQ(r.videoPoint({540, 530}, 1), (Point{960, 720}));
    EXPECT_EQ(r.contentRect(0), Rect(0, 0, 1600, 1200));
    // The meta's scale applies, not the 2 that the event log's content gives for second 0.
    EXPECT_EQ(r.pixelsPerPoint(0), 1.5);
}

TEST(Recording, MoveTriples) {
    EventLog e;
    // Seven numbers make two whole triples. The 9 left over is not counted as a move.
    e.moves = {0, 1, 2, 0.5, 3, 4, 9};
    EXPECT_EQ(e.moveCount(), 2u);
    EXPECT_EQ(e.move(1).t, 0.5);
    EXPECT_EQ(e.move(1).p, (Point{3, 4}));
}
