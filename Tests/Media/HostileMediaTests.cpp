// SPDX-License-Identifier: GPL-3.0-or-later
// Movie and sound files of a bundle that are not what the recorder writes: links to other files,
// playlists naming other files, pipes. Only the bundle's own regular files in our formats are
// decoded; nothing blocks, and nothing outside the bundle is read.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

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

// Writes one second of H.264 test pattern at 30 frames a second; `size` goes to ffmpeg as width x
// height.
void makeMovie(const fs::path& file, const char* size = "320x200") {
    ffmpeg(std::string("-f lavfi -i testsrc2=size=") + size +
           ":rate=30 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + q(file));
}

}  // namespace

TEST(HostileMedia, OnlyRegularMovieAndSoundFilesOfOursAreOpened) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // These are sound files of the right formats, opened directly at the end of the test. A
    // refusal below is therefore about how the bundle leads to them, not about their contents.
    makeMovie(outside / "secret.mov", "96x64");
    writeTone(outside / "secret.caf", 1);
    // An HLS playlist and a concat list, each naming a movie of the user's by its path.
    ffmpeg(
        "-f lavfi -i testsrc2=size=96x64:rate=30 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f hls "
        "-hls_segment_filename " +
        q(outside / "seg%d.ts") + " " + q(outside / "list.m3u8"));
    std::string playlist = readText(outside / "list.m3u8");
    // Puts the full folder path before each segment name, so the playlist still works when planted
    // in another folder. The step of size + 4 passes the inserted path, its slash and the three
    // letters "seg"; a shorter step would find the same name again. With a path of 10 characters,
    // a match at 50 moves to 61 and the search goes on from 64.
    for (size_t at = 0; (at = playlist.find("seg", at)) != std::string::npos; at += outside.string().size() + 4)
        playlist.insert(at, outside.string() + "/");

    // `plant` creates `file` inside an otherwise empty bundle folder.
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
             // The link's target is relative and lies in the same bundle, yet it is refused too:
             // being a link is enough, wherever it leads.
             makeMovie(p.parent_path() / "other.mov");
             fs::create_symlink("other.mov", p);
         }},
        {"screen.mov is an HLS playlist", "screen.mov", [&](const fs::path& p) { writeText(p, playlist); }},
        {"screen.mov is a concat list", "screen.mov",
         [&](const fs::path& p) {
             // A concat list is plain text that names other files to play. A reader that went by
             // content instead of by the expected format would follow it to the movie outside.
             writeText(p, "ffconcat version 1.0\nfile '" + (outside / "secret.mov").string() + "'\n");
         }},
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
        // The extension decides which reader is tried. Both run inside the test process with no
        // time limit, so opening a pipe has to fail at once and not wait for a writer.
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
    // `pipe` is the file to be replaced by a FIFO. In `commands`, "{}" stands for the bundle and
    // "{out}" for the start of an output path. Where recover is run it comes last, because it
    // changes the unsaved folder that check and list are meant to see.
    struct Case {
        const char* name;
        const char* pipe;
        bool saved;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"saved, screen.mov",
         "screen.mov",
         true,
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
        // The counter is the last digit of the name, giving each case its own folder from
        // "2025-01-01 10.00.00" on. The folders stay, so `list` also meets the pipes of earlier
        // cases.
        const fs::path bundle = library / "Recordings" / ("2025-01-01 10.00.0" + std::to_string(index++));
        Recording rec = makeBundle(bundle, 320, 200, 1.0, true);
        makeMovie(rec.videoURL());
        makeMovie(rec.cameraURL(), "96x64");
        rec.meta.hasSystemAudio = true;
        rec.meta.systemAudioOn = true;
        ASSERT_TRUE(rec.save());
        writeTone(bundle / "system.caf", 1);
        // An unsaved recording is imitated by giving meta.json its provisional name and taking
        // events.json away.
        if (!c.saved) {
            fs::rename(bundle / "meta.json", bundle / Recovery::kProvisionalMetaFile);
            fs::remove(bundle / "events.json");
        }
        // Removing a file that isn't there is no error, so this also serves for names the bundle
        // may not have yet.
        fs::remove(bundle / c.pipe);
        ASSERT_EQ(::mkfifo((bundle / c.pipe).c_str(), 0600), 0);
        // A copy, since the placeholders are filled in on it; `list` has none and passes through
        // unchanged.
        for (std::string args : c.commands) {
            if (auto at = args.find("{}"); at != std::string::npos) args.replace(at, 2, q(bundle));
            if (auto at = args.find("{out}"); at != std::string::npos) args.replace(at, 5, (dir / "out").string());
            auto r = runCommand("TRAVO_LIBRARY=" + q(library) + " timeout 60 " + cli() + " " + args + " 2>&1");
            // timeout ends a command after 60 s and returns 124 for it, so this status means the
            // command was blocked.
            EXPECT_NE(r.status, 124) << args << " blocked\n" << r.out;
            // Both success and a plain failure are accepted, as some commands can do without the
            // piped file. A usage error or a crash gives a higher status.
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
    // The expected texts are whole lines with their indent and line end, so a change in wording or
    // layout shows up here.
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
        // The bundle states 12 s while makeMovie writes only one. The "12.0s of video" in the
        // warning is thus the recorded length and not the movie's own.
        Recording rec = makeBundle(dir / c.name, 320, 200, 12.0);
        rec.meta.systemAudioOn = true;
        rec.meta.hasSystemAudio = true;
        ASSERT_TRUE(rec.save());
        makeMovie(rec.videoURL());
        c.make(rec.folder / "system.caf");
        auto r = runCommand("timeout 60 " + cli() + " check " + q(rec.folder) + " 2>&1");
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        // The line saying all is well must be there for the whole file and for no other case: the
        // left side is true when it is absent, the right side when another line was expected.
        EXPECT_EQ(r.out.find("ok       Recorded the computer sound") == std::string::npos, c.expected != cases[0].expected)
            << r.out;
    }
}

// A screen.mov that export could not play is a problem for check, saying why, and `list` shows the
// recording as damaged, not saved: check opens the movie the way export does.
TEST(HostileMedia, CheckAndListSayAMovieThatCantBePlayed) {
    TempDir dir;
    const fs::path library = dir / "lib";
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    makeMovie(outside / "whole.mov");
    ffmpeg(
        "-f lavfi -i testsrc2=size=96x64:rate=30 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f hls "
        "-hls_segment_filename " +
        q(outside / "seg%d.ts") + " " + q(outside / "list.m3u8"));
    // Read once, so that the damaged variants below can be cut from the same bytes.
    const std::string whole = readText(outside / "whole.mov");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool playable;
    };
    const Case cases[] = {
        {"whole", [&](const fs::path& f) { fs::copy_file(outside / "whole.mov", f); }, true},
        {"zero-length", [](const fs::path& f) { writeText(f, ""); }, false},
        {"cut in half", [&](const fs::path& f) { writeText(f, whole.substr(0, whole.size() / 2)); }, false},
        {"garbage", [](const fs::path& f) { writeText(f, std::string(20000, 'g')); }, false},
        {"its frames overwritten",
         [&](const fs::path& f) {
             // Overwrites up to 20,000 bytes after the "mdat" name and stops early if the file
             // ends. The file keeps its length and still begins like a movie, so the damage shows
             // only when frames are decoded.
             std::string damaged = whole;
             const size_t mdat = damaged.find("mdat");
             for (size_t i = mdat + 4; i < damaged.size() && i < mdat + 20000; ++i) damaged[i] = char(0xff);
             writeText(f, damaged);
         },
         false},
        {"a pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        {"a link to a movie", [&](const fs::path& f) { fs::create_symlink(outside / "whole.mov", f); }, false},
        {"a folder", [](const fs::path& f) { fs::create_directories(f); }, false},
        {"a playlist", [&](const fs::path& f) { fs::copy_file(outside / "list.m3u8", f); }, false},
        {"sound only", [](const fs::path& f) { ffmpeg("-f lavfi -i sine=f=440:d=1 -c:a aac -f mov " + q(f)); }, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting from 10 keeps the last part of the name at two digits: ten cases give 10.00.10
        // to 10.00.19.
        const fs::path bundle = library / "Recordings" / ("2025-01-01 10.00." + std::to_string(10 + index++));
        Recording rec = makeBundle(bundle, 320, 200, 1.0);
        c.make(rec.videoURL());
        auto checked = runCommand("timeout 60 " + cli() + " check " + q(bundle) + " 2>&1");
        // The exit status is checked only for the damaged movies; for the whole one the test looks
        // just at the absence of the PROBLEM line.
        if (!c.playable) {
            EXPECT_EQ(checked.status, 1) << checked.out;
        }
        // Holds in both directions: the line has to appear for an unplayable movie and must not
        // appear for the playable one.
        EXPECT_EQ(checked.out.find("  PROBLEM  screen.mov can't be played: ") != std::string::npos, !c.playable)
            << checked.out;
    }
    // One `list` covers all the bundles, which is why it runs after the loop that makes them.
    auto listed = runCommand("TRAVO_LIBRARY=" + q(library) + " timeout 60 " + cli() + " list 2>&1");
    ASSERT_EQ(listed.status, 0) << listed.out;
    // Starting again from 0 gives each case the folder name it had in the first loop.
    index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bundle = library / "Recordings" / ("2025-01-01 10.00." + std::to_string(10 + index++));
        // The tab before the state and the line end after the path tie the state to this very
        // bundle.
        EXPECT_NE(listed.out.find(std::string(c.playable ? "\tsaved\t" : "\tdamaged\t") + bundle.string() + "\n"),
                  std::string::npos)
            << listed.out;
    }
}

// A small bundle whose movie promises far more work than it holds: two frames a week apart (the
// export would render and write 36 million frames of them), or frames of 16384 × 16000 pixels
// (a gigabyte each once decoded). export says what is wrong at once and writes nothing; check
// says the same.
TEST(HostileMedia, AMovieThatWouldCostHoursOrGigabytesIsRefusedBeforeWriting) {
    TempDir dir;
    auto bigFrames = [](const fs::path& f) {
        // A one-frame Motion-JPEG movie whose headers (the JPEG's and the sample description's)
        // say 16384 × 16000: the size is all a reader learns before decoding.
        ffmpeg("-f lavfi -i color=c=gray:size=64x64:d=1:r=1 -frames:v 1 -c:v mjpeg -f mov " + q(f));
        std::string bytes = readText(f);
        // Writes a 16-bit number with its high byte first, the order both JPEG and MOV use: 16000
        // is 0x3E80 and becomes 3E 80. The file's length doesn't change, so all other offsets stay
        // valid.
        auto put16 = [&](size_t at, int v) {
            bytes[at] = char(v >> 8);
            bytes[at + 1] = char(v & 0xff);
        };
        // FF C0 marks the JPEG frame header. Two bytes of marker, two of length and one of sample
        // precision come before the height at + 5 and the width at + 7.
        const size_t sof = bytes.find("\xff\xc0");
        ASSERT_NE(sof, std::string::npos);
        put16(sof + 5, 16000);
        put16(sof + 7, 16384);
        // In the sample description the type name is followed by 24 bytes of other fields, so the
        // width is at + 28 and the height at + 30. The order is the reverse of the JPEG header's,
        // and both places must agree on the size.
        const size_t entry = bytes.find("jpeg");
        ASSERT_NE(entry, std::string::npos);
        put16(entry + 28, 16384);
        put16(entry + 30, 16000);
        writeText(f, bytes);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        double duration;  // meta.json's
        std::string reason;
    };
    const Case cases[] = {
        {"two frames 600000 s apart",
         [](const fs::path& f) {
             // setpts puts frame 0 at 0 s and frame 1 at 600,000 s, and passthrough stops ffmpeg
             // from filling the gap with copies. At a timescale of 1000 the second time is
             // 600,000,000, which fits in 32 bits. The stated duration of 604,800 s, seven days,
             // reaches past both frames.
             ffmpeg(
                 "-f lavfi -i testsrc2=size=320x200:rate=1 -frames:v 2 -vf setpts=N*600000/TB -fps_mode passthrough "
                 "-video_track_timescale 1000 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mov " +
                 q(f));
         },
         604800, "600000.0 s pass without a frame"},
        {"16384 x 16000 frames", bigFrames, 1, "its frames of 16384 × 16000 pixels take 1049 MB each"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec = makeBundle(dir / c.name, 320, 200, c.duration);
        c.make(rec.videoURL());
        const fs::path out = dir / (std::string(c.name) + ".mp4");
        // The limit of 60 s is part of the test: an export that started on the work would be
        // stopped with 124 and not end with 1.
        auto exported = runCommand("timeout 60 " + cli() + " export " + q(rec.folder) + " --output " + q(out) + " 2>&1");
        EXPECT_EQ(exported.status, 1) << exported.out;
        EXPECT_NE(exported.out.find(c.reason), std::string::npos) << exported.out;
        EXPECT_FALSE(fs::exists(out));
        // Temporary folders have names that begin with a dot, so no such name may remain beside
        // the output.
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << "left behind: " << e.path();
        auto checked = runCommand("timeout 60 " + cli() + " check " + q(rec.folder) + " 2>&1");
        EXPECT_NE(checked.out.find("  PROBLEM  screen.mov can't be played: "), std::string::npos) << checked.out;
        EXPECT_NE(checked.out.find(c.reason), std::string::npos) << checked.out;
    }
}

// still, thumbnail and export write only to a new name or over a regular file: a device node, a
// socket, a pipe, a folder or a link given as the output is left as it is (writing would have
// replaced it: as root, `--output /dev/null` would replace /dev/null). An empty --output is a
// usage error, not a hidden file in the current folder.
TEST(HostileMedia, OutputsReplaceOnlyRegularFiles) {
    TempDir dir;
    Recording rec = makeBundle(dir / "rec", 320, 200, 1.0);
    makeMovie(rec.videoURL());
    writeText(dir / "elsewhere.txt", "the user's own file");
    // `make` puts something other than a regular file at the output path, and `type` is what must
    // still be there afterwards.
    struct Target {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: can't be made here (skipped)
        fs::file_type type;
    };
    const Target targets[] = {
        {"a device node", [](const fs::path& f) { return ::mknod(f.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         fs::file_type::character},
        {"a socket",
         [](const fs::path& f) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", f.c_str());
             // Binding creates the socket's entry in the file system, and it stays after the
             // descriptor is closed.
             bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return ok;
         },
         fs::file_type::socket},
        {"a pipe", [](const fs::path& f) { return ::mkfifo(f.c_str(), 0600) == 0; }, fs::file_type::fifo},
        {"a folder", [](const fs::path& f) { return fs::create_directory(f); }, fs::file_type::directory},
        {"a link",
         [&](const fs::path& f) {
             // The link leads to an ordinary file that could be written. It has to be refused for
             // being a link, and the file's text is compared once all commands have run.
             fs::create_symlink(dir / "elsewhere.txt", f);
             return true;
         },
         fs::file_type::symlink},
    };
    const std::pair<const char*, const char*> commands[] = {
        {"still {} --at 0.5 --output {out}", "png"},
        {"thumbnail {} --output {out}", "jpg"},
        {"export {} --output {out}", "mp4"},
    };
    int index = 0;
    for (const auto& [command, extension] : commands) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(command) + ", " + t.name);
            // The counter gives every pair of command and target a fresh name, so nothing made for
            // one is in the way of the next.
            const fs::path out = dir / ("out" + std::to_string(index++) + "." + extension);
            if (!t.make(out)) {
                std::printf("(%s: can't be made here, skipped)\n", t.name);
                continue;
            }
            std::string args = command;
            args.replace(args.find("{}"), 2, q(rec.folder));
            args.replace(args.find("{out}"), 5, q(out));
            auto r = runCommand("timeout 60 " + cli() + " " + args + " 2>&1");
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("won't write over "), std::string::npos) << r.out;
            // symlink_status looks at the entry itself. Following the link would report a regular
            // file and hide whether the link had been replaced.
            EXPECT_EQ(fs::symlink_status(out).type(), t.type);
        }
    }
    EXPECT_EQ(readText(dir / "elsewhere.txt"), "the user's own file");

    // An empty name: a usage error, and nothing written where the command ran.
    const fs::path cwd = dir / "cwd";
    fs::create_directories(cwd);
    // The shell turns '' into an argument that is present but empty, which is different from
    // leaving the value out.
    for (const char* command : {"still {} --at 0.5 --output ''", "thumbnail {} --output ''", "export {} --output ''"}) {
        SCOPED_TRACE(command);
        std::string args = command;
        args.replace(args.find("{}"), 2, q(rec.folder));
        auto r = runCommand("cd " + q(cwd) + " && timeout 60 " + cli() + " " + args + " 2>&1");
        // Status 2 marks a usage error, as opposed to the 1 given above for an output that can't
        // be replaced.
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("--output takes a file name"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(cwd));
    }
}
