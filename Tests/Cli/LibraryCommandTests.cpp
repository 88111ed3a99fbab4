// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli check and list, run as a user would, on bundles made in the test and a library
// named by TRAVO_LIBRARY (with a private HOME and config folder).

#include <gtest/gtest.h>

#include "Bundle/Recording.h"
#include "TempDir.h"

using namespace travo;
using travo::test::builtProgram;
using travo::test::runCommand;
using travo::test::TempDir;
using travo::test::writeText;
namespace fs = std::filesystem;

namespace {

// One throwaway library per test. root and recordings are built from dir, so the members must keep
// this order. Nothing creates the library folder itself until a test adds a bundle or a folder to
// it.
struct Library {
    TempDir dir;
    fs::path root = dir / "library";
    fs::path recordings = root / "Recordings";

    // Runs the program through the shell with its environment set for this one command. args is
    // pasted in unquoted, so callers quote their paths. An empty libraryRoot means this library's
    // own root, and TZ=UTC keeps printed times the same on every machine.
    test::CommandResult cli(const std::string& args, const std::string& libraryRoot = {}) const {
        return runCommand("HOME='" + dir.path().string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() +
                          "' TRAVO_LIBRARY='" + (libraryRoot.empty() ? root.string() : libraryRoot) + "' TZ=UTC '" +
                          builtProgram("zentrope-cli").string() + "' " + args + " 2>&1");
    }

    // A finished 3 s recording with the cursor moving through the picture.
    Recording bundle(const std::string& name, std::optional<std::string> app = std::nullopt,
                     CaptureKind kind = CaptureKind::display) const {
        RecordingMeta m;
        // The same moment for every bundle, so a listing that showed it instead of the folder's
        // time would be caught.
        m.created = *parseISODate("2025-03-02T10:00:00Z");
        m.kind = kind;
        m.appName = app;
        m.captureRect = Rect(0, 0, 1280, 720);
        m.videoSize = {1280, 720};
        m.duration = 3;
        EventLog e;
        // A flat run of time, x, y triples: (100, 100) at 0 s, (600, 400) at 1.5 s and (1200, 700)
        // at 3 s. All three lie inside the 1280 x 720 rectangle, hence the 3 positions and 100%
        // that check reports.
        e.moves = {0, 100, 100, 1.5, 600, 400, 3, 1200, 700};
        Recording r(recordings / name, m, e);
        fs::create_directories(r.folder);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which this
        // function can't do.
        EXPECT_TRUE(r.save().ok());
        // copy_file throws when the target exists, so a name can be used only once per library.
        fs::copy_file(movie(), r.folder / "screen.mov");
        return r;
    }

    // A real screen video, made once: check and list open it as export does.
    fs::path movie() const {
        // The first call runs ffmpeg and later ones reuse the file. Its 3 s match the duration in
        // the metadata, but its 64 x 64 picture does not match the 1280 x 720 there, which is the
        // size check prints.
        const fs::path file = dir / "screen.mov";
        if (!fs::exists(file)) {
            EXPECT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -f lavfi -i color=size=64x64:rate=30 -t 3 "
                                 "-c:v libx264 -f mov '" +
                                 file.string() + "'")
                          .status,
                      0);
        }
        return file;
    }
};

}  // namespace

TEST(CheckCommand, PrintsOneFindingPerLine) {
    Library lib;
    Recording complete = lib.bundle("complete");
    auto out = lib.cli("check '" + complete.folder.string() + "'");
    // Warnings leave the status at 0; in the cases below a PROBLEM turns it into 1.
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_EQ(out.out,
              "  ok       display recording, 1280×720 px, 3.0s\n"
              "  ok       3 cursor positions logged.\n"
              "  ok       100% of cursor positions fall inside the recorded area.\n"
              "  ok       Cursor visible for 100% of the video.\n"
              "  warning  No cursor shapes saved; a plain arrow is drawn instead.\n");

    Recording silent = lib.bundle("silent");
    // bundle() has already written its files, so a change to the returned object reaches the disk
    // only through another save().
    silent.meta.microphoneOn = true;
    ASSERT_TRUE(silent.save().ok());
    // The log's text is expected under the finding, on an indented line of its own.
    writeText(silent.folder / "mic.log", "the microphone sent nothing\n");
    out = lib.cli("check '" + silent.folder.string() + "'");
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.out.find("  PROBLEM  The microphone was on, but none of it was saved.\n"
                           "             mic.log: the microphone sent nothing\n"),
              std::string::npos)
        << out.out;

    Recording cursorless = lib.bundle("cursorless");
    cursorless.events.moves.clear();
    ASSERT_TRUE(cursorless.save().ok());
    out = lib.cli("check '" + cursorless.folder.string() + "'");
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.out.find("\n  PROBLEM  No cursor positions logged.\n"), std::string::npos) << out.out;

    // Only an empty video and neither JSON file, so both names must appear in the one finding.
    fs::create_directories(lib.recordings / "half");
    writeText(lib.recordings / "half/screen.mov", "");
    out = lib.cli("check '" + (lib.recordings / "half").string() + "'");
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out,
              "  PROBLEM  Missing meta.json, events.json. Zentrope stopped before saving, most likely a crash (see "
              "coredumpctl list zentrope). Without events.json there is no cursor to draw.\n");

    // A key the decoder does not know is not silently ignored.
    Recording strict = lib.bundle("strict");
    writeText(strict.folder / "events.json", R"({"moves":[0,1,2],"surprise":true})");
    out = lib.cli("check '" + strict.folder.string() + "'");
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out.rfind("  PROBLEM  Couldn't read meta.json or events.json: events.json", 0), 0u) << out.out;
    // One newline means one finding: nothing else is reported once the files can't be read.
    EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 1) << out.out;

    out = lib.cli("check '" + (lib.dir / "nowhere").string() + "'");
    EXPECT_EQ(out.status, 1);
    // A path that does not exist is the command's own error, with the program's name in front, and
    // not a finding.
    EXPECT_EQ(out.out, "zentrope-cli: " + (lib.dir / "nowhere").string() + ": no such folder\n");
}

TEST(ListCommand, ListsTheLibraryNewestFirst) {
    Library lib;
    EXPECT_EQ(lib.cli("list").out, "") << "no library yet: nothing to list";

    // Added in a different order from the one expected below, so the listing has to sort them.
    lib.bundle("2025-03-01 09.00.00");
    lib.bundle("2025-03-02 10.00.00", "Editor", CaptureKind::window);
    lib.bundle("2025-02-01 08.00.00", std::nullopt, CaptureKind::area);
    fs::create_directories(lib.recordings / "2025-03-03 11.00.00");  // neither meta.json nor video
    fs::create_directories(lib.recordings / "2025-03-04 12.00.00");
    // A video without metadata. It lasts 2 s where the bundles last 3, so the 2.0s in its line can
    // only come from the movie.
    ASSERT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -f lavfi -i color=size=64x64:rate=30 -t 2 -c:v libx264 "
                         "-f mov '" +
                         (lib.recordings / "2025-03-04 12.00.00/screen.mov").string() + "'")
                  .status,
              0);
    auto out = lib.cli("list");
    ASSERT_EQ(out.status, 0) << out.out;
    // The unsaved one's date is its folder's, today.
    auto unsaved = out.out.substr(0, out.out.find('\n'));
    EXPECT_EQ(unsaved.rfind("Not saved\t", 0), 0u) << unsaved;
    // The search starts at the duration because the date before it changes with the day of the
    // run.
    EXPECT_NE(unsaved.find("\t2.0s\tnot saved\t" + (lib.recordings / "2025-03-04 12.00.00").string()), std::string::npos)
        << unsaved;
    // Each at the time it began, as the app shows it: these older bundles (all saved at 10:00)
    // keep no "started", so the time their folders are named by.
    EXPECT_EQ(out.out.substr(unsaved.size() + 1),
              "Editor\t2025-03-02 10:00:00\t3.0s\tsaved\t" + (lib.recordings / "2025-03-02 10.00.00").string() + "\n" +
                  "Screen\t2025-03-01 09:00:00\t3.0s\tsaved\t" + (lib.recordings / "2025-03-01 09.00.00").string() + "\n" +
                  "Area\t2025-02-01 08:00:00\t3.0s\tsaved\t" + (lib.recordings / "2025-02-01 08.00.00").string() + "\n");
}

TEST(ListCommand, ALibraryThatCannotBeReadIsAOneLineError) {
    Library lib;
    writeText(lib.dir / "a-file", "x");
    // A plain file as the library, and a path beneath that file. Neither is the same as a library
    // that does not exist yet, which lists as empty with no error.
    for (const fs::path& root : {lib.dir / "a-file", lib.dir / "a-file/below"}) {
        auto out = lib.cli("list", root.string());
        EXPECT_EQ(out.status, 1) << out.out;
        // The system's own reason follows the path and is left open here.
        EXPECT_EQ(out.out.rfind("zentrope-cli: can't read the library folder " + root.string() + ": ", 0), 0u) << out.out;
        EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 1) << out.out;
    }
    // Exporting into a library that cannot be created says so.
    Recording rec = lib.bundle("rec");
    // The recording sits in the good library; only the destination is bad, so the error must come
    // from creating that.
    auto exported = lib.cli("export '" + rec.folder.string() + "'", (lib.dir / "a-file/below").string());
    EXPECT_EQ(exported.status, 1) << exported.out;
    EXPECT_EQ(exported.out, "zentrope-cli: can't create the library folder " + (lib.dir / "a-file/below").string() +
                                ": Not a directory\n");

    // The folder has to go first, since a file can't be written where a directory stands. The
    // library root stays readable, so the message must name Recordings.
    fs::remove_all(lib.recordings);
    writeText(lib.recordings, "not a folder");
    auto out = lib.cli("list");
    EXPECT_EQ(out.status, 1) << out.out;
    EXPECT_EQ(out.out, "zentrope-cli: can't read the library folder " + lib.recordings.string() + ": not a folder\n");
}

// An application's name is printed without the control characters a terminal obeys (ESC, BEL,
// and C1's one-byte escape U+009B), and "recoverable" is said only of what recover takes back.
TEST(ListCommand, TitlesArePrintableAndRecoverableMeansRecoverable) {
    Library lib;
    // The literal is split before 31m because a hex escape takes in every hex digit after it:
    // \x9b31 would be one escape. ESC, BEL, U+009B and U+0085 are dropped and the tab becomes a
    // space, giving "Ev]0;ownedil31m app!".
    lib.bundle("2025-03-01 09.00.00",
               std::string("Ev\x1b]0;owned\x07il\xc2\x9b"
                           "31m\tapp\xc2\x85!"),
               CaptureKind::window);
    Recording cut = lib.bundle("2025-03-05 12.00.00");
    // Leaves provisional metadata, no events and a video file that is no movie, so there is
    // nothing to take back.
    fs::rename(cut.folder / "meta.json", cut.folder / "meta.provisional.json");
    fs::remove(cut.folder / "events.json");
    writeText(cut.folder / "screen.mov", "no whole part of a movie");
    auto out = lib.cli("list");
    ASSERT_EQ(out.status, 0) << out.out;
    // The C1 controls are searched for as two-byte UTF-8 sequences, since their second byte alone
    // can be part of an ordinary character.
    for (const char* control : {"\x1b", "\x07", "\xc2\x9b", "\xc2\x85"})
        EXPECT_EQ(out.out.find(control), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("\nEv]0;ownedil31m app!\t2025-03-01 09:00:00\t3.0s\tsaved\t"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("\tnot saved\t" + cut.folder.string() + "\n"), std::string::npos) << out.out;
    // Confirms the listing's wording: recover does fail on this folder.
    auto recover = lib.cli("recover '" + cut.folder.string() + "'");
    EXPECT_EQ(recover.status, 1) << recover.out;
}
