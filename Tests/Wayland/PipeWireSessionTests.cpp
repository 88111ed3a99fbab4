// SPDX-License-Identifier: GPL-3.0-or-later
// A whole recording session over a PipeWire screen source: the same recorder, writer and bundle
// as on X11, with the pointer from the stream's cursor metadata.

#include <algorithm>
#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

#include "Base/HostClock.h"
#include "Bundle/Recording.h"
#include "Capture/RecordingSession.h"
#include "Library/RecordingCheck.h"
#include "Platform/Linux/Wayland/EvdevInput.h"
#include "Platform/Linux/Wayland/PipeWireScreenStream.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"
#include "VideoProbe.h"
#include "WaylandSupport.h"

using namespace travo;
using namespace travo::platform;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// One pixel of the middle of the first frame, as R, G, B.
std::vector<int> middlePixel(const fs::path& movie) {
    CommandResult r = runCommand("ffmpeg -v error -i '" + movie.string() +
                                 "' -frames:v 1 -vf 'crop=2:2:iw/2:ih/2,format=rgb24' -f rawvideo - 2>/dev/null");
    if (r.out.size() < 3) return {};
    return {uint8_t(r.out[0]), uint8_t(r.out[1]), uint8_t(r.out[2])};
}

struct Outcome {
    // events.log as it stood halfway through (what a recording rebuilt after a crash keeps).
    std::string noteWhileRecording;
    std::optional<Recording> recording;
    std::optional<Error> failure;
    CaptureSummary capture;
};

// Records the producer for `seconds`, ending it after `endProducerAfter` seconds when given.
// `scale`: the monitor's pixels per point (the producer's pixels stay kWidth x kHeight).
Outcome recordProducer(const fs::path& folder, double seconds, std::optional<double> endProducerAfter,
                       bool cursorMetadata = true, double scale = 1, int producerFps = 30) {
    auto producer = TestProducer::start(
        kWidth, kHeight, producerFps,
        [](int i) {
            TestProducer::Frame f;
            f.bgrx = 0xff2080e0;  // R 0x20, G 0x80, B 0xe0
            f.cursor.x = 40 + 4 * (i % 50);
            f.cursor.y = 60;
            f.cursor.shape = (i / 15) % 2;
            return f;
        },
        cursorMetadata);
    EXPECT_TRUE(producer);
    Outcome out;
    if (!producer) return out;
    CapturableDisplay display;
    display.id = 1;
    display.frame = Rect(0, 0, kWidth / scale, kHeight / scale);
    display.scale = scale;
    display.main = true;
    auto source = std::make_shared<PipeWireScreenSource>(PipeWireRemote{-1, producer->nodeID()}, display,
                                                         std::make_shared<StreamCursor>());
    CaptureOptions options;
    options.target = CaptureTarget::mainDisplay();
    options.fps = 30;
    RecordingSession::Services services;
    services.screen = source;
    services.inputLogger = waylandInputRecorderFactory(source->cursor());
    auto session = RecordingSession::make(folder, options, services);
    std::mutex lock;
    session->onFailure = [&](const Error& e) {
        std::lock_guard<std::mutex> l(lock);
        if (!out.failure) out.failure = e;
    };
    auto content = source->capturableContent();
    Status prepared = session->prepare(*content);
    EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().message);
    if (!prepared) return out;
    sleepSeconds(0.3);
    session->begin();
    const double start = hostNow();
    bool ended = false;
    while (hostNow() - start < seconds) {
        if (endProducerAfter && !ended && hostNow() - start >= *endProducerAfter) {
            producer->end();
            ended = true;
        }
        {
            std::lock_guard<std::mutex> l(lock);
            if (out.failure) break;
        }
        if (out.noteWhileRecording.empty() && hostNow() - start >= seconds / 2 && fs::exists(folder / kEventsNoteFile))
            out.noteWhileRecording = readText(folder / kEventsNoteFile);
        sleepSeconds(0.02);
    }
    auto finished = session->finish();
    EXPECT_TRUE(finished) << (finished ? "" : finished.error().message);
    if (finished) {
        out.recording = finished->recording;
        out.capture = finished->capture;
    }
    return out;
}

}  // namespace

TEST(PipeWireSession, RecordsTheStreamAndTheCursorIntoABundle) {
    auto pipewire = TestPipeWire::start();
    ASSERT_TRUE(pipewire);
    TempDir dir;
    Outcome out = recordProducer(dir / "take", 2.0, std::nullopt);
    ASSERT_TRUE(out.recording);
    EXPECT_FALSE(out.failure);
    auto loaded = Recording::load(dir / "take");
    ASSERT_TRUE(loaded) << loaded.error().message;
    const Recording& r = *loaded;
    EXPECT_EQ(r.meta.videoSize, Size(kWidth, kHeight));
    EXPECT_FALSE(r.meta.tracksKeys) << "no input device can be read here";
    EXPECT_GT(out.capture.framesWritten, 30);

    std::vector<int> rgb = middlePixel(dir / "take" / "screen.mov");
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_NEAR(rgb[0], 0x20, 8);
    EXPECT_NEAR(rgb[1], 0x80, 8);
    EXPECT_NEAR(rgb[2], 0xe0, 8);

    // Moves: the producer's positions (40 + 4k, 60), in order of time, from the starting one at
    // time 0 on (never a made-up corner).
    ASSERT_GE(r.events.moveCount(), 10u);
    EXPECT_EQ(r.events.moves[0], 0);
    for (size_t i = 0; i < r.events.moveCount(); ++i) {
        double x = r.events.moves[3 * i + 1], y = r.events.moves[3 * i + 2];
        EXPECT_EQ(y, 60) << i;
        EXPECT_EQ(std::fmod(x - 40, 4), 0) << i;
        if (i > 0) {
            EXPECT_GE(r.events.moves[3 * i], r.events.moves[3 * (i - 1)]);
        }
    }
    // No input device here: events.log says so, and says nothing about the cursor.
    EXPECT_EQ(readText(dir / "take" / kEventsNoteFile), inputDevicesNote(findInputDevices(), false, false) + "\n");
    // Both pictures, each a shape with its file, switching as the producer switched.
    ASSERT_EQ(r.events.cursorImages.size(), 2u);
    for (const auto& [id, image] : r.events.cursorImages) {
        EXPECT_TRUE(fs::exists(r.cursorsFolder() / image.file)) << id;
        EXPECT_EQ(image.size, Size(TestProducer::kPictureSize, TestProducer::kPictureSize));
    }
    EXPECT_GE(r.events.cursors.size(), 3u);
}

TEST(PipeWireSession, AStreamThatEndsEndsTheRecordingWithTheBundleSaved) {
    auto pipewire = TestPipeWire::start();
    ASSERT_TRUE(pipewire);
    TempDir dir;
    Outcome out = recordProducer(dir / "take", 10.0, 1.0);
    ASSERT_TRUE(out.failure) << "the end of the stream reaches the owner";
    EXPECT_NE(out.failure->message.find("no longer shared"), std::string::npos) << out.failure->message;
    ASSERT_TRUE(out.recording);
    EXPECT_LT(out.recording->meta.duration, 5.0);
    EXPECT_GT(out.capture.framesWritten, 10);
    auto loaded = Recording::load(dir / "take");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_FALSE(middlePixel(dir / "take" / "screen.mov").empty());
}

TEST(PipeWireSession, WithoutCursorMetadataTheCheckSaysWhyThereIsNoCursor) {
    auto pipewire = TestPipeWire::start();
    ASSERT_TRUE(pipewire);
    TempDir dir;
    Outcome out = recordProducer(dir / "take", 1.5, std::nullopt, false);
    ASSERT_TRUE(out.recording);
    EXPECT_GT(out.capture.framesWritten, 10);
    EXPECT_EQ(out.recording->events.moveCount(), 0u) << "no position is made up";
    EXPECT_TRUE(out.recording->events.cursorImages.empty());
    EXPECT_FALSE(out.recording->meta.tracksKeys);

    const std::string inputNote = inputDevicesNote(findInputDevices(), false, false);
    EXPECT_EQ(readText(dir / "take" / kEventsNoteFile), std::string(kNoCursorMetadataNote) + "\n" + inputNote + "\n");
    // While it ran, the folder already said why there are no clicks or keys (the cursor's
    // metadata can still come then), so a recording rebuilt after a crash says it too.
    EXPECT_EQ(out.noteWhileRecording, inputNote + "\n");
    RecordingCheck::Report report = RecordingCheck::run(dir / "take");
    ASSERT_TRUE(report.recording);
    std::vector<std::string> printed;
    for (const auto& f : report.findings) printed.push_back(f.description());
    auto at = std::find(printed.begin(), printed.end(), "  PROBLEM  No cursor positions logged.");
    ASSERT_NE(at, printed.end());
    ASSERT_GE(printed.end() - at, 3);
    EXPECT_EQ(at[1], "  warning  " + std::string(kNoCursorMetadataNote));
    EXPECT_EQ(at[2], "  warning  " + inputNote);
}

// A compositor sends pictures only when something changed (here one a second): the last one is
// written again every half second all the same, so that a crash costs at most the last second.
TEST(PipeWireSession, AStillScreenIsWrittenEveryHalfSecond) {
    auto pipewire = TestPipeWire::start();
    ASSERT_TRUE(pipewire);
    TempDir dir;
    Outcome out = recordProducer(dir / "take", 4.0, std::nullopt, true, 1, 1);
    ASSERT_TRUE(out.recording);
    auto times = videoFrameTimes(dir / "take" / "screen.mov");
    ASSERT_GE(times.size(), 7u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], 0.6) << "at " << times[i];
}

TEST(PipeWireSession, AScaledMonitorIsRecordedInPixelsWithEventsInPoints) {
    auto pipewire = TestPipeWire::start();
    ASSERT_TRUE(pipewire);
    TempDir dir;
    Outcome out = recordProducer(dir / "take", 1.5, std::nullopt, true, 2);
    ASSERT_TRUE(out.recording);
    auto loaded = Recording::load(dir / "take");
    ASSERT_TRUE(loaded) << loaded.error().message;
    const Recording& r = *loaded;
    EXPECT_EQ(r.meta.scale, 2);
    EXPECT_EQ(r.meta.videoSize, Size(kWidth, kHeight));
    EXPECT_EQ(r.meta.captureRect, Rect(0, 0, kWidth / 2, kHeight / 2));
    // The producer's cursor at pixel (40 + 4k, 60) is at point (20 + 2k, 30).
    ASSERT_GE(r.events.moveCount(), 10u);
    for (size_t i = 0; i < r.events.moveCount(); ++i) {
        EXPECT_EQ(r.events.moves[3 * i + 2], 30) << i;
        EXPECT_EQ(std::fmod(r.events.moves[3 * i + 1] - 20, 2), 0) << i;
    }
    // And back to the video's pixels where the cursor is drawn.
    auto m = r.events.move(r.events.moveCount() - 1);
    EXPECT_EQ(r.videoPoint(m.p, m.t), Point(m.p.x * 2, 60));
    // Cursor pictures keep their size in points: 16 pixels are 8 points.
    ASSERT_FALSE(r.events.cursorImages.empty());
    EXPECT_EQ(r.events.cursorImages.begin()->second.size, Size(8, 8));
}

TEST(PipeWireSession, TheProbeReadsTheStreamsPixelSize) {
    auto pipewire = TestPipeWire::start();
    ASSERT_TRUE(pipewire);
    auto producer = TestProducer::start(kWidth, kHeight, 30, [](int) { return TestProducer::Frame{}; });
    ASSERT_TRUE(producer);
    auto size = probePipeWireVideoSize({-1, producer->nodeID()});
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(*size, Size(kWidth, kHeight));
    // A node that went away: an error, not a hang.
    const uint32_t node = producer->nodeID();
    producer.reset();
    auto none = probePipeWireVideoSize({-1, node}, 2);
    EXPECT_FALSE(none);
}
