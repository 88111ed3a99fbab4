// SPDX-License-Identifier: GPL-3.0-or-later
// The camera in a real recording: an Xvfb display recorded by the session with a camera beside
// it (the generated test pattern, or a scripted camera through the same interface), read back
// with ffprobe.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Base/HostClock.h"
#include "Capture/CameraRecorder.h"
#include "Capture/RecordingSession.h"
#include "Capture/TestPatternCamera.h"
#include "CaptureSupport.h"
#include "Platform/Linux/LinuxCapture.h"
#include "PushCamera.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// Runs whole recordings against a virtual display and checks what ends up in the bundle when the
// camera works, stays silent, disappears or is cancelled. The display must be up before this
// helper runs, because it asks the X11 source for the main display and hands that same source to
// the session. The tests that record start the camera through started(), pass it here, then call
// begin(), wait on elapsed() and end with finish() or cancel(). The scripted cameras share their
// source with the test, which pushes frames at moments of its own choosing.
std::shared_ptr<RecordingSession> prepared(const fs::path& folder, std::shared_ptr<CameraRecorder> camera) {
    CaptureOptions options;
    auto screen = platform::makeX11ScreenSource();
    auto content = screen->capturableContent();
    EXPECT_TRUE(content);
    options.target = CaptureTarget::display(content->mainDisplay()->id);
    options.fps = 30;
    RecordingSession::Services services;
    services.screen = screen;
    services.camera = std::move(camera);
    auto session = RecordingSession::make(folder, options, services);
    Status st = session->prepare(*content);
    EXPECT_TRUE(st) << (st ? "" : st.error().message);
    return session;
}

// Blocks until the start callback has reported, so the caller gets a camera whose start has
// already succeeded or failed the test. There is no time limit: a source that never reports hangs
// here.
std::shared_ptr<CameraRecorder> started(std::shared_ptr<CameraSource> source) {
    auto camera = CameraRecorder::open(std::move(source), std::nullopt);
    EXPECT_TRUE(camera);
    // Captured by reference from this stack frame. The wait below keeps it alive until the report
    // arrives; a second report would throw, as a promise takes one value.
    std::promise<Status> done;
    (*camera)->start([&](const Status& st) { done.set_value(st); });
    EXPECT_TRUE(done.get_future().get());
    return *camera;
}

TEST(CameraSession, TestPatternCameraRunsFromTimeZeroToTheEnd) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    TempDir dir;
    auto camera = started(makeTestPatternCameraSource(640, 360, 30));
    auto session = prepared(dir / "take", camera);
    // Leaves the camera time to deliver pictures before begin(), since the first frame in
    // camera.mov is expected at exactly 0.
    sleepSeconds(0.3);
    session->begin();
    while (session->elapsed() < 2.0) sleepSeconds(0.02);
    auto recording = session->finish();
    ASSERT_TRUE(recording) << recording.error().message;

    // No corner was set: the bubble's corner falls back to bottom left.
    EXPECT_EQ(recording->recording.meta.hasCamera, std::optional<bool>(true));
    EXPECT_EQ(recording->recording.meta.cameraCorner, std::optional(CameraStyle::Corner::bottomLeft));
    auto reloaded = Recording::load(dir / "take");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->meta.hasCamera, std::optional<bool>(true));

    auto times = videoFrameTimes(dir / "take" / "camera.mov");
    // Two seconds at 30 fps make about 60 frames; asking for half leaves room for a slow machine.
    ASSERT_GE(times.size(), 30u);
    EXPECT_EQ(times.front(), 0);
    EXPECT_NEAR(times.back(), recording->recording.meta.duration, 1.0 / 30);
    // With the line above, the last frame lies at most 1/30 s before the end and never after it.
    EXPECT_LE(times.back(), recording->recording.meta.duration);
    EXPECT_EQ(probe(dir / "take" / "camera.mov", "v:0", "width"), "640");
}

TEST(CameraSession, CameraThatNeverSendsAFrameLeavesNoCameraInTheBundle) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    TempDir dir;
    // Nothing calls push() on this source, so the start succeeds but no picture ever follows.
    auto camera = started(std::make_shared<PushCamera>());
    auto session = prepared(dir / "take", camera);
    session->cameraCorner = CameraStyle::Corner::topRight;
    session->begin();
    while (session->elapsed() < 0.5) sleepSeconds(0.02);
    auto recording = session->finish();
    ASSERT_TRUE(recording) << recording.error().message;
    // Both fields are optionals, so this asks for no value at all rather than a stored false. The
    // corner must be missing although the test set one.
    EXPECT_FALSE(recording->recording.meta.hasCamera);
    EXPECT_FALSE(recording->recording.meta.cameraCorner);
    EXPECT_FALSE(fs::exists(dir / "take" / "camera.mov"));
    EXPECT_TRUE(fs::exists(dir / "take" / "screen.mov"));
}

TEST(CameraSession, CameraUnpluggedMidRecordingLetsItGoOnWithTheLastPicture) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    TempDir dir;
    auto source = std::make_shared<PushCamera>();
    auto camera = started(source);
    auto session = prepared(dir / "take", camera);
    std::optional<Error> failure;
    session->onFailure = [&](const Error& e) { failure = e; };
    session->cameraCorner = CameraStyle::Corner::topRight;

    // Written by the test's thread and read by the frame thread, hence atomic.
    std::atomic<bool> unplug{false};
    // The source vanishes on the thread that pushes, after its loop has ended, so no frame can
    // follow. The thread uses locals by reference and is joined before they go.
    std::thread frames([&] {
        while (!unplug) {
            source->push(hostNow());
            sleepSeconds(1.0 / 30);
        }
        source->vanish();
    });
    sleepSeconds(0.2);
    session->begin();
    while (session->elapsed() < 1.0) sleepSeconds(0.02);
    unplug = true;
    frames.join();
    // The recording runs on after the camera is gone, as long as its owner lets it.
    while (session->elapsed() < 2.5) sleepSeconds(0.02);

    auto recording = session->finish();
    ASSERT_TRUE(recording) << recording.error().message;
    // The message is evaluated only when the check fails, so an empty optional is not
    // dereferenced.
    EXPECT_FALSE(failure) << failure->message;
    // The camera goes at about 1 s; a recording that ended with it would be far shorter than this.
    EXPECT_GT(recording->recording.meta.duration, 2.4);
    EXPECT_EQ(recording->recording.meta.cameraCorner, std::optional(CameraStyle::Corner::topRight));
    EXPECT_FALSE(videoFrameTimes(dir / "take" / "screen.mov").empty());
    // The camera's last picture is held to the end of the recording.
    auto times = videoFrameTimes(dir / "take" / "camera.mov");
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.back(), recording->recording.meta.duration, 1.0 / 30);
}

TEST(CameraSession, CancelRemovesTheFolderAndDisarmsTheCamera) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    TempDir dir;
    auto source = std::make_shared<PushCamera>();
    auto camera = started(source);
    auto session = prepared(dir / "take", camera);
    // One frame before begin() and one after it, so the cancel meets a camera that has already
    // delivered during the recording.
    source->push(hostNow());
    session->begin();
    source->push(hostNow());
    session->cancel();
    EXPECT_FALSE(fs::exists(dir / "take"));
    // Frames after the cancel write nothing anywhere.
    source->push(hostNow());
    // The recorder still has a picture after the cancel: only the writing has ended.
    EXPECT_EQ(camera->lastFrame().has_value(), true);
    EXPECT_FALSE(fs::exists(dir / "take"));
}

}  // namespace
