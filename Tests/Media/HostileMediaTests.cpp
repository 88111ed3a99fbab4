// SPDX-License-Identifier: GPL-3.0-or-later
// Movie and sound files of a bundle that are not what the recorder writes: links to other files,
// playlists naming other files, pipes. Only the bundle's own regular files in our formats are
// decoded; nothing blocks, and nothing outside the bundle is read.

#include <sys/stat.h>

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "Capture/Recovery.h"
#include "Media/AudioReader.h"
#include "Media/VideoDecoder.h"
#include "MediaFixtures.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {


void makeMovie(const fs::path& file, const char* size = "320x200") {
    ffmpeg(std::string("-f lavfi -i testsrc2=size=") + size +
           ":rate=30 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + q(file));
}

}  // namespace

TEST(HostileMedia, OnlyRegularMovieAndSoundFilesOfOursAreOpened) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    makeMovie(outside / "secret.mov", "96x64");
    writeTone(outside / "secret.caf", 1);
    // An HLS playlist and a concat list, each naming a movie of the user's by its path.
    ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=30 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f hls "
           "-hls_segment_filename " + q(outside / "seg%d.ts") + " " + q(outside / "list.m3u8"));
    std::string playlist = readText(outside / "list.m3u8");
    for (size_t at = 0; (at = playlist.find("seg", at)) != std::string::npos; at += outside.string().size() + 4)
        playlist.insert(at, outside.string() + "/");

    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"screen.mov links to a movie outside", "screen.mov",
         [&](const fs::path& p) { fs::create_symlink(outside / "secret.mov", p); }},
        {"screen.mov links to a movie inside", "screen.mov",
         [&](const fs::path& p) {
             makeMovie(p.parent_path() / "other.mov");
             fs::create_symlink("other.mov", p);
         }},
        {"screen.mov is an HLS playlist", "screen.mov", [&](const fs::path& p) { writeText(p, playlist); }},
        {"screen.mov is a concat list", "screen.mov",
         [&](const fs::path& p) { writeText(p, "ffconcat version 1.0\nfile '" + (outside / "secret.mov").string() + "'\n"); }},
        {"screen.mov is a pipe", "screen.mov", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"screen.mov is a device", "screen.mov", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"camera.mov is a pipe", "camera.mov", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"system.caf links to a sound outside", "system.caf",
         [&](const fs::path& p) { fs::create_symlink(outside / "secret.caf", p); }},
        {"system.caf is a pipe", "system.caf", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"system.caf is an HLS playlist", "system.caf", [&](const fs::path& p) { writeText(p, playlist); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bundle = dir / c.name;
        fs::create_directories(bundle);
        const fs::path file = bundle / c.file;
        c.plant(file);
        if (fs::path(c.file).extension() == ".caf") {
            EXPECT_FALSE(AudioReader::open(file));
        } else {
            EXPECT_FALSE(VideoDecoder::open(file));
        }
    }
    // The real files themselves open.
    EXPECT_TRUE(VideoDecoder::open(outside / "secret.mov"));
    EXPECT_TRUE(AudioReader::open(outside / "secret.caf"));
}

// Every command that opens a bundle's media returns when a pipe stands in place of a file:
// saved bundles (still, export, thumbnail) and unsaved folders (check, list, recover).
TEST(HostileMedia, PipesInPlaceOfMediaNeverBlockTheCommandLine) {
    TempDir dir;
    const fs::path library = dir / "lib";
    struct Case {
        const char* name;
        const char* pipe;
        bool saved;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"saved, screen.mov", "screen.mov", true,
         {"still {} --at 0.5 --output {out}.png", "export {} --output {out}.mp4", "thumbnail {} --output {out}.jpg",
          "check {}"}},
        {"saved, camera.mov", "camera.mov", true, {"still {} --at 0.5 --output {out}.png", "check {}"}},
        {"saved, system.caf", "system.caf", true, {"export {} --output {out}.mp4", "check {}"}},
        {"unsaved, screen.mov", "screen.mov", false, {"check {}", "list", "recover {}"}},
        {"unsaved, system.caf", "system.caf", false, {"check {}", "list", "recover {}"}},
        {"unsaved, system.caf.packets", "system.caf.packets", false, {"recover {}"}},
        {"unsaved, journal", "events.journal", false, {"check {}", "list", "recover {}"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bundle = library / "Recordings" / ("2025-01-01 10.00.0" + std::to_string(index++));
        Recording rec = makeBundle(bundle, 320, 200, 1.0, true);
        makeMovie(rec.videoURL());
        makeMovie(rec.cameraURL(), "96x64");
        rec.meta.hasSystemAudio = true;
        rec.meta.systemAudioOn = true;
        ASSERT_TRUE(rec.save());
        writeTone(bundle / "system.caf", 1);
        if (!c.saved) {
            fs::rename(bundle / "meta.json", bundle / Recovery::kProvisionalMetaFile);
            fs::remove(bundle / "events.json");
        }
        fs::remove(bundle / c.pipe);
        ASSERT_EQ(::mkfifo((bundle / c.pipe).c_str(), 0600), 0);
        for (std::string args : c.commands) {
            if (auto at = args.find("{}"); at != std::string::npos) args.replace(at, 2, q(bundle));
            if (auto at = args.find("{out}"); at != std::string::npos) args.replace(at, 5, (dir / "out").string());
            auto r = runCommand("TRAVO_LIBRARY=" + q(library) + " timeout 60 " + cli() + " " + args + " 2>&1");
            EXPECT_NE(r.status, 124) << args << " blocked\n" << r.out;
            EXPECT_LE(r.status, 1) << args << "\n" << r.out;
        }
        // (A recovered folder drops its journal, whatever stands in its place.)
        if (std::string(c.pipe) != "events.journal") {
            EXPECT_EQ(fs::status(bundle / c.pipe).type(), fs::file_type::fifo) << "the pipe is left as it was";
        }
    }
}

// check says what the sound file holds, not only what the recording meant to keep.
TEST(HostileMedia, CheckSaysWhetherTheSoundCanBePlayed) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string expected;
    };
    const std::string unplayable = "  PROBLEM  The computer sound was on, but system.caf can't be played.\n";
    const Case cases[] = {
        {"whole", [](const fs::path& f) { writeTone(f, 12); }, "  ok       Recorded the computer sound.\n"},
        {"empty", [](const fs::path& f) { writeText(f, ""); }, unplayable},
        {"garbage", [](const fs::path& f) { writeText(f, std::string(5000, 'g')); }, unplayable},
        {"pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, unplayable},
        {"missing", [](const fs::path&) {}, unplayable},
        {"3.7 s of 12 s", [](const fs::path& f) { writeTone(f, 3.7); },
         "  warning  Only 3.7s of the computer sound was saved, of 12.0s of video.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec = makeBundle(dir / c.name, 320, 200, 12.0);
        rec.meta.systemAudioOn = true;
        rec.meta.hasSystemAudio = true;
        ASSERT_TRUE(rec.save());
        writeText(rec.videoURL(), "");  // the check only asks that it exists
        c.make(rec.folder / "system.caf");
        auto r = runCommand("timeout 60 " + cli() + " check " + q(rec.folder) + " 2>&1");
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ok       Recorded the computer sound") == std::string::npos, c.expected != cases[0].expected)
            << r.out;
    }
}
