// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Bundle/Redactions.h"

#include "Library/RecordingCheck.h"
#include "TempDir.h"

using namespace travo;
using travo::RecordingCheck::Finding;
using travo::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Level = Finding::Level;

// A saved display recording of 1920 × 1080 for `duration` seconds with a cursor that moves
// across the middle, plus an empty screen.mov (the check only looks for the file).
Recording completeBundle(const fs::path& folder, double duration = 4) {
    RecordingMeta m;
    m.created = Date(std::chrono::seconds(1714557600));
    m.captureRect = Rect(0, 0, 1920, 1080);
    m.videoSize = {1920, 1080};
    m.duration = duration;
    EventLog e;
    // Flat triples of time, x and y. With 4 seconds they are (0, 100, 100), (2, 900, 500) and (4,
    // 1800, 1000), all inside the 1920 × 1080 area.
    e.moves = {0, 100, 100, duration / 2, 900, 500, duration, 1800, 1000};
    e.cursorImages["c0"] = {"c0.png", {32, 32}, {4, 4}};
    e.cursors = {{0, "c0"}};
    Recording r(folder, m, e);
    fs::create_directories(folder);
    // Writes meta.json and events.json. Tests that change the returned recording must save again,
    // because the check reads the folder and not this object.
    EXPECT_TRUE(r.save().ok());
    test::writeText(folder / "screen.mov", "");
    // Not a real picture: the check counts the shape as saved because the file is there.
    test::writeText(folder / "cursors/c0.png", "png");
    return r;
}

// Turns findings into the lines a user sees, in report order, so comparisons with it cover level,
// wording and sequence at once.
std::vector<std::string> printed(const RecordingCheck::Report& report) {
    std::vector<std::string> out;
    for (const auto& f : report.findings) out.push_back(f.description());
    return out;
}

}  // namespace

TEST(RecordingCheck, PrintedFormsHaveFixedPrefixes) {
    // Labels are padded so that the messages of the three labelled levels start in the same
    // column. A detail has no label, only spaces.
    EXPECT_EQ((Finding{Level::problem, "No cursor positions logged."}.description()),
              "  PROBLEM  No cursor positions logged.");
    EXPECT_EQ((Finding{Level::ok, "x"}.description()), "  ok       x");
    EXPECT_EQ((Finding{Level::warning, "x"}.description()), "  warning  x");
    EXPECT_EQ((Finding{Level::detail, "x"}.description()), "             x");
}

TEST(RecordingCheck, ACompleteBundleReadsAsAllOk) {
    TempDir dir;
    // 12.34 seconds shows the rounding to one decimal, printed as 12.3s. The nine numbers in
    // `moves` are reported as 3 positions.
    Recording r = completeBundle(dir / "b", 12.34);
    auto report = RecordingCheck::run(dir / "b");
    ASSERT_TRUE(report.recording);
    EXPECT_FALSE(report.hasProblem());
    std::vector<std::string> expected = {
        "  ok       display recording, 1920×1080 px, 12.3s",
        "  ok       3 cursor positions logged.",
        "  ok       100% of cursor positions fall inside the recorded area.",
        "  ok       Cursor visible for 100% of the video.",
        "  ok       1 cursor shapes saved.",
    };
    EXPECT_EQ(printed(report), expected);

    // A recording whose screen changed says how often that was logged.
    r.events.screenChanges = {2, 2.25, 2.5};
    ASSERT_TRUE(r.save().ok());
    // The line comes last, and is left out altogether when no change was logged, as in the first
    // report.
    expected.push_back("  ok       3 screen changes logged.");
    EXPECT_EQ(printed(RecordingCheck::run(dir / "b")), expected);
}

// What is hidden: the regions by hand, the password fields unless shown, and a damaged
// redactions.json, which hides nothing by hand.
TEST(RecordingCheck, HiddenRegionsAndPasswordFields) {
    TempDir dir;
    Recording r = completeBundle(dir / "b", 12.34);
    // The baseline without anything hidden. Later expectations are this list plus the lines that
    // each step should add.
    const std::vector<std::string> plain = printed(RecordingCheck::run(dir / "b"));
    // Three entries but two hidden fields: the one with an empty rectangle is not counted.
    r.events.passwordFields = {{1, Rect(10, 10, 200, 30)}, {2, Rect(40, 10, 200, 30)}, {3, Rect()}};
    ASSERT_TRUE(r.save().ok());
    std::vector<std::string> expected = plain;
    expected.push_back("  ok       2 password fields hidden.");
    EXPECT_EQ(printed(RecordingCheck::run(dir / "b")), expected);

    Redactions hidden;
    hidden.regions = {{Rect(0, 0, 50, 50), 1, 2, Redaction::Style::pixelate}};
    ASSERT_TRUE(RedactionFile::save(r, hidden).ok());
    // Starts from the baseline again because the regions line goes before the password line, not
    // after it.
    expected = plain;
    expected.push_back("  ok       1 regions hidden.");
    expected.push_back("  ok       2 password fields hidden.");
    EXPECT_EQ(printed(RecordingCheck::run(dir / "b")), expected);

    hidden.hidePasswordFields = false;
    ASSERT_TRUE(RedactionFile::save(r, hidden).ok());
    // Drops the password line only. Switching the fields off leaves the region drawn by hand in
    // force.
    expected.pop_back();
    EXPECT_EQ(printed(RecordingCheck::run(dir / "b")), expected);

    // Valid JSON that still does not decode as redactions. It replaces the file that had switched
    // the password fields off, so they are hidden again below: that is what applies when no
    // setting can be read.
    test::writeText(dir / "b" / RedactionFile::kFileName, R"({"version":1})");
    auto report = RecordingCheck::run(dir / "b");
    const auto lines = printed(report);
    // Two lines more than the baseline, the warning and the password fields. It must hold before
    // the list is indexed.
    ASSERT_EQ(lines.size(), plain.size() + 2);
    // rfind with position 0 tests for a prefix, so the reason given after the file name is left
    // open.
    EXPECT_EQ(lines[plain.size()].rfind("  warning  The hidden regions can't be read and are shown: redactions.json", 0), 0u)
        << lines[plain.size()];
    EXPECT_EQ(lines.back(), "  ok       2 password fields hidden.");
}

TEST(RecordingCheck, MissingFilesEndTheCheckWithOneProblem) {
    TempDir dir;
    completeBundle(dir / "b");
    // With both files gone there is still a single finding, which names them together. The check
    // stops there, and the report carries no recording.
    fs::remove(dir / "b/screen.mov");
    fs::remove(dir / "b/events.json");
    RecordingCheck::Report report = RecordingCheck::run(dir / "b");
    EXPECT_FALSE(report.recording);
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].level, Level::problem);
    EXPECT_EQ(report.findings[0].message,
              "Missing screen.mov, events.json. Zentrope stopped before saving, most likely a crash (see coredumpctl "
              "list zentrope). Without events.json there is no cursor to draw.");

    // Only the movie gone: the events are there, and the finding does not say otherwise.
    completeBundle(dir / "c");
    fs::remove(dir / "c/screen.mov");
    // The closing sentence about the cursor belongs to a missing events.json, so it must be absent
    // here.
    report = RecordingCheck::run(dir / "c");
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].message,
              "Missing screen.mov. Zentrope stopped before saving, most likely a crash (see coredumpctl list zentrope).");
}

TEST(RecordingCheck, AnEventLogThatDoesNotDecodeStrictlyIsAProblem) {
    TempDir dir;
    completeBundle(dir / "b");
    // Well-formed JSON with a string among the numbers. The whole log is refused; the bad element
    // is not skipped or read as zero.
    test::writeText(dir / "b/events.json", R"({"moves":[0,1,"two"]})");
    auto report = RecordingCheck::run(dir / "b");
    EXPECT_FALSE(report.recording);
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].level, Level::problem);
    EXPECT_EQ(report.findings[0].message.rfind("Couldn't read meta.json or events.json: events.json", 0), 0u)
        << report.findings[0].message;
}

TEST(RecordingCheck, SoundSourcesThatWereOnButSavedNothing) {
    TempDir dir;
    Recording r = completeBundle(dir / "b");
    // On but not saved is the combination that makes a problem. Both switches are optional values:
    // unset means the bundle does not say, which differs from off.
    r.meta.microphoneOn = true;
    r.meta.hasMicrophone = false;
    r.meta.hasSystemAudio = true;  // no systemAudioOn: an older bundle
    ASSERT_TRUE(r.save().ok());
    // Four lines, one of them blank. The blank one is dropped, so three details follow the
    // problem.
    test::writeText(dir / "b/mic.log", "no sound reached the recorder\n\nsource muted\nlast line");

    auto report = RecordingCheck::run(dir / "b");
    std::vector<Finding> sound;
    // The `sound` flag picks out these findings wherever they stand among the others.
    for (const auto& f : report.findings)
        if (f.sound) sound.push_back(f);
    // The computer sound is not considered: neither system.caf nor system.log exists.
    EXPECT_EQ(sound, (std::vector<Finding>{
                         {Level::problem, "The microphone was on, but none of it was saved.", true},
                         {Level::detail, "mic.log: no sound reached the recorder", true},
                         {Level::detail, "mic.log: source muted", true},
                         {Level::detail, "mic.log: last line", true},
                     }));
    EXPECT_TRUE(report.hasProblem());

    // Even an empty log is enough for the computer sound to be considered, and hasSystemAudio then
    // makes the finding ok.
    test::writeText(dir / "b/system.log", "");
    report = RecordingCheck::run(dir / "b");
    // The index pins the place in the report too: a new finding added ahead of this one shifts it
    // and breaks the test.
    EXPECT_EQ(report.findings[5], (Finding{Level::ok, "Recorded the computer sound.", true}));

    // hasSystemAudio is still true and system.log still exists, so this shows that an explicit
    // "off" wins over both.
    r.meta.systemAudioOn = false;  // switched off: skipped whatever the files say
    r.meta.microphoneOn = std::nullopt;
    ASSERT_TRUE(r.save().ok());
    // With its switch unset and its log gone, the microphone is in the state the computer sound
    // started in, and is left out in the same way.
    fs::remove(dir / "b/mic.log");
    report = RecordingCheck::run(dir / "b");
    for (const auto& f : report.findings) EXPECT_FALSE(f.sound) << f.message;
}

// The notes a recording leaves are printed only when they are the bundle's own files: a link in
// their place could show any file of the user's on screen; a pipe would block.
TEST(RecordingCheck, LinkedOrPipedNotesAreNotPrinted) {
    TempDir dir;
    test::writeText(dir / "secret.txt", "password=hunter2\n");
    Recording r = completeBundle(dir / "b");
    // On with nothing saved is the state in which mic.log gets printed, as the sound test shows.
    // Without it the check might not reach the note at all.
    r.meta.microphoneOn = true;
    r.meta.hasMicrophone = false;
    ASSERT_TRUE(r.save().ok());
    for (const char* note : {"mic.log", "events.log"}) {
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(note) + (pipe ? " is a pipe" : " links to a secret"));
            fs::remove(dir / "b" / note);
            // Opening a pipe for reading waits for a writer, and there is none here, so a check
            // that opened it plainly would hang the test.
            if (pipe) ASSERT_EQ(::mkfifo((dir / "b" / note).c_str(), 0600), 0);
            else fs::create_symlink(dir / "secret.txt", dir / "b" / note);
            for (const auto& line : printed(RecordingCheck::run(dir / "b")))
                EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
            // Removes the link or pipe itself, not what a link points to, so secret.txt is still
            // there for the next round.
            fs::remove(dir / "b" / note);
        }
    }
}

TEST(RecordingCheck, CursorFindings) {
    struct Case {
        const char* name;
        std::vector<double> moves;
        std::vector<std::string> expected;  // findings after the first
    };
    // With no positions, one warning replaces both the area and the visibility lines. A single
    // position is reported as a warning but holds to the end, hence 100% visible. In the last case
    // all three points have negative coordinates, so both shares are 0%.
    const std::vector<Case> cases = {
        // Without positions the redrawn cursor waits in the middle of the picture: that is said,
        // not counted as "visible".
        {"no positions",
         {},
         {"  PROBLEM  No cursor positions logged.",
          "  warning  An arrow stands still in the middle of the video: there are no cursor positions to follow."}},
        {"only the start",
         {0, 960, 540},
         {"  warning  Only the starting cursor position was logged: the event tap or monitors saw no movement.",
          "  ok       100% of cursor positions fall inside the recorded area.",
          "  ok       Cursor visible for 100% of the video."}},
        {"everything outside",
         {0, -500, -500, 2, -400, -500, 4, -300, -500},
         {"  ok       3 cursor positions logged.",
          "  PROBLEM  0% of cursor positions fall inside the recorded area. Either the cursor stayed elsewhere or "
          "positions are mapped wrongly.",
          "  PROBLEM  Cursor visible for 0% of the video."}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Recording r = completeBundle(dir / "b");
        r.events.moves = c.moves;
        // Clearing the shapes gives every case the same last line, which is appended to the
        // expectations below.
        r.events.cursorImages.clear();
        r.events.cursors.clear();
        ASSERT_TRUE(r.save().ok());
        auto lines = printed(RecordingCheck::run(dir / "b"));
        ASSERT_FALSE(lines.empty());
        // The first line describes the recording and is the same for all cases, so the table
        // leaves it out.
        lines.erase(lines.begin());
        auto expected = c.expected;
        expected.push_back("  warning  No cursor shapes saved; a plain arrow is drawn instead.");
        EXPECT_EQ(lines, expected) << c.name;
    }
}

TEST(RecordingCheck, WindowWithoutPlacementAndMissingCursorPictures) {
    TempDir dir;
    Recording r = completeBundle(dir / "b");
    r.meta.kind = CaptureKind::window;
    // Listed in the log but without a file: saving does not create the pictures, and only c0.png
    // was written. That gives 2 of 3. No cursor entry refers to c1 or c2, so the count goes by the
    // listed shapes and not by those used.
    r.events.cursorImages["c1"] = {"c1.png", {32, 32}, {0, 0}};
    r.events.cursorImages["c2"] = {"c2.png", {32, 32}, {0, 0}};
    ASSERT_TRUE(r.save().ok());
    auto lines = printed(RecordingCheck::run(dir / "b"));
    // Searched for anywhere in the report, as its place does not matter here.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "  warning  Window recording with no content placement logged; assuming the window fills the "
                        "video."),
              lines.end());
    EXPECT_EQ(lines.back(), "  warning  2 of 3 cursor shapes missing from cursors/.");
}

TEST(RecordingCheck, ClearestMomentAndACopyWithoutCursor) {
    TempDir dir;
    Recording r = completeBundle(dir / "b", 4);
    auto t = RecordingCheck::clearestMoment(r);
    ASSERT_TRUE(t);
    // When several moments are equally good the first one wins, and the walk starts 0.3 seconds
    // in.
    EXPECT_NEAR(*t, 0.3, 1e-9);  // visible throughout: the earliest of the walk

    Recording hidden = RecordingCheck::withoutCursor(r);
    // Two positions far outside the picture, at the start and at the duration of 4 seconds, so the
    // cursor is out of view throughout. An empty list would not do: the arrow would then stand in
    // the middle.
    EXPECT_EQ(hidden.events.moves, (std::vector<double>{0, -100000, -100000, 4, -100000, -100000}));
    EXPECT_TRUE(hidden.events.clicks.empty());
    // If the cursor is never in the picture the result is empty, not some fallback time.
    EXPECT_FALSE(RecordingCheck::clearestMoment(hidden));

    // The cursor enters the picture only late: the walk finds it there.
    r.events.moves = {0, -900, -900, 3, -900, -900, 3.01, 900, 500, 4, 900, 500};
    // The cursor is at (-900, -900) until second 3 and at (900, 500) from 3.01 on. The result must
    // lie after 3 and no later than 3.7, which is 0.3 seconds before the end.
    t = RecordingCheck::clearestMoment(r);
    ASSERT_TRUE(t);
    EXPECT_GT(*t, 3.0);
    EXPECT_LE(*t, 3.7 + 1e-9);

    // Margins of 0.3 seconds at both ends do not fit into half a second, so the answer is 0.5 / 2
    // = 0.25. The change stays in memory, as clearestMoment works on the object it is given.
    r.meta.duration = 0.5;  // short: only the middle is looked at
    r.events.moves = {0, 900, 500, 0.5, 900, 500};
    EXPECT_EQ(RecordingCheck::clearestMoment(r), 0.25);
}
