// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings of a real X server (Xvfb + openbox) with a real sound server (PulseAudio with a null
// sink), written by the real writers and read back with ffprobe/ffmpeg.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <sstream>

#include "Base/HostClock.h"
#include "Capture/RecordingSession.h"
#include "Capture/Recovery.h"
#include "CaptureSupport.h"
#include "Library/Library.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Slowdown.h"
#include "TestDesktop.h"
#include "Timeline/Edits.h"
#include "Timeline/Tightening.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr int kPriming = 1024;
constexpr const char* kSilentMic = "silent_mic";

// A PulseAudio source that exists but never delivers a buffer: a pipe source whose pipe nobody
// writes to.
void addSilentMicrophone(const TestSoundServer& sound, const fs::path& dir) {
    sound.run("pactl load-module module-pipe-source source_name=silent_mic file=" + (dir / "mic.fifo").string() +
              " format=float32le rate=48000 channels=1 >/dev/null");
}

struct Take {
    Recording recording;
    double toneAt = 0;  // host time the tone's player was started
    std::vector<EventLog::Content> content;
};

// Records `seconds` of `target`, playing a 1 kHz tone one second in; `during` runs half-way.
Take record(const TestSoundServer& sound, const fs::path& folder, CaptureTarget target, double seconds,
            const std::function<void()>& during = {}) {
    CaptureOptions options;
    options.target = target;
    options.systemAudio = true;
    options.microphone = true;
    options.microphoneID = kSilentMic;
    options.fps = 30;
    RecordingSession::Services services;
    services.screen = platform::makeX11ScreenSource();
    services.audio = platform::makePulseAudioSource();
    auto session = RecordingSession::make(folder, options, services);
    auto content = services.screen->capturableContent();
    EXPECT_TRUE(content);
    Status prepared = session->prepare(*content);
    EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().message);
    sleepSeconds(0.3);  // frames flow before time 0, as after a countdown
    session->begin();
    Take take;
    sleepSeconds(1.0);
    take.toneAt = hostNow();
    ChildProcess tone = sound.playTone(1000, 0.5);
    sleepSeconds(seconds / 2 - 1.0);
    if (during) during();
    while (session->elapsed() < seconds) sleepSeconds(0.02);
    tone.wait(5);
    auto recording = session->finish();
    EXPECT_TRUE(recording) << (recording ? "" : recording.error().message);
    if (recording) take.recording = recording->recording;
    return take;
}

// What every recording must satisfy; returns the offset of the tone in system.caf against the
// moment its player started (seconds; positive: later in the file).
double checkBundle(const Take& take, double seconds) {
    const RecordingMeta& meta = take.recording.meta;
    const fs::path folder = take.recording.folder;
    auto loaded = Recording::load(folder);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(loaded->meta, meta);
    EXPECT_NEAR(meta.duration, seconds, 0.1 * kSlowdown);
    EXPECT_GT(meta.hostStart, 0);
    // It began (time 0) about its length before it was saved; meta.json keeps both moments.
    EXPECT_TRUE(meta.started);
    if (meta.started)
        EXPECT_NEAR(double((meta.created - *meta.started).count()), meta.duration, 2 + kSlowdown) << "started";
    EXPECT_TRUE(meta.systemAudioOn.value_or(false));
    EXPECT_TRUE(meta.microphoneOn.value_or(false));
    EXPECT_TRUE(meta.hasSystemAudio);
    EXPECT_FALSE(meta.hasMicrophone);

    fs::path movie = folder / "screen.mov";
    EXPECT_EQ(probe(movie, "v:0", "width"), std::to_string(int(meta.videoSize.width)));
    EXPECT_EQ(probe(movie, "v:0", "height"), std::to_string(int(meta.videoSize.height)));
    auto times = videoFrameTimes(movie);
    // The rate kept is a benchmark matter, and a still screen keeps only about a frame a second;
    // here it has to be a real stream of frames, never more than a second apart.
    EXPECT_GE(times.size(), size_t(seconds));
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], 1.05 * kSlowdown) << "at " << times[i];
    if (!times.empty()) {
        EXPECT_EQ(times.front(), 0.0);
        EXPECT_NEAR(times.back(), seconds, 0.15 * kSlowdown);
    }
    EXPECT_NEAR(std::stod("0" + probe(movie, "v:0", "duration")), meta.duration, 0.1 * kSlowdown);
    // Key frames (each starting a fragment) at most 2 s apart in presentation time.
    auto keys = runCommand(
        "ffprobe -v error -select_streams v:0 -skip_frame nokey -show_entries frame=pts_time "
        "-of csv=p=0 '" +
        movie.string() + "'");
    std::istringstream keyLines(keys.out);
    std::vector<double> keyTimes;
    for (std::string line; std::getline(keyLines, line);)
        if (!line.empty() && line != "N/A") keyTimes.push_back(std::stod(line));
    EXPECT_GE(keyTimes.size(), size_t(seconds / 2));
    // (A slowed build may drop the frame due at the 2 s mark and key the next one.)
    for (size_t i = 1; i < keyTimes.size(); ++i)
        EXPECT_LE(keyTimes[i] - keyTimes[i - 1], kSlowdown > 1 ? 2.1 : 2.0) << keyTimes[i];

    // A silent microphone: no mic.caf, and the log says why.
    EXPECT_FALSE(fs::exists(folder / "mic.caf"));
    EXPECT_EQ(readText(folder / "mic.log"), "No audio arrived after the start.\n");

    auto sound = decodeAudio(folder / "system.caf", 2);
    long first = onset(sound[0], 0.05f);
    EXPECT_GE(first, 0);
    double toneInFile = double(first - kPriming) / 48000;
    double offset = toneInFile - (take.toneAt - meta.hostStart);
    std::printf("tone offset in system.caf against its player's start: %+.3f s\n", offset);
    // The offset holds the player's own start-up delay and the error of the sink monitor's
    // reported latency: about -0.03 to +0.03 s on an idle machine, up to a few tenths when the
    // sound server is starved of CPU. A missing or doubled alignment would be off by a second.
    EXPECT_LT(std::fabs(offset), 0.5 * kSlowdown);
    EXPECT_NEAR(double(sound[0].size() - kPriming) / 48000, meta.duration, 0.1 * kSlowdown);
    return offset;
}

std::string lastLine(const std::string& text) {
    std::string s = text;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

std::vector<fs::path> bundles(const fs::path& library) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(library / "Recordings", ec)) out.push_back(e.path());
    return out;
}

// A child of this process running `name` (its /proc comm), or -1.
pid_t childNamed(const std::string& name) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string stat = readText(e.path() / "stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (stat.substr(open + 1, close - open - 1) == name && parent == long(getpid())) return pid_t(std::stol(stat));
    }
    return -1;
}

}  // namespace

TEST(RecordingEndToEnd, DisplayWithSystemSoundAndASilentMicrophone) {
    auto desktop = TestDesktop::start({640, 480, true});
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(desktop && sound);
    TempDir dir;
    addSilentMicrophone(*sound, dir.path());
    auto term = desktop->launch({"xterm", "-geometry", "60x20+10+10", "-e", "top"});
    auto content = platform::makeX11ScreenSource()->capturableContent();
    ASSERT_TRUE(content);
    ASSERT_EQ(content->displays.size(), 1u);
    Take take = record(*sound, dir / "display", CaptureTarget::display(content->displays[0].id), 3);
    const auto& meta = take.recording.meta;
    EXPECT_EQ(meta.kind, CaptureKind::display);
    EXPECT_EQ(meta.captureRect, Rect(0, 0, 640, 480));
    EXPECT_EQ(meta.videoSize, (Size{640, 480}));
    EXPECT_FALSE(meta.appName || meta.windowTitle || meta.cornerRadius);
    checkBundle(take, 3);
    EXPECT_TRUE(take.recording.events.content.empty());
}

TEST(RecordingEndToEnd, Area) {
    auto desktop = TestDesktop::start({640, 480, true});
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(desktop && sound);
    TempDir dir;
    addSilentMicrophone(*sound, dir.path());
    auto content = platform::makeX11ScreenSource()->capturableContent();
    ASSERT_TRUE(content);
    Take take = record(*sound, dir / "area", CaptureTarget::areaOf(content->displays[0].id, Rect(50.5, 60, 301, 201)), 3);
    const auto& meta = take.recording.meta;
    EXPECT_EQ(meta.kind, CaptureKind::area);
    EXPECT_EQ(meta.captureRect, Rect(50, 60, 302, 201));
    EXPECT_EQ(meta.videoSize, (Size{302, 200}));
    checkBundle(take, 3);
}

TEST(RecordingEndToEnd, WindowThatMovesAndResizes) {
    auto desktop = TestDesktop::start({800, 600, true});
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(desktop && sound);
    TempDir dir;
    addSilentMicrophone(*sound, dir.path());
    auto term = desktop->launch({"xterm", "-T", "e2e-term", "-geometry", "60x20+40+40"});
    unsigned long id = desktop->waitForWindow("e2e-term");
    ASSERT_NE(id, 0ul);
    sleepSeconds(0.3);
    auto content = platform::makeX11ScreenSource()->capturableContent();
    ASSERT_TRUE(content);
    const CapturableWindow* window = content->window(uint32_t(id));
    ASSERT_TRUE(window);
    const Rect frame = window->frame;
    Take take = record(*sound, dir / "window", CaptureTarget::window(uint32_t(id)), 4, [&] {
        desktop->run("xdotool windowmove " + std::to_string(id) + " 200 150");
        sleepSeconds(0.4);
        desktop->run("xdotool windowsize " + std::to_string(id) + " " + std::to_string(int(frame.width() * 2)) + " " +
                     std::to_string(int(frame.height())));
        sleepSeconds(0.4);
    });
    const auto& meta = take.recording.meta;
    EXPECT_EQ(meta.kind, CaptureKind::window);
    EXPECT_EQ(meta.appName, "XTerm");
    EXPECT_EQ(meta.windowTitle, "e2e-term");
    EXPECT_EQ(meta.captureRect, frame);
    EXPECT_EQ(meta.videoSize, even(frame.size, 1));
    ASSERT_TRUE(meta.cornerRadius);
    EXPECT_EQ(*meta.cornerRadius, 0);  // xterm's content is square and opaque
    checkBundle(take, 4);

    // Placement: the whole frame at t 0; moving changes nothing; the wider window is scaled to fit.
    const auto& content2 = take.recording.events.content;
    ASSERT_EQ(content2.size(), 2u);
    EXPECT_EQ(content2[0].t, 0);
    EXPECT_EQ(content2[0].pointScale, 1);
    EXPECT_EQ(content2[0].rect.size, meta.videoSize);
    EXPECT_GT(content2[1].t, 2.0);
    EXPECT_NEAR(content2[1].pointScale, 0.5, 0.01);
    EXPECT_NEAR(content2[1].rect.width(), meta.videoSize.width, 1);
    EXPECT_NEAR(content2[1].rect.height(), meta.videoSize.height / 2, 1);
}

TEST(RecordingEndToEnd, AClosedWindowOrARemovedMonitorStopsCapture) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    desktop->run("xrandr --setmonitor zen-virtual 320/80x240/60+0+0 none");
    auto term = desktop->launch({"xterm", "-T", "doomed", "-geometry", "40x10+10+10"});
    unsigned long id = desktop->waitForWindow("doomed");
    ASSERT_NE(id, 0ul);
    auto source = platform::makeX11ScreenSource();
    auto content = source->capturableContent();
    ASSERT_TRUE(content);
    uint32_t virtualID = 0;
    for (const auto& d : content->displays)
        if (d.name == "zen-virtual") virtualID = d.id;
    ASSERT_NE(virtualID, 0u);

    struct Case {
        const char* name;
        CaptureTarget target;
        std::string remove;
    } cases[] = {
        {"monitor removed", CaptureTarget::display(virtualID), "xrandr --delmonitor zen-virtual"},
        {"window closed", CaptureTarget::window(uint32_t(id)), "xdotool windowkill " + std::to_string(id)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CaptureOptions options;
        options.target = c.target;
        options.fps = 30;
        RecordingSession::Services services;
        services.screen = source;
        auto session = RecordingSession::make(dir / "bundle", options, services);
        std::atomic<int> failures{0};
        std::string message;
        session->onFailure = [&](const Error& e) {
            message = e.message;
            ++failures;
        };
        ASSERT_TRUE(session->prepare(*content));
        session->begin();
        sleepSeconds(0.5);
        desktop->run(c.remove);
        for (int i = 0; i < 100 && failures == 0; ++i) sleepSeconds(0.05);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(message, "The window or display to record isn't available any more.");
        // What was recorded until then is still saved.
        auto recording = session->finish();
        ASSERT_TRUE(recording) << recording.error().message;
        EXPECT_TRUE(fs::exists(dir / "bundle" / "meta.json"));
    }
}

TEST(RecordCommand, SavesOnSigtermAndSurvivesSigkill) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    const std::string cli = builtProgram("zentrope-cli").string();
    {
        TempDir library;
        auto child = ChildProcess::spawn({cli, "record"}, {{"TRAVO_LIBRARY", library.path().string()}},
                                         library / "out.txt");
        // Two seconds from the start of the recording (start-up takes a while on a loaded machine).
        for (int i = 0; i < 200 && readText(library / "out.txt").find("Recording into") == std::string::npos; ++i)
            sleepSeconds(0.05);
        sleepSeconds(2.0);
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(20), 0);
        auto found = bundles(library.path());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(lastLine(readText(library / "out.txt")), found[0].string());
        auto recording = Recording::load(found[0]);
        ASSERT_TRUE(recording);
        EXPECT_GT(recording->meta.duration, 0.5);
    }
    {
        TempDir library;
        auto child = ChildProcess::spawn({cli, "record", "--fps", "30"}, {{"TRAVO_LIBRARY", library.path().string()}});
        // Killed 2.5 s after the first fragment is on disk (about 0.3 s in; later on a loaded
        // machine).
        auto fragmentWritten = [&] {
            auto found = bundles(library.path());
            return found.size() == 1 && readText(found[0] / "screen.mov").find("moof") != std::string::npos;
        };
        for (int i = 0; i < 150 && !fragmentWritten(); ++i) sleepSeconds(0.1);
        sleepSeconds(2.5);
        child.signal(SIGKILL);
        child.wait(10);
        auto found = bundles(library.path());
        ASSERT_EQ(found.size(), 1u);
        // Every completed fragment plays: all but the last second (a still screen has a frame every
        // half second in it, the last lasting until the next fragment's first).
        auto movie = found[0] / "screen.mov";
        auto times = videoFrameTimes(movie);
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(times.front(), 0.0);
        EXPECT_GE(std::stod("0" + probe(movie, "v:0", "duration")), 1.5);
    }
}

// The X server going away mid-recording (a crashed or ended session) ends the recording the way
// any lost target does: what was recorded is saved and the command says so.
TEST(RecordCommand, LosingTheXServerSavesTheRecording) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    const pid_t server = childNamed("Xvfb");
    ASSERT_GT(server, 0);
    TempDir library;
    auto child = ChildProcess::spawn({builtProgram("zentrope-cli").string(), "record", "--fps", "30"},
                                     {{"TRAVO_LIBRARY", library.path().string()}}, library / "out.txt");
    for (int i = 0; i < 200 && readText(library / "out.txt").find("Recording into") == std::string::npos; ++i)
        sleepSeconds(0.05);
    sleepSeconds(1.5);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    EXPECT_EQ(child.wait(20), 1);
    const std::string out = readText(library / "out.txt");
    EXPECT_NE(out.find("The recording up to that moment was saved."), std::string::npos) << out;
    auto found = bundles(library.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(lastLine(out), found[0].string());
    auto recording = Recording::load(found[0]);
    ASSERT_TRUE(recording) << recording.error().message;
    EXPECT_GT(recording->meta.duration, 1.0);
    auto movie = found[0] / "screen.mov";
    auto times = videoFrameTimes(movie);
    ASSERT_FALSE(times.empty());
    // The last frame (of a still screen, up to a second old) lasts until the end.
    EXPECT_NEAR(std::stod("0" + probe(movie, "v:0", "duration")), recording->meta.duration, 0.2);
}

TEST(RecordCommand, BadInputFailsClearlyAndLeavesNothing) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    TempDir scratch;
    writeText(scratch / "a-file", "x");
    const std::string cli = builtProgram("zentrope-cli").string();
    struct Case {
        const char* name;
        std::string env;
        std::string args;
        std::string message;
    } cases[] = {
        {"area outside every display", "", "--area 5000,5000,10,10", "The area 5000,5000,10,10 lies outside every display."},
        {"unknown window", "", "--window 0x7ffffff0", "The window or display to record isn't available any more."},
        {"unknown display", "", "--display 12345", "The window or display to record isn't available any more."},
        {"unwritable library", "TRAVO_LIBRARY=" + (scratch / "a-file" / "library").string(), "--duration 1",
         "Couldn't create the recording folder"},
        {"no sound server", "PULSE_SERVER=unix:" + (scratch / "no-such-socket").string(), "--system-audio --duration 1",
         "Couldn't connect to the sound server"},
        {"no camera connected", "", "--camera default --duration 1", "No camera is connected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir library;
        std::string env = c.env.empty() ? "TRAVO_LIBRARY=" + library.path().string() : c.env;
        auto r = runCommand("env " + env + " DISPLAY=" + desktop->display() + " " + cli + " record " + c.args + " 2>&1");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_TRUE(bundles(library.path()).empty());
    }
}

// A real recording without any input: the screen stands still, then changes for a while (the
// desktop's colour, repainted by the test), then stands still again. `tighten` suggests the still
// stretch only; without the screen's changes the whole recording would have been one idle stretch.
TEST(TightenCommand, AChangingScreenWithoutInputIsNotIdle) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    desktop->run("xsetroot -solid '#404040'");
    TempDir library;
    const std::string cli = builtProgram("zentrope-cli").string();
    auto child = ChildProcess::spawn({cli, "record", "--fps", "30", "--duration", "9"},
                                     {{"TRAVO_LIBRARY", library.path().string()}}, library / "out.txt");
    // Time 0, from the meta the recording writes as it begins.
    fs::path bundle;
    double hostStart = 0;
    for (int i = 0; i < 300 && hostStart == 0; ++i) {
        sleepSeconds(0.05);
        auto found = bundles(library.path());
        if (found.size() != 1) continue;
        if (auto meta = decodeMeta(readText(found[0] / Recovery::kProvisionalMetaFile))) {
            bundle = found[0];
            hostStart = meta->hostStart;
        }
    }
    ASSERT_GT(hostStart, 0) << readText(library / "out.txt");
    auto recordingTime = [&] { return hostNow() - hostStart; };

    // 0 to 4 s still; then the colour changes about five times a second until 7.5 s.
    while (recordingTime() < 4.0) sleepSeconds(0.01);
    const double changesFrom = recordingTime();
    double firstChanged = 0;  // once the first change is on the screen
    for (int i = 0; recordingTime() < 7.5; ++i) {
        desktop->run(std::string("xsetroot -solid '") + (i % 2 ? "#606060" : "#a0a0a0") + "'");
        if (i == 0) firstChanged = recordingTime();
        sleepSeconds(0.2);
    }
    const double changesTo = recordingTime();
    EXPECT_EQ(child.wait(30), 0) << readText(library / "out.txt");

    auto recording = Recording::load(bundle);
    ASSERT_TRUE(recording) << recording.error().message;
    const auto& marks = recording->events.screenChanges;
    ASSERT_FALSE(marks.empty());
    std::printf("%zu screen changes from %.3f to %.3f s (the desktop changed from %.3f to %.3f s)\n", marks.size(),
                marks.front(), marks.back(), changesFrom, changesTo);
    EXPECT_GE(marks.front(), changesFrom);
    EXPECT_LE(marks.front(), firstChanged + 0.25 * kSlowdown);  // the next grab, a tick later
    EXPECT_LE(marks.back(), changesTo + 0.1);
    EXPECT_TRUE(recording->events.clicks.empty() && recording->events.keys.empty());

    auto printed = runCommand("'" + cli + "' tighten '" + bundle.string() + "' --mode cut");
    ASSERT_EQ(printed.status, 0) << printed.out;
    auto edits = Edits::decode(printed.out);
    ASSERT_TRUE(edits) << printed.out;
    ASSERT_EQ(edits->edits.size(), 1u) << printed.out;
    EXPECT_EQ(edits->edits.front().kind, TimeEdit::Kind::cut);
    EXPECT_DOUBLE_EQ(edits->edits.front().start, Tightening::kStillSeconds / 2);
    EXPECT_DOUBLE_EQ(edits->edits.front().end, marks.front() - Tightening::kStillSeconds / 2);

    // The same recording judged by its input alone: one stretch over nearly all of it.
    EventLog inputOnly = recording->events;
    inputOnly.screenChanges.clear();
    auto blind = Tightening::suggestFor(inputOnly, {}, recording->meta.duration, Tightening::Mode::cut);
    ASSERT_EQ(blind.size(), 1u);
    EXPECT_GT(blind[0].end, changesTo);

    auto checked = runCommand("'" + cli + "' check '" + bundle.string() + "'");
    EXPECT_NE(checked.out.find("  ok       " + std::to_string(marks.size()) + " screen changes logged."), std::string::npos)
        << checked.out;
}

// A real recording of a still screen with a voice on the microphone (espeak-ng over steady pink
// noise about 20 dB under it, played into PulseAudio, whose null sink's monitor is the default
// microphone). `tighten` keeps every spoken stretch and still suggests the silent ones around it;
// before speech counted, the whole recording was one idle stretch played at 16x.
TEST(TightenCommand, SpeechOnTheMicrophoneIsNotIdle) {
    auto desktop = TestDesktop::start({640, 480, true});
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(desktop && sound);
    desktop->run("xsetroot -solid '#404040'");
    sound->run("pactl set-default-source zentrope_null.monitor");
    TempDir library;
    // The narration: 16 s of room tone, there from before the recording begins, with a sentence
    // from 6 s on.
    const fs::path sentence = library / "sentence.wav", narration = library / "narration.wav";
    ASSERT_EQ(runCommand("espeak-ng -w '" + sentence.string() +
                         "' 'Now I open the settings and choose where the recordings are kept.' 2>&1")
                  .status,
              0);
    auto spoken = runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + sentence.string() + "'");
    const double sentenceSeconds = std::stod(spoken.out);
    ASSERT_EQ(runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                         "anoisesrc=color=pink:amplitude=0.045:sample_rate=48000:seed=3:duration=16 -i '" +
                         sentence.string() +
                         "' -filter_complex '[1]aresample=48000,adelay=6000[v];[0][v]amix=inputs=2:normalize=0:"
                         "duration=first' -ac 2 '" +
                         narration.string() + "' 2>&1")
                  .status,
              0);

    const std::string cli = builtProgram("zentrope-cli").string();
    const double playedAt = hostNow();
    auto player = ChildProcess::spawn({"paplay", narration.string()}, {{"PULSE_SERVER", sound->serverAddress()}});
    sleepSeconds(0.3);
    auto child = ChildProcess::spawn({cli, "record", "--fps", "30", "--duration", "14", "--microphone", "default"},
                                     {{"TRAVO_LIBRARY", library.path().string()}, {"PULSE_SERVER", sound->serverAddress()}},
                                     library / "out.txt");
    fs::path bundle;
    double hostStart = 0;
    for (int i = 0; i < 300 && hostStart == 0; ++i) {
        sleepSeconds(0.05);
        auto found = bundles(library.path());
        if (found.size() != 1) continue;
        if (auto meta = decodeMeta(readText(found[0] / Recovery::kProvisionalMetaFile))) {
            bundle = found[0];
            hostStart = meta->hostStart;
        }
    }
    ASSERT_GT(hostStart, 0) << readText(library / "out.txt");
    const double played = playedAt - hostStart;  // before time 0
    EXPECT_EQ(child.wait(40), 0) << readText(library / "out.txt");
    player.wait(20);
    ASSERT_TRUE(fs::exists(bundle / "mic.caf"));

    // The sentence in recording time: from when it was played, give or take the sound server's
    // latency (the checks below allow 0.4 s).
    const double speechFrom = played + 6.0, speechTo = played + 6.0 + sentenceSeconds - 0.4;
    auto printed = runCommand("'" + cli + "' tighten '" + bundle.string() + "' --mode cut");
    ASSERT_EQ(printed.status, 0) << printed.out;
    std::printf("speech played %.2f-%.2f s; %s%s\n", speechFrom, speechTo, printed.out.c_str(),
                readText(bundle / "sound.json").c_str());
    if (auto rec = Recording::load(bundle))
        for (double t : rec->events.screenChanges) std::printf("screen change %.2f\n", t);
    auto edits = Edits::decode(printed.out);
    ASSERT_TRUE(edits) << printed.out;
    for (const TimeEdit& e : edits->edits)
        EXPECT_FALSE(e.start < speechTo - 0.4 && speechFrom + 0.4 < e.end) << e.start << "-" << e.end;
    // The silence before the sentence and after it is still suggested.
    ASSERT_EQ(edits->edits.size(), 2u) << printed.out;
    // (On a busy machine the recording's first second may hold the terminal's own start-up.)
    EXPECT_LE(edits->edits.front().start, 1.5);
    EXPECT_GT(edits->edits.front().end, speechFrom - 1.5);
    EXPECT_GT(edits->edits.back().end, 12.5);
}
