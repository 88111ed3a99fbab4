// SPDX-License-Identifier: GPL-3.0-or-later
// The command line on damaged or hostile bundles: a clean one-line error or the documented
// fallback, never a hang, and nothing written outside the destination.

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "Media/Exporter.h"
#include "MediaFixtures.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// A one-second bundle with a real, decodable movie, so that a command which fails does so because
// of what the test did to it.
Recording smallBundle(const fs::path& folder) {
    Recording rec = makeBundle(folder, 320, 200, 1.0);
    ffmpeg("-f lavfi -i testsrc2=size=320x200:rate=30 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
           q(rec.videoURL()));
    return rec;
}

// Every file under `folder` with its contents, to show that a failed command changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keys are paths relative to `folder` and values are whole file contents, so comparing two
    // snapshots finds added, removed and changed files alike. Anything that isn't a regular file
    // is entered as "<folder>".
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? readText(e.path()) : "<folder>";
    return out;
}

TEST(HostileBundleCli, OutputsNamingTheBundlesOwnFilesAreRefused) {
    TempDir dir;
    Recording rec = smallBundle(dir / "rec");
    // Taken over the parent folder, so a stray file beside the bundle would show up as well as a
    // change inside it.
    auto before = snapshot(dir.path());
    for (const char* file : {"screen.mov", "meta.json", "events.json"}) {
        fs::path target = rec.folder / file;
        // Joining paths with / does not tidy them, so the last command really receives
        // "rec/../rec/screen.mov". Comparing the paths as plain text would miss that it names the
        // bundle's own file.
        const std::string commands[] = {
            "still " + q(rec.folder) + " --at 0.5 --output " + q(target),
            "export " + q(rec.folder) + " --output " + q(target),
            "thumbnail " + q(rec.folder) + " --output " + q(target),
            // The same file by another spelling.
            "export " + q(rec.folder) + " --output " + q(rec.folder / ".." / "rec" / file),
        };
        for (const auto& args : commands) {
            auto r = runCommand(cli() + " " + args + " 2>&1");
            EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
            EXPECT_NE(r.out.find("part of the recording"), std::string::npos) << r.out;
            // One newline in the combined output and error streams means the whole answer is a
            // single line.
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(HostileBundleCli, AFailedStillLeavesNothingBesideTheDestination) {
    TempDir dir;
    Recording rec = smallBundle(dir / "rec");
    // A folder already has the output's name, so the picture can't be put there. Afterwards `out`
    // must hold that folder alone, with no temporary file next to it.
    fs::create_directories(dir / "out" / "frame.png");
    auto r = runCommand(cli() + " still " + q(rec.folder) + " --at 0.5 --output " + q(dir / "out" / "frame.png") + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(snapshot(dir / "out"), (std::map<std::string, std::string>{{"frame.png", "<folder>"}}));
}

TEST(HostileBundleCli, AnAppNameWithSeparatorsExportsIntoTheLibraryRoot) {
    // Joined to the library's path as they are, these names would lead elsewhere: the first climbs
    // out of it, the second replaces the path altogether because it is absolute, and the third
    // asks for a subfolder "a".
    for (const char* appName : {"../../../x", "/abs/x", "a/b"}) {
        TempDir dir;
        Recording rec = smallBundle(dir / "lib" / "Recordings" / "rec");
        rec.meta.kind = CaptureKind::window;
        rec.meta.appName = appName;
        ASSERT_TRUE(rec.save());
        // Without --output the command chooses the file name itself and prints the path on its
        // first line, which is read back below.
        auto r = runCommand("TRAVO_LIBRARY=" + q(dir / "lib") + " " + cli() + " export " + q(rec.folder) + " 2>&1");
        ASSERT_EQ(r.status, 0) << appName << "\n" << r.out;
        fs::path printed(r.out.substr(0, r.out.find('\n')));
        EXPECT_EQ(printed.parent_path(), dir / "lib") << appName;
        EXPECT_TRUE(fs::is_regular_file(printed)) << printed;
        // Nothing but the library and the new file: no folders made from the name, nothing above.
        std::set<std::string> top;
        for (const auto& e : fs::directory_iterator(dir / "lib")) top.insert(e.path().filename().string());
        EXPECT_EQ(top, (std::set<std::string>{"Recordings", printed.filename().string()})) << appName;
        std::set<std::string> outside;
        for (const auto& e : fs::directory_iterator(dir.path())) outside.insert(e.path().filename().string());
        EXPECT_EQ(outside, std::set<std::string>{"lib"}) << appName;
    }
}

TEST(HostileBundleCli, LinksToDevicesAndPipesAreOneLineErrors) {
    TempDir dir;
    Recording rec = smallBundle(dir / "rec");
    fs::create_symlink("/dev/zero", dir / "style.json");
    // The cases run in order on one bundle and their damage stays. The --style case comes first,
    // while meta.json is still whole, and the FIFO then takes the place of the link.
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string args;
        const char* mentions;
    };
    const Case cases[] = {
        {"--style links to /dev/zero", [] {}, "--style " + q(dir / "style.json"), "is a device"},
        {"meta.json links to /dev/zero",
         [&] {
             fs::remove(rec.folder / "meta.json");
             fs::create_symlink("/dev/zero", rec.folder / "meta.json");
         },
         "", "links outside its folder"},
        {"meta.json is a FIFO",
         [&] {
             // Removes the link left by the case before, not the device it points to; mkfifo would
             // fail on a name already taken.
             fs::remove(rec.folder / "meta.json");
             ASSERT_EQ(::mkfifo((rec.folder / "meta.json").c_str(), 0600), 0);
         },
         "", "is a pipe"},
    };
    for (const auto& c : cases) {
        c.damage();
        // Reading /dev/zero never ends, and opening a FIFO to read waits for a writer. A command
        // stuck on either is stopped after 60 s with status 124, which fails the check for 1.
        auto r = runCommand("timeout 60 " + cli() + " still " + q(rec.folder) + " --at 0.5 --output " +
                            q(dir / "f.png") + " " + c.args + " 2>&1");
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.mentions), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_FALSE(fs::exists(dir / "f.png")) << c.name;
    }
    // zooms.json linked to /dev/zero counts as no saved plan: the automatic one is used.
    Recording fresh = smallBundle(dir / "rec2");
    fs::create_symlink("/dev/zero", fresh.folder / "zooms.json");
    auto r = runCommand("timeout 60 " + cli() + " still " + q(fresh.folder) + " --at 0.5 --output " + q(dir / "g.png") +
                        " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
}

// An export killed outright (SIGKILL here; SIGXFSZ or a crash alike) leaves its temporary folder;
// the next export into the same folder removes it, and never a folder whose writer still runs.
TEST(HostileBundleCli, TheNextExportRemovesWhatAKilledExportLeft) {
    TempDir dir;
    // Twenty seconds of video keep the export busy long enough to be killed in the middle.
    Recording rec = makeBundle(dir / "rec", 640, 400, 20.0);
    ffmpeg("-f lavfi -i testsrc2=size=640x400:rate=30 -t 20 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
           q(rec.videoURL()));
    fs::path out = dir / "out";
    fs::create_directories(out);
    auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().filename().string().rfind(".zentrope-export-", 0) == 0) names.push_back(e.path().filename());
        return names;
    };
    auto pidFile = dir / "pid";
    // The shell starts the export in the background and writes its process id to a file, so the
    // test can go on while it runs.
    runCommand(cli() + " export " + q(rec.folder) + " --output " + q(out / "a.mp4") + " >/dev/null 2>&1 & echo $! > " +
               q(pidFile));
    pid_t pid = std::stoi(readText(pidFile));
    // Waits up to 30 s (600 × 50 ms) for the temporary folder to appear, the sign that the export
    // has begun writing.
    for (int i = 0; i < 600 && leftovers().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(leftovers().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
    // Signal 0 delivers nothing and only asks whether the process still exists. The test waits up
    // to 5 s for it to go, so that the next check sees what a dead writer leaves.
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(leftovers().size(), 1u) << "the killed export's folder stays until the next export";

    // A folder whose writer is alive (its lock held by this process) is left alone.
    fs::path busy;
    // The second export runs inside the body, while this process still holds the lock on its own
    // temporary folder. The trim to half a second keeps that export short.
    Status s = Exporter::replacing(out / "b.mp4", [&](const fs::path& temporary) -> Status {
        busy = temporary.parent_path();
        auto r = runCommand(cli() + " export " + q(rec.folder) + " --trim 0-0.5 --output " + q(out / "c.mp4") + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fs::exists(busy)) << "a running export's folder is not touched";
        writeText(temporary, "b");
        return {};
    });
    ASSERT_TRUE(s);
    // By now the killed export's folder and the two finished writers' folders must all be gone.
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fs::exists(out / "c.mp4"));
    EXPECT_EQ(readText(out / "b.mp4"), "b");
    // The killed export never reached the step that gives the file its final name.
    EXPECT_FALSE(fs::exists(out / "a.mp4"));
}

}  // namespace
