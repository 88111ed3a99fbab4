// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "MediaFixtures.h"
#include "Media/CompositionReader.h"
#include "Media/TravoComposition.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;

namespace {

// Makes small recordings with ffmpeg, turns each into a TravoComposition and pulls frames and
// sound out of it with a CompositionReader. The reading tests follow one order: make opens the
// files and settles lengths, tracks and volumes, create and startReading prepare a reader, then
// nextVideoFrame or nextAudio is called until it returns an empty value, after which the state is
// completed. The stretched picture lets one output pixel tell which source frame was used, since
// source frame i is checked as luma 16 + 8 x i.
std::shared_ptr<FrameRenderer> stretch(Size canvas, bool camera = false) {
    return std::make_shared<StretchRenderer>(canvas, camera);
}

TEST(TravoComposition, TracksVolumesAndCuts) {
    // The camera has three separate switches: hasCamera is what the bundle states, cameraFile is
    // whether camera.mov exists, and cameraVisible is whether the renderer wants it. The cases
    // expect a track when the first two hold, and reading when all three do.
    struct Case {
        const char* name;
        double systemSeconds;  // 0: no file
        double micSeconds;
        bool hasCamera;
        bool cameraFile;
        bool cameraVisible;
        std::vector<double> expectedVolumes;
        bool expectCameraTrack;
        bool expectCameraRead;
    };
    // The screen lasts 2 s in each case. System sound of 5 s is cut to 2 s, while a microphone
    // file of 0.5 s keeps its length. Volumes are 0.85 for system sound and 1.0 for the
    // microphone, compared in that order.
    const Case cases[] = {
        {"no sound files: no mix", 0, 0, false, false, false, {}, false, false},
        {"only the microphone", 0, 1.0, false, false, false, {1.0}, false, false},
        {"system longer than video is cut, mic shorter ends early", 5.0, 0.5, false, false, false, {0.85, 1.0}, false, false},
        {"hasCamera without camera.mov", 0, 0, true, false, true, {}, false, false},
        {"camera hidden: track kept, not required", 0, 0, true, true, false, {}, true, false},
        {"camera shown", 0, 0, true, true, true, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Recording rec = makeBundle(dir / "b", 64, 48, 2.0, c.hasCamera);
        writeLevelMovie(rec.videoURL(), 64, 48, {0, 0.5, 1.0, 1.5}, 2.0);
        if (c.systemSeconds > 0) writeTone(rec.folder / "system.caf", c.systemSeconds);
        if (c.micSeconds > 0) writeTone(rec.folder / "mic.caf", c.micSeconds, 660, 48000);
        if (c.cameraFile) writeLevelMovie(rec.cameraURL(), 32, 32, {0, 1.0, 2.0}, 3.0);

        auto comp = TravoComposition::make(rec, stretch({128, 96}, c.cameraVisible));
        ASSERT_TRUE(comp) << comp.error().message;
        EXPECT_NEAR(comp->asset.duration(), 2.0, 1e-3);
        EXPECT_EQ(comp->asset.screen.file, rec.videoURL());
        EXPECT_EQ(comp->video.renderSize(), (Size{128, 96}));
        EXPECT_EQ(comp->video.frameRate(), 60);
        EXPECT_DOUBLE_EQ(comp->video.frameDuration(), 1.0 / 60);

        std::vector<double> volumes;
        if (comp->audioMix)
            for (const auto& p : comp->audioMix->inputParameters) {
                volumes.push_back(p.volume);
                EXPECT_LE(p.track.durationSeconds, 2.0 + 1e-6);
                double seconds = p.track.file.filename() == "mic.caf" ? c.micSeconds : c.systemSeconds;
                EXPECT_NEAR(p.track.durationSeconds, std::min(seconds, 2.0), 0.01);
            }
        EXPECT_EQ(volumes, c.expectedVolumes);
        EXPECT_EQ(comp->audioMix.has_value(), !c.expectedVolumes.empty());
        EXPECT_EQ(comp->asset.camera.has_value(), c.expectCameraTrack);
        if (comp->asset.camera) EXPECT_NEAR(comp->asset.camera->durationSeconds, 2.0, 1e-3);  // cut to the screen's
        EXPECT_EQ(comp->readsCamera(), c.expectCameraRead);
    }
}

TEST(TravoComposition, ScreenWithoutVideoNeverSentAFrame) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 64, 48, 1.0);
    // A valid file with sound only: it opens, so the error must be about the missing picture and
    // not about reading.
    ffmpeg("-f lavfi -i sine=duration=1 -c:a aac -f mov '" + rec.videoURL().string() + "'");
    auto comp = TravoComposition::make(rec, stretch({64, 48}));
    ASSERT_FALSE(comp);
    EXPECT_EQ(comp.error().message, "The screen never sent a frame.");
}

// An unreadable screen.mov is a failure to read, not to write, and names the file.
TEST(TravoComposition, UnreadableScreenIsAReadFailure) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 64, 48, 1.0);
    writeText(rec.videoURL(), std::string(4096, 'x'));
    auto comp = TravoComposition::make(rec, stretch({64, 48}));
    ASSERT_FALSE(comp);
    EXPECT_TRUE(comp.error().is(ErrorKind::readFailed));
    EXPECT_EQ(comp.error().message.rfind("Couldn't read the recording: ", 0), 0u) << comp.error().message;
    EXPECT_NE(comp.error().message.find("screen.mov"), std::string::npos) << comp.error().message;
}

// A frame asked for without its screen frame or its output buffer.
TEST(FrameRenderer, MissingFrameError) {
    StretchRenderer renderer({8, 8});
    Bitmap canvas(8, 8);
    SourceFrame screen = makeLevelFrame(8, 8, 0, 1);
    // Each call lacks exactly one thing: an empty SourceFrame with a real canvas, then an empty
    // PixelBuffer with a real screen frame. Both must return an error instead of touching pixels
    // that are not there.
    const std::pair<const char*, Status> cases[] = {
        {"no screen frame", renderer.renderInto(PixelBuffer::of(canvas), SourceFrame{}, nullptr, 0)},
        {"no output buffer", renderer.renderInto(PixelBuffer{}, screen, nullptr, 0)},
    };
    for (const auto& [name, s] : cases) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message, "Missing frame");
        EXPECT_EQ(s.error().domain, "Travo");
        EXPECT_EQ(s.error().code, 1);
    }
    // A missing camera frame only leaves the bubble out.
    SourceFrame noCamera;
    EXPECT_TRUE(renderer.renderInto(PixelBuffer::of(canvas), screen, &noCamera, 0));
}

// Output frames are the canvas size, exactly 1/60 s apart, and each shows the source frame in
// effect at its time, whatever the timing of screen.mov.
TEST(CompositionReader, FramesAtSixtyShowTheSourceFrameInEffect) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 64, 48, 1.0);
    // A first frame at 0, a burst, a long still stretch, then frames off the 60 Hz grid.
    std::vector<double> times{0, 0.02, 0.03, 0.04, 0.3, 0.5001, 0.52, 0.7, 0.71, 0.95};
    writeLevelMovie(rec.videoURL(), 64, 48, times, 1.0);
    auto comp = TravoComposition::make(rec, stretch({96, 64}));
    ASSERT_TRUE(comp) << comp.error().message;

    for (BufferFormat format : {BufferFormat::yuv420, BufferFormat::bgra}) {
        // The second range starts at 0.25 s and lasts 0.5 s, so reading from the middle must find
        // the frame already on show, written at 0.04 s, before a new one arrives at 0.3 s.
        for (TimeRange range : {TimeRange{0, 1.0}, TimeRange{0.25, 0.5}}) {
            CompositionReader::Options options;
            options.videoFormat = format;
            options.timeRange = range;
            auto reader = CompositionReader::create(*comp, options);
            ASSERT_TRUE(reader) << reader.error().message;
            ASSERT_TRUE((*reader)->startReading());
            int k = 0;
            for (;; ++k) {
                auto f = (*reader)->nextVideoFrame();
                ASSERT_TRUE(f) << f.error().message;
                if (!f.value()) break;
                const SourceFrame& frame = *f.value();
                // Times count from the start of the recording, not of the range: the first frame
                // of the second range is at 0.25 s.
                double t = range.start + k / 60.0;
                EXPECT_DOUBLE_EQ(frame.time, t);
                EXPECT_EQ(frame.width, 96);
                EXPECT_EQ(frame.height, 64);
                int expected = 0;
                // The frame in effect is the last one that starts at or before t. In the first
                // range at k = 2, t is 0.0333, so the frame at 0.03 (index 2) shows and the one at
                // 0.02 is passed over. The 1e-9 keeps a frame that starts exactly at t from being
                // lost to rounding.
                for (size_t i = 0; i < times.size(); ++i)
                    if (times[i] <= t + 1e-9) expected = int(i);
                int luma;
                if (format == BufferFormat::yuv420) {
                    luma = frame.planes[0][frame.strides[0] * 32 + 48];
                } else {
                    // Byte 1 of a BGRA pixel is green; for grey it is the full-range level,
                    // brought back here to video range. Level 9 has luma 88, which is green 84,
                    // and 16 + 84 x 219 / 255 gives 88 again.
                    luma = 16 + frame.planes[0][frame.strides[0] * 32 + 48 * 4 + 1] * 219 / 255;
                }
                // Levels are 8 luma steps apart, so 0.3 of a level allows about 2 steps of coding
                // loss and still tells neighbours apart.
                EXPECT_NEAR((luma - 16) / 8.0, expected, 0.3) << "t = " << t;
            }
            EXPECT_EQ(k, int(std::round(range.duration * 60)));
            EXPECT_EQ((*reader)->state(), CompositionReader::State::completed);
        }
    }
}

TEST(CompositionReader, MixesSoundAtVolumesAndCutsIt) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 64, 48, 1.0);
    writeLevelMovie(rec.videoURL(), 64, 48, {0, 0.5}, 1.0);
    // Constant signals make the mix easy to check: 0.5 system at 44.1 kHz mono, 0.25 mic.
    ffmpeg("-f lavfi -i aevalsrc=0.5:s=44100:d=3 -c:a pcm_f32le '" + (rec.folder / "system.caf").string() + "'");
    ffmpeg("-f lavfi -i aevalsrc=0.25:s=48000:d=0.5 -c:a pcm_f32le '" + (rec.folder / "mic.caf").string() + "'");
    auto comp = TravoComposition::make(rec, stretch({64, 48}));
    ASSERT_TRUE(comp);
    CompositionReader::Options options;
    options.readVideo = false;
    options.timeRange = TimeRange{0.25, 0.75};
    auto reader = CompositionReader::create(*comp, options);
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->startReading());
    std::vector<float> left;
    for (;;) {
        auto chunk = (*reader)->nextAudio(1000);
        ASSERT_TRUE(chunk);
        if (!chunk.value()) break;
        left.insert(left.end(), chunk.value()->left.begin(), chunk.value()->left.end());
    }
    // The range sets the length, 36000 samples, even though the microphone ends at 0.5 s.
    ASSERT_EQ(left.size(), size_t(0.75 * 48000));
    // 0.25 .. 0.5: both (0.85 × 0.5 + 0.25); 0.5 .. 1.0: system only. The tone is cut at 1 s.
    EXPECT_NEAR(left[4800], 0.85 * 0.5 + 0.25, 0.01);
    // Indexes count from the range's start: 4800 is 0.1 s in, at 0.35 s of the recording, where
    // both sounds play; 20000 is 0.417 s in, at 0.667 s, after the microphone ended.
    EXPECT_NEAR(left[20000], 0.85 * 0.5, 0.01);
    EXPECT_EQ((*reader)->state(), CompositionReader::State::completed);
}

// Every file is opened once: the first reader reads the screen, camera and sound `make` opened,
// even once they are gone from the folder; a second reader has to open them again.
TEST(CompositionReader, FirstReaderReadsWhatMakeOpened) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 64, 48, 0.5, true);
    writeLevelMovie(rec.videoURL(), 64, 48, {0, 0.25}, 0.5);
    writeLevelMovie(rec.cameraURL(), 32, 32, {0}, 0.5);
    writeTone(rec.folder / "system.caf", 0.5);
    auto comp = TravoComposition::make(rec, stretch({64, 48}, true));
    ASSERT_TRUE(comp);
    ASSERT_TRUE(comp->readsCamera());
    // Removed after make, so only files already open can still be read; on Linux an open file
    // keeps its data after its name is gone.
    for (const char* name : {"screen.mov", "camera.mov", "system.caf"}) std::filesystem::remove(rec.folder / name);

    auto reader = CompositionReader::create(*comp, {});
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_TRUE((*reader)->hasAudio());
    ASSERT_TRUE((*reader)->startReading());
    int frames = 0;
    for (;;) {
        auto f = (*reader)->nextVideoFrame();
        ASSERT_TRUE(f) << f.error().message;
        if (!f.value()) break;
        ++frames;
    }
    int64_t samples = 0;
    for (;;) {
        auto chunk = (*reader)->nextAudio(1000);
        ASSERT_TRUE(chunk) << chunk.error().message;
        if (!chunk.value()) break;
        samples += chunk.value()->sampleCount();
    }
    // Half a second gives 30 frames at 60 per second and 24000 samples at 48 kHz, so the removal
    // cut nothing short.
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(samples, 24000);
    EXPECT_EQ((*reader)->state(), CompositionReader::State::completed);

    // The first reader took the open files, so this one has to go by path; it fails in create,
    // before any reading starts.
    auto again = CompositionReader::create(*comp, {});
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message.find("screen.mov"), std::string::npos) << again.error().message;
}

}  // namespace
