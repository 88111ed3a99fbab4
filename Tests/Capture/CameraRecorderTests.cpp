// SPDX-License-Identifier: GPL-3.0-or-later
// The camera recorder's rules, fed from a real FFmpeg test pattern through the camera-source
// interface (no camera exists here), written by the real movie writer and read back with ffprobe.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <filesystem>
#include <mutex>

#include "Base/HostClock.h"
#include "Capture/CameraRecorder.h"
#include "Capture/TestPatternCamera.h"
#include "CaptureSupport.h"
#include "PushCamera.h"
#include "Media/TestPattern.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr double kT0 = 1000;  // host-clock time 0 of the scripted recordings

// Members are built in this order: the directory must exist before the movie's path is formed from
// it. Destruction runs backwards, so the rig lets go of its recorder before the directory is
// removed.
struct Rig {
    TempDir dir;
    std::shared_ptr<PushCamera> source = std::make_shared<PushCamera>();
    std::shared_ptr<CameraRecorder> camera;
    fs::path movie = dir / "camera.mov";

    Rig() {
        auto opened = CameraRecorder::open(source, std::nullopt);
        // A constructor can't use the ASSERT macros, so a failed open is only recorded here and
        // camera stays null.
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        if (opened) camera = *opened;
    }
    // Frames are handed to the camera queue; a synchronous call waits until they are handled.
    void settle() { (void)camera->framesWritten(); }
    // Waiting after each push means that the next step of a script, such as begin() or a pause,
    // can't overtake the frame.
    void push(double t) {
        source->push(t);
        settle();
    }
};

// The tolerance of 0.0015 s is just under 1/600 s (0.00167), the distance kept between the last
// frame and the end, so a closing frame placed exactly at the end would fail.
void expectTimes(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.0015) << "frame " << i;
}

TEST(CameraRecorder, FramesBeforeTimeZeroStartTheMovieWithTheLatestOne) {
    Rig rig;
    rig.camera->record(rig.movie);
    rig.push(kT0 - 0.2);
    rig.push(kT0 - 0.1);  // the latest frame when the recording begins
    rig.camera->begin(kT0);
    rig.push(kT0 + 0.1);
    rig.push(kT0 + 0.2);
    ASSERT_TRUE(rig.camera->finish(kT0 + 1.0));
    // The frame from -0.1 becomes the picture at 0, and the one from -0.2 is left out. The last
    // picture is written again 1/600 s before the end, at 0.9983.
    expectTimes(videoFrameTimes(rig.movie), {0, 0.1, 0.2, 1.0 - 1.0 / 600});
    EXPECT_EQ(probe(rig.movie, "v:0", "codec_name"), "h264");
    EXPECT_EQ(probe(rig.movie, "v:0", "width"), "320");
}

TEST(CameraRecorder, FirstFrameAfterTimeZeroIsWrittenTwice) {
    Rig rig;
    rig.camera->record(rig.movie);
    rig.camera->begin(kT0);
    // Nothing arrived before time 0, so this picture is used both at 0 and at its own time of
    // 0.25. Without the first copy, the movie would have no picture for its first quarter second.
    rig.push(kT0 + 0.25);
    rig.push(kT0 + 0.3);
    ASSERT_TRUE(rig.camera->finish(kT0 + 0.5));
    expectTimes(videoFrameTimes(rig.movie), {0, 0.25, 0.3, 0.5 - 1.0 / 600});
}

TEST(CameraRecorder, FramesCapturedAfterTheEndStayOut) {
    Rig rig;
    rig.camera->record(rig.movie);
    rig.camera->begin(kT0);
    rig.push(kT0 + 0.1);
    // Fixes the end before finish() is called. The frame at 0.55 must not get in, not even as the
    // closing picture, which repeats the one from 0.1.
    rig.camera->endAt(kT0 + 0.5);  // the other writers are still finishing
    rig.push(kT0 + 0.55);
    ASSERT_TRUE(rig.camera->finish(kT0 + 0.5));
    expectTimes(videoFrameTimes(rig.movie), {0, 0.1, 0.5 - 1.0 / 600});
}

// Paused from 0.3 s to 1.3 s: the frames between stay out, the latest picture is written where
// the recording goes on, later frames are moved back by the pause, and the movie ends with the
// shortened recording.
TEST(CameraRecorder, APauseIsLeftOutAndTheMovieGoesOnWhereItWent) {
    Rig rig;
    auto clock = std::make_shared<RecordingClock>();
    clock->start(kT0);
    rig.camera->record(rig.movie);
    rig.camera->begin(kT0, clock);
    rig.push(kT0 + 0.1);
    clock->pause(kT0 + 0.3);
    rig.push(kT0 + 0.5);
    rig.push(kT0 + 1.2);  // the latest picture when the recording goes on
    clock->resume(kT0 + 1.3);
    // The recorder hears of the resume only after the clock has been told, with the same host
    // time, so both agree on where the recording goes on.
    rig.camera->resumed(kT0 + 1.3);
    rig.push(kT0 + 1.4);
    ASSERT_TRUE(rig.camera->finish(kT0 + 2.0));
    // The pause lasted 1.3 - 0.3 = 1.0 s. The picture from 1.2 is written at 1.3 - 1.0 = 0.3, the
    // frame from 1.4 at 0.4, and the end moves from 2.0 to 1.0. The frame from 0.5 is gone,
    // replaced by the later one.
    expectTimes(videoFrameTimes(rig.movie), {0, 0.1, 0.3, 0.4, 1.0 - 1.0 / 600});
    EXPECT_NEAR(std::stod(probe(rig.movie, "v:0", "duration")), 1.0, 0.002);
}

TEST(CameraRecorder, StillPictureIsRepeatedJustBeforeTheEnd) {
    Rig rig;
    rig.camera->record(rig.movie);
    rig.push(kT0 - 0.5);
    rig.camera->begin(kT0);
    ASSERT_TRUE(rig.camera->finish(kT0 + 2.0));
    // One picture, taken half a second before the start, carries the whole movie: first at 0, then
    // repeated at 1.9983 so that the track lasts the full two seconds.
    expectTimes(videoFrameTimes(rig.movie), {0, 2.0 - 1.0 / 600});
    // The movie lasts to the end of the recording.
    EXPECT_NEAR(std::stod(probe(rig.movie, "v:0", "duration")), 2.0, 0.002);
}

TEST(CameraRecorder, NothingWrittenGivesFalseAndNoFile) {
    struct Case {
        const char* name;
        // Runs after record() and before finish() or cancel(), so a script decides only whether
        // begin() is called and which frames arrive.
        std::function<void(Rig&)> script;
        bool cancelInstead;
    };
    const Case cases[] = {
        {"no frame at all", [](Rig& r) { r.camera->begin(kT0); }, false},
        {"frames but never begun",
         [](Rig& r) {
             r.push(kT0 - 0.1);
             r.push(kT0 - 0.05);
         },
         false},
        {"cancelled after writing",
         [](Rig& r) {
             r.push(kT0 - 0.1);
             r.camera->begin(kT0);
             r.push(kT0 + 0.1);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.camera->record(rig.movie);
        c.script(rig);
        // cancel() has to remove a movie that already holds frames. In the other cases, finish()
        // returns false because no frame was written, either for want of a frame or because
        // begin() never came.
        if (c.cancelInstead) rig.camera->cancel();
        else EXPECT_FALSE(rig.camera->finish(kT0 + 1));
        EXPECT_FALSE(fs::exists(rig.movie));
    }
}

TEST(CameraRecorder, OpensTheNamedCameraElseTheDefault) {
    struct Case {
        const char* name;
        std::optional<std::string> id;
        // On failure only part of the message is compared, so the denied case needs just the
        // beginning of its sentence.
        std::string expected;  // device id, or the error's message
        bool opens = true;
        std::vector<CameraDevice> devices{{"cam-a", "Desk camera"}, {"cam-b", "Document camera"}};
        bool allowed = true;
    };
    // The default is the first device in the list. An id that no longer exists falls back to it
    // too, and opening fails only when the list is empty or access is denied.
    const Case cases[] = {
        {"the named one", "cam-b", "cam-b"},
        {"an unknown id falls back to the default", "unplugged-cam", "cam-a"},
        {"no id means the default", std::nullopt, "cam-a"},
        {"no camera at all", "cam-a", "No camera is connected.", false, {}},
        {"access denied", std::nullopt, "Zentrope isn't allowed to use the camera", false, {{"cam-a", "Desk camera"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<PushCamera>();
        source->devices = c.devices;
        source->allowed = c.allowed;
        auto opened = CameraRecorder::open(source, c.id);
        ASSERT_EQ(bool(opened), c.opens);
        if (opened) {
            EXPECT_EQ((*opened)->deviceID(), c.expected);
            EXPECT_EQ(source->openedDevice.id, c.expected);
        } else {
            EXPECT_NE(opened.error().message.find(c.expected), std::string::npos) << opened.error().message;
            // A refused open must not have touched the device at all.
            EXPECT_EQ(source->opened.load(), 0);
        }
    }
}

TEST(CameraRecorder, CameraThatVanishesIsReportedAndTheMovieStillReachesTheEnd) {
    Rig rig;
    std::mutex mutex;
    std::optional<Error> reported;
    // The callback may run on another thread than the test, hence the mutex around the stored
    // error.
    rig.camera->setOnError([&](const Error& e) {
        std::lock_guard<std::mutex> lock(mutex);
        reported = e;
    });
    rig.camera->record(rig.movie);
    rig.push(kT0 - 0.1);
    rig.camera->begin(kT0);
    rig.push(kT0 + 0.4);
    rig.source->vanish();
    // The report has been delivered once this returns, so the check below needs no waiting loop.
    rig.settle();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_TRUE(reported);
        EXPECT_EQ(reported->message, "The camera \"Desk camera\" isn't available any more (it was disconnected).");
    }
    ASSERT_TRUE(rig.camera->finish(kT0 + 1.5));
    // After the loss, the last picture, from 0.4, is repeated just before 1.5, so the movie is as
    // long as the recording even though the camera stopped early.
    expectTimes(videoFrameTimes(rig.movie), {0, 0.4, 1.5 - 1.0 / 600});
}

TEST(CameraRecorder, ViewersShareOnePipelineAndRecordingsFollowEachOther) {
    Rig rig;
    std::atomic<int> bubble{0}, preview{0};
    // Viewers receive frames without any recording running. The first is removed after two of the
    // three frames, so the counts are 2 and 3, while the source is opened once for both.
    int a = rig.camera->addViewer([&](const SourceFrame&) { ++bubble; });
    rig.camera->addViewer([&](const SourceFrame&) { ++preview; });
    rig.push(kT0 - 1);
    rig.push(kT0 - 0.9);
    rig.camera->removeViewer(a);
    rig.push(kT0 - 0.8);
    EXPECT_EQ(bubble.load(), 2);
    EXPECT_EQ(preview.load(), 3);
    EXPECT_EQ(rig.source->opened.load(), 1);

    // Two bundles in a row on the one running camera.
    fs::path second = rig.dir / "second.mov";
    rig.camera->record(rig.movie);
    rig.camera->begin(kT0);
    rig.push(kT0 + 0.1);
    ASSERT_TRUE(rig.camera->finish(kT0 + 0.5));
    rig.camera->record(second);
    // This frame comes between record() and begin(), 0.1 s before the second recording's time 0.
    // It becomes that movie's picture at 0, and the frame from 1.2 lands at 0.2, counted from the
    // new start and not from the first recording's.
    rig.push(kT0 + 0.9);
    rig.camera->begin(kT0 + 1);
    rig.push(kT0 + 1.2);
    ASSERT_TRUE(rig.camera->finish(kT0 + 1.5));
    expectTimes(videoFrameTimes(rig.movie), {0, 0.1, 0.5 - 1.0 / 600});
    expectTimes(videoFrameTimes(second), {0, 0.2, 0.5 - 1.0 / 600});
}

TEST(TestPatternCamera, DeliversMovingPicturesStampedOnTheHostClock) {
    auto opened = CameraRecorder::open(makeTestPatternCameraSource(640, 360, 30), std::string(kTestPatternCameraID));
    ASSERT_TRUE(opened) << opened.error().message;
    auto camera = *opened;
    EXPECT_EQ(camera->deviceName(), "Test pattern");
    std::mutex mutex;
    std::vector<SourceFrame> frames;
    camera->addViewer([&](const SourceFrame& f) {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(f);
    });
    // Read before the camera starts and again after it has stopped, so each frame's stamp must lie
    // between the two readings if it comes from the same clock.
    const double before = hostNow();
    std::promise<Status> started;
    camera->start([&](const Status& st) { started.set_value(st); });
    ASSERT_TRUE(started.get_future().get());
    // Waits both for a first frame and for half a second to pass, so that several frames can be
    // compared.
    while (camera->lastFrame() == std::nullopt || hostNow() < before + 0.5)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::promise<void> stopped;
    camera->stop([&] { stopped.set_value(); });
    // stop() reports its completion through the callback. Waiting for it makes sure that the later
    // clock reading comes after the last frame.
    stopped.get_future().get();
    const double after = hostNow();

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].width, 640);
        EXPECT_EQ(frames[i].format, PixelFormat::yuv420VideoRange);
        EXPECT_GE(frames[i].time, before);
        EXPECT_LE(frames[i].time, after);
        if (i) {
            // Strictly rising: two frames with the same stamp would fail as well.
            EXPECT_GT(frames[i].time, frames[i - 1].time);
        }
    }
    // The picture moves: the first and the last frame differ.
    const auto& f0 = frames.front();
    const auto& f1 = frames.back();
    bool differs = false;
    for (int y = 0; y < f0.height && !differs; ++y)
        differs = std::memcmp(f0.planes[0] + y * f0.strides[0], f1.planes[0] + y * f1.strides[0], size_t(f0.width)) != 0;
    EXPECT_TRUE(differs);
}

}  // namespace
