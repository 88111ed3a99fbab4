// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "MediaFixtures.h"
#include "Media/VideoDecoder.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;

namespace {

// The frame in effect at t according to ffprobe's list: the last one at or before t, else the first.
double expectedAt(const std::vector<double>& times, double t) {
    double result = times.front();
    for (double x : times)
        if (x <= t + 1e-6) result = x;
    return result;
}

class VideoDecoderCodecs : public ::testing::TestWithParam<std::string> {};

TEST_P(VideoDecoderCodecs, ReportsInfoAndFindsTheFrameInEffect) {
    TempDir dir;
    auto file = dir / "screen.mov";
    makeVariableRateMovie(file, GetParam());
    auto times = frameTimes(file);
    ASSERT_EQ(times.size(), 30u);

    auto decoder = VideoDecoder::open(file);
    ASSERT_TRUE(decoder) << decoder.error().message;
    const VideoInfo& info = (*decoder)->info();
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.frameCount, 30);
    EXPECT_NEAR(info.durationSeconds, std::stod(probe(file, "", "format=duration")), 1e-3);
    EXPECT_EQ(info.codecName, GetParam() == "libx264" ? "h264" : "hevc");

    // Forward in output-frame steps, then jumps back and far ahead, then past the end.
    std::vector<double> queries;
    for (double t = 0; t < 2.6; t += 1.0 / 60) queries.push_back(t);
    for (double t : {0.05, 2.2, 0.95, 1.4999, 1.5, 0.0, 2.45, 99.0, 0.31}) queries.push_back(t);
    for (double t : queries) {
        auto frame = (*decoder)->frameAt(t);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_NEAR(frame->time, expectedAt(times, t), 1e-4) << "t = " << t;
        EXPECT_EQ(frame->width, 320);
        EXPECT_TRUE(frame->isValid());
        EXPECT_TRUE(frame->format == PixelFormat::yuv420VideoRange || frame->format == PixelFormat::yuv420FullRange);
    }
}

// A decoder whose first request lands on a key frame after a seek has not seen the file's first
// frame: going back from there still finds the earlier frame (sparse recordings of a still
// screen make this the common case).
TEST_P(VideoDecoderCodecs, GoesBackAfterAFirstJumpAhead) {
    TempDir dir;
    auto file = dir / "screen.mov";
    makeVariableRateMovie(file, GetParam());
    auto times = frameTimes(file);
    ASSERT_GE(times.size(), 3u);
    for (double first : times) {
        auto decoder = VideoDecoder::open(file);
        ASSERT_TRUE(decoder);
        ASSERT_TRUE((*decoder)->frameAt(first));
        for (double back : {times[1], times[0]}) {
            if (back >= first) continue;
            auto frame = (*decoder)->frameAt(back);
            ASSERT_TRUE(frame);
            EXPECT_NEAR(frame->time, back, 1e-4) << "from " << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoderCodecs, ::testing::Values("libx264", "libx265"));

// A picture's identity: a hash of its luma rows.
uint64_t lumaHash(const SourceFrame& f) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            h = (h ^ f.planes[0][size_t(y) * size_t(f.strides[0]) + size_t(x)]) * 1099511628211ull;
    return h;
}

// Seeks go to the key frame before the target, found in the frame list read at open, and stop at
// the target: every target shows exactly the picture sequential decoding shows at that time, in a
// fragmented file as the recorder writes it (no B-frames: the list comes from the demuxer's
// index) and in one with B-frames (no list: the demuxer finds the key frame); on frame threads
// and on slice threads (four slices a frame, as the recorder writes several).
class VideoDecoderSeeks : public ::testing::TestWithParam<const char*> {};

TEST_P(VideoDecoderSeeks, LandOnTheExactFrame) {
    TempDir dir;
    auto file = dir / "screen.mov";
    ffmpeg(std::string("-f lavfi -i testsrc2=size=160x96:rate=30 -frames:v 120 -c:v libx264 -g 30 -slices 4 -pix_fmt yuv420p ") +
           GetParam() + " '" + file.string() + "'");
    auto times = frameTimes(file);
    auto keys = keyFrameTimes(file);
    ASSERT_EQ(times.size(), 120u);
    ASSERT_EQ(keys.size(), 4u);

    std::map<int64_t, uint64_t> reference;  // picture by time in ms
    {
        auto decoder = VideoDecoder::open(file);
        ASSERT_TRUE(decoder);
        for (;;) {
            auto f = (*decoder)->next();
            ASSERT_TRUE(f);
            if (!f.value()) break;
            reference[std::llround(f.value()->time * 1000)] = lumaHash(*f.value());
        }
    }
    ASSERT_EQ(reference.size(), 120u);

    auto decoder = VideoDecoder::open(file);
    ASSERT_TRUE(decoder);
    const bool listsFrames = std::string(GetParam()).find("-bf 0") != std::string::npos;
    struct Target {
        const char* name;
        double t;
    } targets[] = {
        {"mid-GOP", times[45]},
        {"the first frame", times[0]},
        {"the last frame", times.back()},
        {"on a key frame", keys[2]},
        {"just before a key frame", keys[2] - 0.001},
        {"back into an earlier GOP", times[17]},
        {"between two frames", times[70] + 0.01},
        {"forward in the same GOP", times[75]},
        {"past the end", 99.0},
        {"before the start", -1.0},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        double expected = expectedAt(times, target.t);
        auto listed = (*decoder)->frameTimeAt(target.t);
        auto key = (*decoder)->keyFrameTimeAt(target.t);
        ASSERT_EQ(listed.has_value(), listsFrames);
        ASSERT_EQ(key.has_value(), listsFrames);
        if (listsFrames) {
            EXPECT_NEAR(*listed, expected, 1e-4);
            EXPECT_NEAR(*key, expectedAt(keys, expected), 1e-4);
        }

        auto frame = (*decoder)->frameAt(target.t);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_NEAR(frame->time, expected, 1e-4);
        EXPECT_EQ(lumaHash(*frame), reference[std::llround(expected * 1000)]);
    }

    // Again on slice threads, as the player decodes, the codec opened anew with the file left
    // near its end.
    ASSERT_TRUE((*decoder)->frameAt(times[100]));
    VideoDecoder::Options slices;
    slices.threading = VideoDecoder::Options::Threading::slices;
    ASSERT_TRUE((*decoder)->reopen(slices));
    for (const Target& target : targets) {
        SCOPED_TRACE(std::string("slices, ") + target.name);
        double expected = expectedAt(times, target.t);
        auto frame = (*decoder)->frameAt(target.t);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_NEAR(frame->time, expected, 1e-4);
        EXPECT_EQ(lumaHash(*frame), reference[std::llround(expected * 1000)]);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, VideoDecoderSeeks,
                         ::testing::Values("-bf 0 -movflags +frag_keyframe+empty_moov+default_base_moof", "-bf 3"),
                         [](const auto& info) {
                             return info.index == 0 ? std::string("Fragmented") : std::string("BFrames");
                         });

// Reading on frame by frame, as an export does, decodes each frame once: in a file with B-frames
// (no frame list: the index holds decode times, a key frame shows a few frames after it is
// decoded) stepping onto the frames just before a key frame must not seek, since the demuxer
// would go back to the key frame before and decode that whole GOP again. H.264 with B-frames, and
// HEVC with open GOPs and B-frames as x265 writes by default.
class VideoDecoderReadsOn : public ::testing::TestWithParam<const char*> {};

TEST_P(VideoDecoderReadsOn, DecodesEachFrameOnce) {
    TempDir dir;
    auto file = dir / "screen.mov";
    ffmpeg(std::string("-f lavfi -i testsrc2=size=160x96:rate=60 -frames:v 240 ") + GetParam() + " -pix_fmt yuv420p '" +
           file.string() + "'");
    auto times = frameTimes(file);
    ASSERT_EQ(times.size(), 240u);
    ASSERT_GE(keyFrameTimes(file).size(), 4u);
    auto decoder = VideoDecoder::open(file);
    ASSERT_TRUE(decoder);
    for (size_t k = 0; k < times.size(); ++k) {
        auto frame = (*decoder)->frameAt(double(k) / 60);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_NEAR(frame->time, expectedAt(times, double(k) / 60), 1e-4) << k;
    }
    EXPECT_EQ((*decoder)->framesDecoded(), 240);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoderReadsOn,
                         ::testing::Values("-c:v libx264 -g 50 -bf 3",
                                           "-c:v libx265 -x265-params keyint=50:min-keyint=50:log-level=error"),
                         [](const auto& info) { return info.index == 0 ? std::string("H264") : std::string("HEVC"); });

TEST(VideoDecoder, SequentialFramesOutliveTheDecoder) {
    TempDir dir;
    auto file = dir / "screen.mov";
    makeVariableRateMovie(file);
    std::vector<SourceFrame> frames;
    {
        auto decoder = VideoDecoder::open(file);
        ASSERT_TRUE(decoder);
        for (;;) {
            auto f = (*decoder)->next();
            ASSERT_TRUE(f);
            if (!f.value()) break;
            frames.push_back(*f.value());
        }
    }
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end(),
                               [](const SourceFrame& a, const SourceFrame& b) { return a.time < b.time; }));
    // The planes stay readable after the decoder is gone: the frames keep their buffers.
    long sum = 0;
    for (const auto& f : frames) sum += f.planes[0][f.strides[0] * (f.height - 1) + f.width - 1];
    EXPECT_GT(sum, 0);
}

TEST(VideoDecoder, FailsClearly) {
    TempDir dir;
    auto missing = VideoDecoder::open(dir / "nothing.mov");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("nothing.mov"), std::string::npos);

    auto soundOnly = dir / "sound.mov";
    ffmpeg("-f lavfi -i sine=frequency=440:duration=1 -c:a aac '" + soundOnly.string() + "'");
    auto noVideo = VideoDecoder::open(soundOnly);
    ASSERT_FALSE(noVideo);
    EXPECT_TRUE(noVideo.error().is(ErrorKind::noVideoTrack));

    auto garbage = dir / "garbage.mov";
    writeText(garbage, std::string(4096, 'x'));
    EXPECT_FALSE(VideoDecoder::open(garbage));
}

}  // namespace
