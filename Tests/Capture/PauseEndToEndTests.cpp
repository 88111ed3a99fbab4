// SPDX-License-Identifier: GPL-3.0-or-later
// Pausing on a real desktop: Xvfb with a window that keeps changing, a tone playing as the
// computer's sound through a real PulseAudio server, real input through X RECORD, the real
// writers; read back with ffprobe/ffmpeg and the engine's own decoder. And `zentrope-cli record`
// paused and resumed with SIGUSR1, killed during a pause and after one, then recovered.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "Base/HostClock.h"
#include "Capture/RecordingSession.h"
#include "Capture/Recovery.h"
#include "CaptureSupport.h"
#include "Media/VideoDecoder.h"
#include "Platform/Linux/DesktopInputSources.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Slowdown.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr int kPriming = 1024;

int middleLuma(const SourceFrame& f) {
    return f.planes[0][size_t(f.height / 2) * size_t(f.strides[0]) + size_t(f.width / 2)];
}

bool clickedAt(const EventLog& events, double x, double y) {
    return std::any_of(events.clicks.begin(), events.clicks.end(),
                       [&](const EventLog::Click& c) { return c.x == x && c.y == y; });
}

std::vector<fs::path> bundlesIn(const fs::path& library) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(library / "Recordings", ec)) out.push_back(e.path());
    return out;
}

}  // namespace

// Eight seconds with a pause of three: five seconds of picture, sound and events, the stretch
// between left out of each, and the recording going on with the screen as it was at the resume.
TEST(PauseEndToEnd, APausedStretchIsLeftOutOfEveryTrack) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    desktop->run("xsetroot -solid '#404040'");
    // A window that changes twenty times a second, away from the middle the test looks at.
    auto ticking = desktop->launch({"xterm", "-geometry", "30x4+0+0", "-title", "ticking", "-e", "sh", "-c",
                                    "while :; do date +%s.%N; sleep 0.05; done"});
    ASSERT_NE(desktop->waitForWindow("ticking"), 0u);
    ChildProcess tone = sound->playTone(440, 20, 0.4);
    TempDir dir;

    CaptureOptions options;
    options.target = CaptureTarget::mainDisplay();
    options.systemAudio = true;
    options.fps = 30;
    RecordingSession::Services services;
    services.screen = platform::makeX11ScreenSource();
    services.audio = platform::makePulseAudioSource();
    services.inputLogger = platform::inputRecorderFactory();
    auto session = RecordingSession::make(dir / "bundle", options, services);
    auto content = services.screen->capturableContent();
    ASSERT_TRUE(content);
    Status prepared = session->prepare(*content);
    ASSERT_TRUE(prepared) << prepared.error().message;
    sleepSeconds(0.5);
    session->begin();
    const double start = hostNow() - session->elapsed();  // time 0 of the recording
    auto waitUntil = [&](double seconds) {
        while (hostNow() - start < seconds) sleepSeconds(0.01);
    };

    // Host times around each step, for what a loaded machine makes of the schedule.
    waitUntil(1.0);
    const double firstClick = hostNow() - start;
    desktop->run("xdotool mousemove 100 100 click 1");
    const double firstClickDone = hostNow() - start;
    waitUntil(2.5);
    const double pauseAsked = hostNow() - start;
    auto pausedAt = session->pause();
    const double pauseDone = hostNow() - start;
    ASSERT_TRUE(pausedAt);
    EXPECT_TRUE(session->paused());
    EXPECT_FALSE(session->pause());
    EXPECT_GE(*pausedAt, pauseAsked - 1e-6);  // the same clock, read apart: equal at most
    EXPECT_LE(*pausedAt, pauseDone + 1e-6);
    waitUntil(3.3);
    const double standing = session->elapsed();
    desktop->run("xdotool mousemove 200 200 click 1");
    desktop->run("xsetroot -solid '#e0e0e0'");
    waitUntil(5.0);
    EXPECT_EQ(session->elapsed(), standing);  // the time stands still while paused
    EXPECT_NEAR(standing, *pausedAt, 1e-9);
    waitUntil(5.5);
    const double resumeAsked = hostNow() - start;
    auto resumedAt = session->resume();
    const double resumeDone = hostNow() - start;
    ASSERT_TRUE(resumedAt);
    EXPECT_EQ(*resumedAt, *pausedAt);
    waitUntil(6.5);
    const double lastClick = hostNow() - start;
    desktop->run("xdotool mousemove 300 300 click 1");
    const double lastClickDone = hostNow() - start;
    waitUntil(8.0);
    const double finishAsked = hostNow() - start;
    auto finished = session->finish();
    ASSERT_TRUE(finished) << finished.error().message;
    tone.stop();

    const Recording& recording = finished->recording;
    const RecordingMeta& meta = recording.meta;
    const double seam = *pausedAt;
    // About five seconds: eight less three paused, as the steps actually fell.
    const double pausedLeast = resumeAsked - pauseDone, pausedMost = resumeDone - pauseAsked;
    EXPECT_GE(meta.duration, finishAsked - pausedMost - 0.05);
    EXPECT_LE(meta.duration, finishAsked - pausedLeast + 0.2 * kSlowdown);
    EXPECT_NEAR(meta.duration, 5.0, 0.5 * kSlowdown);
    ASSERT_TRUE(meta.pauses);
    EXPECT_EQ(*meta.pauses, std::vector<double>{seam});
    auto loaded = Recording::load(recording.folder);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->meta, meta);

    // The picture: as long as the recording, no hole at the pause, and after it the screen as it
    // was at the resume (the background changed during the pause).
    const fs::path movie = recording.folder / "screen.mov";
    EXPECT_NEAR(std::stod("0" + probe(movie, "v:0", "duration")), meta.duration, 0.1 * kSlowdown);
    auto times = videoFrameTimes(movie);
    ASSERT_FALSE(times.empty());
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], 1.05 * kSlowdown) << times[i];
    auto decoder = VideoDecoder::open(movie);
    ASSERT_TRUE(decoder);
    for (auto [t, luma] : {std::pair{seam - 0.3, 71}, std::pair{seam + 0.001, 208}, std::pair{seam + 1.0, 208}}) {
        auto frame = (*decoder)->frameAt(t);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_NEAR(middleLuma(*frame), luma, 4) << "at " << t;
    }

    // The sound: as long as the picture, the tone on both sides of the pause.
    ASSERT_TRUE(meta.hasSystemAudio);
    auto samples = decodeAudio(recording.folder / "system.caf", 2);
    EXPECT_NEAR(double(samples[0].size() - kPriming) / 48000, meta.duration, 0.1 * kSlowdown);
    auto at = [&](double t) { return size_t(kPriming + t * 48000); };
    EXPECT_GT(rms(samples[0], at(seam - 0.6), at(seam - 0.1)), 0.1);
    EXPECT_GT(rms(samples[0], at(seam + 0.1), at(seam + 0.6)), 0.1);

    // The events: the clicks before and after, at their times on the recording's time line; the
    // one made while paused is not there, and the pointer is found where it went meanwhile.
    const EventLog& events = recording.events;
    EXPECT_TRUE(clickedAt(events, 100, 100));
    EXPECT_TRUE(clickedAt(events, 300, 300));
    EXPECT_FALSE(clickedAt(events, 200, 200));
    for (const auto& c : events.clicks) {
        if (c.x == 100) {
            EXPECT_GE(c.t, firstClick - 0.05);
            EXPECT_LE(c.t, firstClickDone + 0.05);
        }
        if (c.x == 300) {  // moved back by the pause
            EXPECT_GE(c.t, lastClick - pausedMost - 0.05);
            EXPECT_LE(c.t, lastClickDone - pausedLeast + 0.05);
        }
        EXPECT_LE(c.t, meta.duration);
    }
    bool foundAfterResume = false;
    for (size_t i = 0; i < events.moveCount(); ++i) {
        auto m = events.move(i);
        EXPECT_LE(m.t, meta.duration);
        if (m.t >= seam && m.t < seam + 0.5 * kSlowdown + 0.5 && m.p.x == 200 && m.p.y == 200) foundAfterResume = true;
    }
    EXPECT_TRUE(foundAfterResume);
    for (double t : events.screenChanges) EXPECT_LE(t, meta.duration);
    // Nothing is left for recovery.
    EXPECT_FALSE(fs::exists(recording.folder / Recovery::kProvisionalMetaFile));
}

// The command line: SIGUSR1 pauses and the next resumes, each said on standard error; a recording
// killed during a pause, or after a resume, comes back with its pauses; SIGTERM while paused saves
// up to the pause.
TEST(PauseEndToEnd, TheCommandLinePausesOnSigusr1AndRecovers) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    ChildProcess tone = sound->playTone(440, 60, 0.3);
    const std::string cli = builtProgram("zentrope-cli").string();
    struct Case {
        const char* name;
        int endSignal;
        double endAt;                 // seconds since the start, paused or not
        std::vector<double> toggles;  // seconds since the start of each SIGUSR1
        std::vector<double> pauses;   // expected in meta.json, recording seconds
        double duration;              // expected, recording seconds (killed: at most this)
        // (Each signal lands a little after its moment on a loaded machine, hence the margins.)
    };
    const Case cases[] = {
        {"killed during a pause", SIGKILL, 7.0, {2.0, 3.5, 5.0}, {2.0}, 3.5},
        {"killed after a resume", SIGKILL, 7.5, {2.0, 3.5}, {2.0}, 6.0},
        {"stopped while paused", SIGTERM, 5.5, {2.0, 3.0, 4.0}, {2.0}, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir library;
        auto child = ChildProcess::spawn({cli, "record", "--fps", "30", "--system-audio"},
                                         {{"TRAVO_LIBRARY", library.path().string()}}, library / "err.txt");
        // Time 0 is in the provisional meta.
        double hostStart = 0;
        fs::path bundle;
        for (int i = 0; i < 300 && bundle.empty(); ++i) {
            auto found = bundlesIn(library.path());
            if (found.size() == 1)
                if (auto meta = decodeMeta(readText(found[0] / Recovery::kProvisionalMetaFile))) {
                    bundle = found[0];
                    hostStart = meta->hostStart;
                }
            if (bundle.empty()) sleepSeconds(0.05);
        }
        ASSERT_FALSE(bundle.empty()) << readText(library / "err.txt");
        auto waitUntil = [&](double seconds) {
            while (hostNow() - hostStart < seconds) sleepSeconds(0.01);
        };
        for (double t : c.toggles) {
            waitUntil(t);
            child.signal(SIGUSR1);
        }
        waitUntil(c.endAt);
        child.signal(c.endSignal);
        const int status = child.wait(20);
        const std::string err = readText(library / "err.txt");
        EXPECT_NE(err.find("Paused at 0:02\n"), std::string::npos) << err;
        EXPECT_NE(err.find("Resumed\n"), std::string::npos) << err;
        if (c.endSignal == SIGKILL) {
            ASSERT_FALSE(fs::exists(bundle / "meta.json"));
            auto run = runCommand("'" + cli + "' recover '" + bundle.string() + "' 2>&1");
            ASSERT_EQ(run.status, 0) << run.out;
        } else {
            EXPECT_EQ(status, 0) << err;
        }
        auto recording = Recording::load(bundle);
        ASSERT_TRUE(recording) << recording.error().message;
        const RecordingMeta& meta = recording->meta;
        ASSERT_TRUE(meta.pauses);
        ASSERT_EQ(meta.pauses->size(), c.pauses.size());
        for (size_t i = 0; i < c.pauses.size(); ++i) EXPECT_NEAR((*meta.pauses)[i], c.pauses[i], 0.25 * kSlowdown);
        if (c.endSignal == SIGKILL) {
            // A kill costs at most the last second before it (or before the pause it came in).
            EXPECT_LE(meta.duration, c.duration + 0.3 * kSlowdown);
            EXPECT_GE(meta.duration, c.duration - 1.0 * kSlowdown);
        } else {
            EXPECT_NEAR(meta.duration, c.duration, 0.3 * kSlowdown);
        }
        EXPECT_NEAR(std::stod("0" + probe(bundle / "screen.mov", "v:0", "duration")), meta.duration, 0.1 * kSlowdown);
        for (const auto& click : recording->events.clicks) EXPECT_LE(click.t, meta.duration);
    }
}
