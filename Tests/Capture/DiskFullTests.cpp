// SPDX-License-Identifier: GPL-3.0-or-later
// A recording whose disk fills up: `zentrope-cli record` of a busy X server (Xvfb) with real sound
// (PulseAudio) into a library on a small tmpfs. The recording ends by itself with one line, and
// what reached the disk before it filled is a whole bundle that loads, plays and checks clean.

#include <gtest/gtest.h>

#include <sstream>

#include "Bundle/Recording.h"
#include "Capture/EventJournal.h"
#include "Capture/Recovery.h"
#include "CaptureSupport.h"
#include "Media/AudioReader.h"
#include "Media/VideoDecoder.h"
#include "SmallDisk.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(DiskFull, TheRecordingEndsItselfAndKeepsWhatReachedTheDisk) {
    SmallDisk disk(20);
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a small tmpfs here (" << disk.why() << "): needs root";
    auto desktop = TestDesktop::start({1280, 720, true});
    ASSERT_TRUE(desktop);
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    // A busy screen: a terminal over the whole display scrolling hex dumps without pause.
    ChildProcess busy = desktop->launch({"xterm", "-T", "busy", "-geometry", "200x60+0+0", "-e", "sh", "-c",
                                         "od -x /dev/urandom"});
    ASSERT_NE(desktop->waitForWindow("busy"), 0u);
    ChildProcess tone = sound->playTone(440, 90, 0.3);

    TempDir logs;  // off the full disk
    const fs::path library = disk.path() / "library";
    ChildProcess child = ChildProcess::spawn({builtProgram("zentrope-cli").string(), "record", "--system-audio",
                                              "--microphone", "default", "--duration", "90"},
                                             {{"TRAVO_LIBRARY", library.string()}}, logs / "out.txt");
    // Long before the duration is up, the disk is full and the recording over.
    const int status = child.wait(80);
    ASSERT_EQ(status, 1) << readText(logs / "out.txt");
    const std::string out = readText(logs / "out.txt");
    const auto lines = linesOf(out);

    // One line says what happened, and nothing repeats for every write that could not be made.
    size_t diskFull = 0;
    for (const auto& line : lines) {
        if (line.rfind("zentrope-cli: The disk is full: ", 0) == 0) ++diskFull;
        EXPECT_EQ(line.find("audio write failed"), std::string::npos) << line;
    }
    EXPECT_EQ(diskFull, 1u) << out;
    EXPECT_NE(out.find("The recording up to that moment was saved."), std::string::npos) << out;
    EXPECT_LE(lines.size(), 5u) << out;

    // The bundle is the last line on standard output (the log holds both streams).
    std::vector<fs::path> bundles;
    for (const auto& e : fs::directory_iterator(library / "Recordings")) bundles.push_back(e.path());
    ASSERT_EQ(bundles.size(), 1u);
    const fs::path bundle = bundles[0];
    EXPECT_EQ(lines.back(), bundle.string());

    auto recording = Recording::load(bundle);
    ASSERT_TRUE(recording) << recording.error().message;
    const RecordingMeta& meta = recording->meta;
    EXPECT_GT(meta.duration, 1.0);
    auto video = VideoDecoder::open(bundle / "screen.mov");
    ASSERT_TRUE(video) << video.error().message;
    EXPECT_NEAR((*video)->info().durationSeconds, meta.duration, 0.05);
    EXPECT_TRUE(meta.hasSystemAudio);
    EXPECT_TRUE(meta.hasMicrophone);
    for (const char* name : {"system.caf", "mic.caf"}) {
        SCOPED_TRACE(name);
        auto reader = AudioReader::open(bundle / name);
        ASSERT_TRUE(reader) << reader.error().message;
        // Sound went on a moment after the picture's last whole fragment; it never falls short
        // of it by more than the fragment it was writing.
        EXPECT_GT((*reader)->durationSeconds(), meta.duration - 1.0);
    }
    for (const auto& event : recording->events.clicks) EXPECT_LE(event.t, meta.duration);
    for (double t : recording->events.screenChanges) EXPECT_LE(t, meta.duration);
    // Nothing of the running recording is left, so the bundle is saved, not something to recover.
    for (const char* gone : {Recovery::kProvisionalMetaFile, Recovery::kSpaceReserveFile, EventJournal::kFileName,
                             "system.caf.packets", "mic.caf.packets"})
        EXPECT_FALSE(fs::exists(bundle / gone)) << gone;

    const std::string cli = builtProgram("zentrope-cli").string();
    auto check = runCommand("'" + cli + "' check '" + bundle.string() + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("Recorded the computer sound."), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Recorded the microphone."), std::string::npos) << check.out;
    auto listed = runCommand("TRAVO_LIBRARY='" + library.string() + "' '" + cli + "' list");
    EXPECT_NE(listed.out.find("\tsaved\t" + bundle.string()), std::string::npos) << listed.out;
    // It exports like any other recording, to its last frame: no torn fragment stops the reader.
    const fs::path exported = logs / "out.mp4";
    auto run = runCommand("'" + cli + "' export '" + bundle.string() + "' --output '" + exported.string() + "' 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NEAR(std::stod("0" + probe(exported, "v:0", "duration")), meta.duration, 0.1);
}
