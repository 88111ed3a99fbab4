// SPDX-License-Identifier: GPL-3.0-or-later
// The device model and the microphone meter on a real PulseAudio server (a null sink whose
// monitor hears the tones we play), with cameras from a scripted camera source (no camera exists
// here); and the Video4Linux2 source's discovery and error paths.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>

#include <linux/videodev2.h>

#include "Base/HostClock.h"
#include "Capture/Devices.h"
#include "Capture/MicMeter.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/V4L2/V4L2CameraSource.h"
#include "PushCamera.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// The owner's main thread: tasks posted from other threads run when the test pumps.
class MainLoop {
public:
    // The returned function keeps a pointer to this loop, so the loop must outlive whoever posts
    // to it. The tests declare it before their Devices, which are therefore destroyed first.
    MainExecutor executor() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        };
    }
    // Runs posted tasks until `done` holds or `seconds` pass; returns whether it held.
    bool pumpUntil(const std::function<bool()>& done, double seconds) {
        const double deadline = hostNow() + seconds;
        for (;;) {
            // The queue is swapped out under the lock and run without it. A task may thus post
            // another without deadlocking; the new one waits for the next round.
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                tasks.swap(tasks_);
            }
            for (auto& t : tasks) t();
            // Tested after the tasks and before the deadline, so even a wait of 0 seconds runs
            // what is queued and can succeed.
            if (done()) return true;
            if (hostNow() > deadline) return false;
            sleepSeconds(0.01);
        }
    }
    void pumpFor(double seconds) {
        // The condition never holds, so this pumps for the whole time.
        pumpUntil([] { return false; }, seconds);
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// Settings held in plain public fields, so a test can change one as a user would and read back
// what Devices stored. A write notifies nobody: it takes a later call such as refresh() to act on
// it.
class MemorySettings final : public DeviceSettings {
public:
    std::string cameraValue, microphoneValue;
    std::string camera() const override { return cameraValue; }
    std::string microphone() const override { return microphoneValue; }
    void setCamera(const std::string& v) override { cameraValue = v; }
    void setMicrophone(const std::string& v) override { microphoneValue = v; }
};

TEST(Devices, CameraRunsOnlyWhileWantedAndAllowed) {
    struct Case {
        const char* name;
        std::string setting;
        bool showing;
        int holds;
        bool allowed;
        std::optional<std::string> opened;  // the device id that runs, none for no camera
    };
    // A camera opens when access is allowed, the setting is not empty, and either the window shows
    // or something holds it. The scripted source offers two cameras, with cam-a as the default; an
    // id it does not know falls back to that one.
    const Case cases[] = {
        {"setting empty: nothing opens while the window shows", "", true, 0, true, std::nullopt},
        {"access denied: nothing opens whatever the setting", "cam-b", true, 1, false, std::nullopt},
        {"window hidden and nothing holds it", "default", false, 0, true, std::nullopt},
        {"the window shows the default camera", "default", true, 0, true, "cam-a"},
        {"a recording holds it while the window is hidden", "cam-b", false, 1, true, "cam-b"},
        {"an unplugged camera: the default opens instead", "unplugged", true, 0, true, "cam-a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<PushCamera>();
        source->allowed = c.allowed;
        auto prefs = std::make_shared<MemorySettings>();
        prefs->cameraValue = c.setting;
        auto devices = Devices::make(prefs, true, {source, nullptr, nullptr});
        EXPECT_EQ(devices->cameraAllowed(), c.allowed);
        EXPECT_EQ(devices->cameras().size(), 2u);
        EXPECT_EQ(devices->camera(), nullptr);  // nothing opens before refresh
        devices->showing = c.showing;
        // Holds are counted before the refresh, which is the call that decides whether a camera
        // runs.
        for (int i = 0; i < c.holds; ++i) devices->hold();
        devices->refresh();
        if (c.opened) {
            // Fatal, because the next line dereferences the camera.
            ASSERT_NE(devices->camera(), nullptr);
            EXPECT_EQ(devices->camera()->deviceID(), *c.opened);
        } else {
            EXPECT_EQ(devices->camera(), nullptr);
        }
    }
}

// Here the request alone opens the camera, with no refresh() from the test. When access is denied
// the setting must stay empty.
TEST(Devices, CameraRequestTurnsAnEmptySettingToDefault) {
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "denied");
        auto source = std::make_shared<PushCamera>();
        source->allowed = allowed;
        auto prefs = std::make_shared<MemorySettings>();
        auto devices = Devices::make(prefs, true, {source, nullptr, nullptr});
        devices->showing = true;
        devices->requestCamera();
        EXPECT_EQ(prefs->cameraValue, allowed ? "default" : "");
        EXPECT_EQ(devices->camera() != nullptr, allowed);
    }
}

TEST(Devices, OneCameraServesEveryoneUntilTheSettingChangesOrNothingNeedsIt) {
    auto source = std::make_shared<PushCamera>();
    auto prefs = std::make_shared<MemorySettings>();
    prefs->cameraValue = "cam-a";
    auto devices = Devices::make(prefs, true, {source, nullptr, nullptr});
    devices->showing = true;
    devices->refresh();
    // Kept so that the later comparison is about the same object, not merely a camera with the
    // same id.
    auto first = devices->camera();
    devices->hold();  // a recording takes it: the same camera, not a second open
    devices->refresh();
    EXPECT_EQ(devices->camera(), first);
    EXPECT_EQ(source->opened.load(), 1);

    // The hold taken above is still in place: a changed setting replaces the camera at the next
    // refresh even while it is held.
    prefs->cameraValue = "cam-b";
    devices->refresh();
    ASSERT_NE(devices->camera(), nullptr);
    EXPECT_EQ(devices->camera()->deviceID(), "cam-b");

    devices->showing = false;
    // There is one hold and two releases. If the count went to -1, the next hold would bring it
    // only to 0 and would not keep the camera running.
    devices->release();
    devices->release();  // never below 0
    EXPECT_EQ(devices->holds(), 0);
    // With the window hidden and no holds left, this refresh is what lets the camera go.
    devices->refresh();
    EXPECT_EQ(devices->camera(), nullptr);
}

// A higher reading is taken as it is, while a lower one is approached by at most 0.06 a step. From
// 0.8 with a reading of 0.2 the level goes 0.74, 0.68 and so on down to 0.26, then 0.2, where it
// stays until 0.9 lifts it at once.
TEST(Devices, DisplayedLevelRisesAtOnceAndFallsInSteps) {
    std::vector<double> shown;
    double level = 0;
    for (double reading : {0.8, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.9}) {
        level = Devices::displayedLevel(level, reading);
        shown.push_back(level);
    }
    const std::vector<double> expected{0.8, 0.74, 0.68, 0.62, 0.56, 0.5, 0.44, 0.38, 0.32, 0.26, 0.2, 0.2, 0.9};
    ASSERT_EQ(shown.size(), expected.size());
    // Repeated steps of 0.06 are not exact in binary, hence a tolerance instead of equality.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(shown[i], expected[i], 1e-9) << i;
}

TEST(MicMeter, DecibelsToLevel) {
    struct Case {
        double decibels, level;
    };
    // The level is linear from -50 dB to -5 dB and clamped outside: -27.5 gives (-27.5 + 50) / 45
    // = 0.5. Negative infinity, the value for digital silence, must come out as 0.
    const Case cases[] = {{-60, 0}, {-50, 0}, {-27.5, 0.5}, {-5, 1}, {0, 1}, {-INFINITY, 0}, {6, 1}};
    for (const auto& c : cases) EXPECT_NEAR(MicMeter::levelForDecibels(c.decibels), c.level, 1e-12) << c.decibels;
}

TEST(MicMeter, LoudestChannelDecides) {
    // Left: a full period of a sine at amplitude 0.5 (RMS 0.3536, -9.03 dB); right: silence.
    std::vector<float> samples;
    // 480 frames hold ten whole periods of 48, so the RMS is the amplitude divided by the square
    // root of 2. Averaging the power of both channels would give about -12.04 dB, well outside the
    // tolerance.
    for (int i = 0; i < 480; ++i) {
        samples.push_back(float(0.5 * std::sin(2 * M_PI * i / 48.0)));
        samples.push_back(0);
    }
    EXPECT_NEAR(MicMeter::loudestChannelDecibels(samples.data(), 480, 2), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
    std::vector<float> silence(960, 0.0f);
    // Exact on purpose: all-zero samples must give negative infinity, not some very low number.
    EXPECT_EQ(MicMeter::loudestChannelDecibels(silence.data(), 480, 2), -INFINITY);
}

// A sound server whose default input is the null sink's monitor: what we play is what the
// "microphone" hears.
std::unique_ptr<TestSoundServer> soundWithMonitorAsMicrophone() {
    // Returns null when the server did not start, which the callers assert before going on.
    auto sound = TestSoundServer::start();
    if (sound) sound->run("pactl set-default-source zentrope_null.monitor");
    return sound;
}

TEST(Devices, MeterFollowsARealToneWithinTheMappedLevel) {
    auto sound = soundWithMonitorAsMicrophone();
    ASSERT_TRUE(sound);
    MainLoop loop;
    auto prefs = std::make_shared<MemorySettings>();
    prefs->microphoneValue = "default";
    // Work that Devices posts waits in the loop and runs on the test's thread while it pumps, so
    // the test has to pump to see the meter move.
    auto devices = Devices::make(prefs, true, {nullptr, platform::makePulseAudioSource(), loop.executor()});
    ASSERT_TRUE(devices->microphoneAllowed());
    std::vector<std::pair<double, double>> levels;  // (host time, displayed level)
    devices->onChange = [&] { levels.emplace_back(hostNow(), devices->level()); };
    devices->showing = true;
    devices->refresh();
    ASSERT_TRUE(devices->meterRunning());

    const double amplitude = 0.1;  // RMS 0.0707: -23.0 dB, level 0.600
    const double expected = MicMeter::levelForDecibels(20 * std::log10(amplitude / std::sqrt(2.0)));
    // The tone lasts 3 s and the pumping 2.5 s, so the sound covers the whole measurement.
    ChildProcess tone = sound->playTone(1000, 3, amplitude);
    const double start = hostNow();
    // Drops the levels reported before the tone.
    levels.clear();
    loop.pumpFor(2.5);
    // Only levels from 1 s after the start count, which leaves out the tone's onset and the climb
    // to its level.
    std::vector<double> steady;
    for (const auto& [t, level] : levels)
        if (t > start + 1.0) steady.push_back(level);
    ASSERT_GE(steady.size(), 10u);
    // Once sorted, the middle is the median and the two ends are the extremes, so the three checks
    // below put every steady level within 0.05 of the expected one.
    std::sort(steady.begin(), steady.end());
    EXPECT_NEAR(steady[steady.size() / 2], expected, 0.05);
    EXPECT_NEAR(steady.front(), expected, 0.05);
    EXPECT_NEAR(steady.back(), expected, 0.05);
    // At most 30 updates a second.
    EXPECT_LE(double(levels.size()), 2.5 * 30 + 2);

    // A recording holds the devices: the meter stops and the level drops to 0.
    devices->hold();
    // The window is still showing here: for the meter a hold means stop, whereas for the camera it
    // is a reason to run.
    devices->refresh();
    EXPECT_FALSE(devices->meterRunning());
    EXPECT_EQ(devices->level(), 0);
}

// With an empty setting the refresh starts no meter even though the window shows. The request
// fills in the default and starts the meter itself, without another refresh.
TEST(Devices, MicrophoneRequestTurnsAnEmptySettingToDefaultAndStartsTheMeter) {
    auto sound = soundWithMonitorAsMicrophone();
    ASSERT_TRUE(sound);
    MainLoop loop;
    auto prefs = std::make_shared<MemorySettings>();
    auto devices = Devices::make(prefs, true, {nullptr, platform::makePulseAudioSource(), loop.executor()});
    devices->showing = true;
    devices->refresh();
    EXPECT_FALSE(devices->meterRunning());
    devices->requestMicrophone();
    EXPECT_EQ(prefs->microphoneValue, "default");
    EXPECT_TRUE(devices->meterRunning());

    // A setting already made is left alone.
    prefs->microphoneValue = "some_mic";
    devices->requestMicrophone();
    EXPECT_EQ(prefs->microphoneValue, "some_mic");
}

TEST(Devices, MicrophonesPluggedInAndOutShowAtOnce) {
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    MainLoop loop;
    auto prefs = std::make_shared<MemorySettings>();
    auto devices = Devices::make(prefs, true, {nullptr, platform::makePulseAudioSource(), loop.executor()});
    // Asks for the list anew on each call, so it sees a change as soon as Devices has taken it in.
    auto has = [&](const std::string& id) {
        for (const auto& m : devices->microphones())
            if (m.id == id) return true;
        return false;
    };
    EXPECT_FALSE(has("usb_mic"));
    // pactl prints the index of the loaded module, which the unload below needs.
    auto module = sound->run("pactl load-module module-null-source source_name=usb_mic");
    ASSERT_EQ(module.status, 0);
    // The news of a new source arrives through the loop, so the wait has to pump rather than
    // sleep. It ends as soon as the list has changed, or fails after 5 s.
    EXPECT_TRUE(loop.pumpUntil([&] { return has("usb_mic"); }, 5));
    sound->run("pactl unload-module " + module.out);
    EXPECT_TRUE(loop.pumpUntil([&] { return !has("usb_mic"); }, 5));
}

// Points the client at a socket path in a fresh folder, where no server listens. Access must then
// be reported as missing, and the meter must stay off although a microphone is set and the window
// shows.
TEST(Devices, NoSoundServerMeansNoMicrophoneAccess) {
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied before setenv() below, which may invalidate the pointer from getenv().
    std::string saved = previous ? previous : "";
    TempDir dir;
    setenv("PULSE_SERVER", ("unix:" + (dir / "nothing-here").string()).c_str(), 1);
    auto prefs = std::make_shared<MemorySettings>();
    prefs->microphoneValue = "default";
    auto devices = Devices::make(prefs, true, {nullptr, platform::makePulseAudioSource(), nullptr});
    devices->showing = true;
    devices->refresh();
    EXPECT_FALSE(devices->microphoneAllowed());
    EXPECT_FALSE(devices->meterRunning());
    // The pointer now serves only to tell whether the variable existed: one that was unset is
    // removed again rather than left empty.
    if (previous) setenv("PULSE_SERVER", saved.c_str(), 1);
    else unsetenv("PULSE_SERVER");
}

// --- Video4Linux2

bool anyVideoNode() {
    // With an error code, a /dev that cannot be read gives an empty walk and the answer false
    // instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev", ec))
        if (e.path().filename().string().rfind("video", 0) == 0) return true;
    return false;
}

TEST(V4L2Camera, NodesThatAreNoCameraAreRefusedPlainly) {
    TempDir dir;
    writeText(dir / "not-a-device", "hello");
    struct Case {
        std::string path;
        std::string message;
    };
    // These are compared as beginnings of the real message. The second stops before the reason in
    // brackets, so that wording is left open.
    const Case cases[] = {
        {"/dev/null", "/dev/null isn't a camera (it is no Video4Linux device)."},
        {(dir / "not-a-device").string(), (dir / "not-a-device").string() + " isn't a camera"},
        {"/dev/video97", "There's no camera at /dev/video97 any more (No such file or directory)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto probed = platform::probeV4L2Node(c.path);
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().message.rfind(c.message, 0), 0u) << probed.error().message;
    }
    // A camera that disappeared between the listing and the open.
    platform::V4L2CameraSource source;
    // Opens with an entry as a listing would have given it, for a node that is gone. The error has
    // to name the path in the same words as the probe.
    auto stream = source.openStream({"/dev/video97", "USB camera"}, {});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message, "There's no camera at /dev/video97 any more (No such file or directory).");
    stream = source.openStream({"/dev/null", "Not a camera"}, {});
    ASSERT_FALSE(stream);
    EXPECT_NE(stream.error().message.find("isn't a camera"), std::string::npos);
}

TEST(V4L2Camera, ModeIsFullHdWhenOfferedElseTheBestOne) {
    const uint32_t mjpeg = V4L2_PIX_FMT_MJPEG, yuyv = V4L2_PIX_FMT_YUYV;
    using M = platform::V4L2Mode;
    struct Case {
        const char* name;
        std::vector<M> offered;
        std::optional<M> chosen;
    };
    // A 1080p mode wins only at a fluent rate: at 5 fps it loses to 640x480 at 30, and so does
    // 1280x720 at 10. When no mode is fluent, as with 10 and 15 fps, size alone decides.
    const Case cases[] = {
        {"1080p beats a larger picture",
         {{mjpeg, 2560, 1440, 30}, {mjpeg, 1920, 1080, 30}, {yuyv, 640, 480, 30}},
         M{mjpeg, 1920, 1080, 30}},
        {"1080p in Motion-JPEG over the same in slow YUYV",
         {{yuyv, 1920, 1080, 5}, {mjpeg, 1920, 1080, 30}},
         M{mjpeg, 1920, 1080, 30}},
        {"1080p only at 5 fps: the largest fluent picture",
         {{yuyv, 1920, 1080, 5}, {yuyv, 1280, 720, 10}, {yuyv, 640, 480, 30}},
         M{yuyv, 640, 480, 30}},
        {"nothing fluent: the largest", {{yuyv, 1280, 720, 10}, {yuyv, 640, 480, 15}}, M{yuyv, 1280, 720, 10}},
        {"same size: 30 fps over 15, Motion-JPEG on a tie",
         {{yuyv, 1280, 720, 15}, {yuyv, 1280, 720, 30}, {mjpeg, 1280, 720, 60}},
         M{mjpeg, 1280, 720, 60}},
        {"nothing offered", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so an empty offer must give no mode at all.
        EXPECT_EQ(platform::chooseV4L2Mode(c.offered), c.chosen);
    }
}

TEST(V4L2Camera, NoVideoDevicesMeansNoCameraAndAPlainError) {
    // A machine with video nodes may have a real camera, and the expectations below would not hold
    // there.
    if (anyVideoNode()) GTEST_SKIP() << "this machine has /dev/video* nodes";
    auto source = platform::makeV4L2CameraSource();
    auto list = source->cameras();
    // Having no cameras is a successful, empty answer, and access still counts as allowed. It
    // becomes an error only when a camera is opened.
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(source->accessAllowed());
    auto camera = CameraRecorder::open(source, std::nullopt);
    ASSERT_FALSE(camera);
    EXPECT_EQ(camera.error().message, "No camera is connected.");
}

TEST(V4L2Camera, LoopbackDeviceDeliversFramesOnTheHostClock) {
    std::optional<std::string> loopback;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev", ec)) {
        auto node = platform::probeV4L2Node(e.path().string());
        if (e.path().filename().string().rfind("video", 0) == 0 && node && node->driver == "v4l2 loopback")
            loopback = e.path().string();
    }
    if (!loopback) GTEST_SKIP() << "no v4l2loopback device (the kernel module isn't loaded and can't be here)";
    // The -re option feeds the pattern at its natural rate, like a live camera, instead of as fast
    // as it can be made. The child must stay in scope until the last check, as it is the source of
    // the pictures.
    ChildProcess feeder = ChildProcess::spawn({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i",
                                               "testsrc2=size=640x480:rate=30", "-pix_fmt", "yuyv422", "-f", "v4l2",
                                               *loopback});
    // Gives the feeder time to begin writing before the camera side opens the device.
    sleepSeconds(1.0);
    auto camera = CameraRecorder::open(platform::makeV4L2CameraSource(), *loopback);
    ASSERT_TRUE(camera) << camera.error().message;
    // The start reports through a callback, so the test waits for it before looking for frames.
    std::promise<Status> started;
    (*camera)->start([&](const Status& st) { started.set_value(st); });
    ASSERT_TRUE(started.get_future().get());
    // A first picture may take a moment: the loop below polls for up to 5 s, and the assert after
    // it decides.
    const double before = hostNow();
    while (!(*camera)->lastFrame() && hostNow() < before + 5) sleepSeconds(0.05);
    auto frame = (*camera)->lastFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 640);
    // The frame's stamp has to be on the same scale as hostNow(), or it could not be lined up with
    // the rest of a recording.
    EXPECT_NEAR(frame->time, hostNow(), 1.0);
}

}  // namespace
