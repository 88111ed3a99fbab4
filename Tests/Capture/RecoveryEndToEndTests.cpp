// SPDX-License-Identifier: GPL-3.0-or-later
// `zentrope-cli record` killed outright (SIGKILL: an out-of-memory kill, a crash) on a real X server
// with real sound, then `zentrope-cli recover`: the bundle comes back whole, minus its last seconds,
// and loads, plans and exports like any other.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>

#include "Base/HostClock.h"
#include "Bundle/Recording.h"
#include "Capture/Recovery.h"
#include "CaptureSupport.h"
#include "Media/AudioReader.h"
#include "Slowdown.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
    return names;
}

std::vector<fs::path> bundlesIn(const fs::path& library) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(library / "Recordings", ec)) out.push_back(e.path());
    return out;
}

// Starts `zentrope-cli record` with computer sound and the microphone; returns once time 0 of the
// recording is known (its provisional meta is on disk), with `hostStart` set.
ChildProcess startRecording(const TempDir& library, fs::path& bundle, double& hostStart) {
    auto child = ChildProcess::spawn({builtProgram("zentrope-cli").string(), "record", "--fps", "30", "--system-audio",
                                      "--microphone", "default"},
                                     {{"TRAVO_LIBRARY", library.path().string()}}, library / "out.txt");
    for (int i = 0; i < 300; ++i) {
        auto found = bundlesIn(library.path());
        if (found.size() == 1) {
            auto meta = readText(found[0] / Recovery::kProvisionalMetaFile);
            if (auto decoded = decodeMeta(meta)) {
                bundle = found[0];
                hostStart = decoded->hostStart;
                break;
            }
        }
        sleepSeconds(0.05);
    }
    return child;
}

double soundSeconds(const fs::path& file) {
    auto reader = AudioReader::open(file);
    return reader ? (*reader)->durationSeconds() : 0;
}

}  // namespace

TEST(RecoverCommand, KilledRecordingsComeBackWhole) {
    auto desktop = TestDesktop::start({800, 600, true});
    ASSERT_TRUE(desktop);
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    const std::string cli = builtProgram("zentrope-cli").string();

    struct Case {
        const char* name;
        double killAt;                      // recording seconds
        std::optional<double> clickBefore;  // a right click this long before the kill
        bool export_;
    };
    // A crash costs at most the last second: a click a second before the kill is kept.
    const std::vector<Case> cases = {
        {"mid-fragment", 3.0, std::nullopt, false},
        {"right after a click", 5.2, 0.1, true},
        {"a second after a click", 4.3, 1.1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir library;
        fs::path bundle;
        double hostStart = 0;
        ChildProcess tone = sound->playTone(440, 10, 0.3);
        ChildProcess child = startRecording(library, bundle, hostStart);
        ASSERT_FALSE(bundle.empty()) << readText(library / "out.txt");

        // Early input: a click and a shortcut well before the kill.
        while (hostNow() - hostStart < 1.2) sleepSeconds(0.02);
        double before = hostNow();
        desktop->run("xdotool mousemove 200 150 click 1 key ctrl+shift+z");
        double after = hostNow();
        double lateClickAt = 0;
        if (c.clickBefore) {
            while (hostNow() - hostStart < c.killAt - *c.clickBefore) sleepSeconds(0.02);
            desktop->run("xdotool mousemove 400 300 click 3");
            lateClickAt = hostNow() - hostStart;
        }
        while (hostNow() - hostStart < c.killAt) sleepSeconds(0.02);
        const double killedAt = hostNow() - hostStart;
        child.signal(SIGKILL);
        child.wait(10);
        ASSERT_FALSE(fs::exists(bundle / "meta.json"));
        EXPECT_TRUE(Recovery::isInterrupted(bundle));

        auto assessed = Recovery::assess(bundle);
        ASSERT_TRUE(assessed) << assessed.error().message;
        // Before recovery, the check and the library listing say what can be had.
        auto check = runCommand("'" + cli + "' check '" + bundle.string() + "'");
        EXPECT_EQ(check.status, 1) << check.out;
        EXPECT_NE(check.out.find("  warning  Recoverable: "), std::string::npos) << check.out;
        EXPECT_NE(check.out.find("zentrope-cli recover"), std::string::npos) << check.out;
        auto listed = runCommand("TRAVO_LIBRARY='" + library.path().string() + "' '" + cli + "' list");
        EXPECT_NE(listed.out.find("\trecoverable\t" + bundle.string()), std::string::npos) << listed.out;
        auto run = runCommand("'" + cli + "' recover '" + bundle.string() + "' 2>&1");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("Recovered "), std::string::npos) << run.out;

        auto recording = Recording::load(bundle);
        ASSERT_TRUE(recording) << recording.error().message;
        const auto& meta = recording->meta;
        EXPECT_EQ(meta.duration, assessed->durationSeconds);
        EXPECT_GT(meta.duration, 0);
        EXPECT_LE(meta.duration, killedAt);
        EXPECT_LE(killedAt - meta.duration, 1.0 * kSlowdown) << "killed at " << killedAt;
        EXPECT_TRUE(meta.hasSystemAudio);
        EXPECT_TRUE(meta.hasMicrophone);
        EXPECT_GT(soundSeconds(bundle / "system.caf"), killedAt - 2);
        EXPECT_GT(soundSeconds(bundle / "mic.caf"), killedAt - 2);
        EXPECT_TRUE(meta.tracksKeys);
        EXPECT_EQ(meta.hostStart, hostStart);

        // Every click and key up to the recovered end is there, at its time.
        const auto& events = recording->events;
        ASSERT_GE(events.clicks.size(), 2u);
        EXPECT_GE(events.clicks[0].t, before - hostStart - 0.05);
        EXPECT_LE(events.clicks[0].t, after - hostStart + 0.05);
        EXPECT_EQ(events.clicks[0].x, 200);
        auto shortcut = std::find_if(events.keys.begin(), events.keys.end(),
                                     [](const EventLog::Key& k) { return k.shortcut == "⌃⇧Z"; });
        ASSERT_NE(shortcut, events.keys.end());
        EXPECT_LE(shortcut->t, after - hostStart + 0.05);
        for (const auto& click : events.clicks) EXPECT_LE(click.t, meta.duration);
        for (double t : events.screenChanges) EXPECT_LE(t, meta.duration);
        if (c.clickBefore && killedAt - lateClickAt >= 1.0) {
            EXPECT_TRUE(std::any_of(events.clicks.begin(), events.clicks.end(),
                                    [](const EventLog::Click& k) { return k.x == 400 && k.y == 300; }))
                << "a click " << killedAt - lateClickAt << " s before the kill";
        }
        EXPECT_FALSE(events.cursorImages.empty());
        EXPECT_GT(events.moveCount(), 0u);

        // The provisional files are gone; the bundle holds what a saved one holds.
        auto names = namesIn(bundle);
        for (const char* gone : {"meta.provisional.json", "events.journal", "system.caf.packets", "mic.caf.packets"})
            EXPECT_EQ(names.count(gone), 0u) << gone;

        // Recovering again changes nothing.
        const std::string metaText = readText(bundle / "meta.json");
        EXPECT_EQ(runCommand("'" + cli + "' recover '" + bundle.string() + "' >/dev/null 2>&1").status, 0);
        EXPECT_EQ(readText(bundle / "meta.json"), metaText);

        EXPECT_EQ(runCommand("'" + cli + "' plan '" + bundle.string() + "' >/dev/null").status, 0);
        if (c.export_) {
            auto exported = runCommand("'" + cli + "' export '" + bundle.string() + "' --output '" +
                                       (library / "out.mp4").string() + "' 2>&1");
            EXPECT_EQ(exported.status, 0) << exported.out;
            EXPECT_NEAR(std::stod("0" + probe(library / "out.mp4", "v:0", "duration")), meta.duration, 0.1);
        }
        tone.stop();
    }
}

// Killed a second in, the recording keeps its sound as it keeps its picture: the sound server's
// first sound of a new stream comes late (a second or two with PulseAudio's output monitor), and
// time 0 waits for it, so the sound files hold what was heard from the start.
TEST(RecoverCommand, KilledWithinItsFirstSecondItKeepsItsSound) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    ChildProcess tone = sound->playTone(440, 20, 0.3);
    TempDir library;
    fs::path bundle;
    double hostStart = 0;
    ChildProcess child = startRecording(library, bundle, hostStart);
    ASSERT_FALSE(bundle.empty()) << readText(library / "out.txt");
    while (hostNow() - hostStart < 1.0) sleepSeconds(0.01);
    child.signal(SIGKILL);
    child.wait(10);

    auto run = runCommand("'" + builtProgram("zentrope-cli").string() + "' recover '" + bundle.string() + "' 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    auto recording = Recording::load(bundle);
    ASSERT_TRUE(recording) << recording.error().message;
    EXPECT_TRUE(recording->meta.hasSystemAudio) << run.out;
    EXPECT_TRUE(recording->meta.hasMicrophone) << run.out;
    EXPECT_GT(soundSeconds(bundle / "system.caf"), 0);
    EXPECT_GT(soundSeconds(bundle / "mic.caf"), 0);
}

// Killed before the first fragment of screen.mov completed: there is nothing to recover, which is
// one clear line, and the folder is left exactly as it was.
TEST(RecoverCommand, NothingRecoverableIsAClearErrorAndTouchesNothing) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    TempDir library;
    fs::path bundle;
    double hostStart = 0;
    ChildProcess child = startRecording(library, bundle, hostStart);
    ASSERT_FALSE(bundle.empty());
    child.signal(SIGKILL);
    child.wait(10);
    // Fragments are short: on a slow machine the first may have made it to disk all the same. What
    // a kill before it leaves is the file up to there.
    {
        const std::string movie = readText(bundle / "screen.mov");
        const size_t moof = movie.find("moof");
        if (moof != std::string::npos) fs::resize_file(bundle / "screen.mov", moof - 4);
    }

    auto before = namesIn(bundle);
    auto run = runCommand("'" + builtProgram("zentrope-cli").string() + "' recover '" + bundle.string() + "' 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("nothing to recover"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_EQ(namesIn(bundle), before);
    EXPECT_FALSE(fs::exists(bundle / "meta.json"));
}

// A recording that stops normally leaves none of the files kept for recovery.
TEST(RecoverCommand, ASavedRecordingKeepsNoJournal) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    ChildProcess tone = sound->playTone(440, 10, 0.3);
    TempDir library;
    fs::path bundle;
    double hostStart = 0;
    ChildProcess child = startRecording(library, bundle, hostStart);
    ASSERT_FALSE(bundle.empty());
    while (hostNow() - hostStart < 1.5) sleepSeconds(0.02);
    // While it records, the folder is not for recovery, from this or any other process.
    const std::string cli = builtProgram("zentrope-cli").string();
    auto busy = runCommand("'" + cli + "' recover '" + bundle.string() + "' 2>&1");
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.out.find("is being recorded right now"), std::string::npos) << busy.out;
    EXPECT_FALSE(Recovery::isInterrupted(bundle));
    EXPECT_FALSE(fs::exists(bundle / "meta.json"));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(20), 0);
    // Sound files, or the .log that says why a track stayed empty, beside the usual three.
    const std::set<std::string> saved{"cursors", "events.json", "meta.json",  "mic.caf",
                                      "mic.log", "screen.mov",  "system.caf", "system.log"};
    auto names = namesIn(bundle);
    for (const auto& name : names) EXPECT_EQ(saved.count(name), 1u) << name;
    for (const char* name : {"meta.json", "events.json", "screen.mov"}) EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_FALSE(Recovery::isInterrupted(bundle));
}
