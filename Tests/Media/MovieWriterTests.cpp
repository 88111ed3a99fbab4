// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "MediaFixtures.h"
#include "Media/MovieWriter.h"
#include "Media/VideoDecoder.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
using Track = MovieWriter::Track;

namespace {

// Drives MovieWriter through whole recordings and checks the files with other tools: ffprobe for
// streams and times, topLevelAtoms for the box layout, VideoDecoder for a truncated file. The
// parameterized test feeds generated frames and sound in step, finishes the writer, then compares
// the probed frames with the times it sent. The remaining tests cover recovery of a cut fragmented
// file, the readiness rules between tracks, and errors and cancelling. Writers go through create,
// start, append and finish or cancel in that order, inside a TempDir of the test's own.
std::vector<std::pair<double, bool>> framesWithKeys(const std::filesystem::path& file) {
    auto r = runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time,key_frame -of csv=p=0 '" +
                        file.string() + "'");
    std::vector<std::pair<double, bool>> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // ffprobe prints the key flag first whatever order was asked for, as in "1,0.500000", so
        // the time is taken from after the comma.
        auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        out.emplace_back(std::stod(line.substr(comma + 1)), line.substr(0, comma) == "1");
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One row of the parameter table. The name becomes the end of the gtest name, so it must be unique
// and use only letters, digits and underscores.
struct WriterCase {
    const char* name;
    MovieWriter::Codec codec;
    MovieWriter::Container container;
    bool bgra;
    bool sound;
    bool variableRate;
};

class MovieWriterCases : public ::testing::TestWithParam<WriterCase> {};

TEST_P(MovieWriterCases, WritesWhatItIsGiven) {
    const WriterCase& c = GetParam();
    TempDir dir;
    auto file = dir / (c.container == MovieWriter::Container::quickTime ? "out.mov" : "out.mp4");
    MovieWriter::Settings s;
    s.container = c.container;
    // The container picks the layout: MPEG-4 cases move the header to the front, QuickTime cases
    // write one-second fragments. The box checks at the end of the test follow these two settings.
    s.fastStart = c.container == MovieWriter::Container::mpeg4;
    s.fragmentSeconds = c.container == MovieWriter::Container::quickTime ? 1 : 0;
    s.video.codec = c.codec;
    s.video.width = 320;
    s.video.height = 180;
    s.video.bitRate = int64_t(0.14 * 320 * 180 * 60);
    s.video.profile = "high";
    s.video.preset = "ultrafast";
    // Sixtieths hold i / 60 exactly but not steps of 0.033 s: the last frame would round to 38
    // ticks and be about 6 ms off. At 90000 a 0.033 s step is exactly 2970 ticks.
    s.video.timeScale = c.variableRate ? 90000 : 60;
    if (c.sound) s.audio = MovieWriter::AudioSettings{};
    auto writer = MovieWriter::create(file, s);
    ASSERT_TRUE(writer) << writer.error().message;
    MovieWriter& w = **writer;
    ASSERT_TRUE(w.start(0));

    // Variable rate: bursts and a 2.5 s pause, as a screen that only changes sometimes sends.
    std::vector<double> times;
    // The first burst ends at 0.483 s and the second runs from 3.0 to 3.627 s, making 50 frames;
    // the steady case has 240.
    if (c.variableRate) {
        for (int i = 0; i < 30; ++i) times.push_back(i / 60.0);
        for (int i = 0; i < 20; ++i) times.push_back(3.0 + i * 0.033);
    } else {
        for (int i = 0; i < 240; ++i) times.push_back(i / 60.0);
    }
    double end = c.variableRate ? times.back() + 0.5 : 4.0;
    // Four seconds at 48 kHz are 192000 samples per channel, exactly 192 blocks of 1000, so the
    // last block never reads past the end.
    std::vector<float> left(48000 * 4), right(48000 * 4);
    for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = 0.25f * std::sin(i * 2 * M_PI * 440 / 48000);
    size_t soundDone = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        SourceFrame f = c.bgra ? makeBgraFrame(320, 180, times[i], int(i)) : makeYuvFrame(320, 180, times[i], int(i));
        ASSERT_TRUE(w.appendVideo(f));
        // Sound is added only while the writer wants it, which interleaves the tracks as a real
        // caller would.
        while (c.sound && soundDone < left.size() && w.readyFor(Track::audio)) {
            const float* planes[2] = {left.data() + soundDone, right.data() + soundDone};
            ASSERT_TRUE(w.appendAudio(planes, 1000));
            soundDone += 1000;
        }
    }
    w.markFinished(Track::video);
    // The rest of the sound goes in without asking readyFor, since no further frame will arrive.
    while (c.sound && soundDone < left.size()) {
        const float* planes[2] = {left.data() + soundDone, right.data() + soundDone};
        ASSERT_TRUE(w.appendAudio(planes, 1000));
        soundDone += 1000;
    }
    // The end time gives the last frame its length: 0.5 s in the variable case, from 3.627 to
    // 4.127 s. The stream duration is checked against it below.
    Status finished = w.finish(end);
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_EQ(w.state(), MovieWriter::State::completed);

    EXPECT_EQ(probe(file, "v:0", "stream=codec_name"), c.codec == MovieWriter::Codec::h264 ? "h264" : "hevc");
    if (c.codec == MovieWriter::Codec::h264) {
        EXPECT_EQ(probe(file, "v:0", "stream=profile"), "High");
    }
    EXPECT_EQ(probe(file, "v:0", "stream=width,height"), "320\n180");
    EXPECT_EQ(probe(file, "v:0", "stream=color_primaries,color_transfer,color_space"), "bt709\nbt709\nbt709");
    // Without sound the selection matches no stream and the output is empty. Selecting "a" instead
    // of "a:0" would also show a second audio stream as an extra line.
    EXPECT_EQ(probe(file, "a", "stream=codec_name"), std::string(c.sound ? "aac" : ""));
    if (c.sound) {
        EXPECT_EQ(probe(file, "a:0", "stream=sample_rate,channels"), "48000\n2");
        // AAC codes blocks of 1024 samples, about 21 ms at 48 kHz, so the length need not match
        // exactly.
        EXPECT_NEAR(std::stod(probe(file, "a:0", "stream=duration")), 4.0, 0.05);
    }

    auto frames = framesWithKeys(file);
    ASSERT_EQ(frames.size(), times.size());
    // Starting far below zero makes the check fail if the first frame is not a key frame. In the
    // variable case it also requires a key frame at 3.0 s, because the pause alone exceeds 2 s.
    double lastKey = -10;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_NEAR(frames[i].first, times[i], 1e-3) << i;
        if (frames[i].second) lastKey = frames[i].first;
        EXPECT_LE(frames[i].first - lastKey, 2.0 + 1e-6) << "no key frame for more than 2 s before " << frames[i].first;
    }
    EXPECT_NEAR(std::stod(probe(file, "v:0", "stream=duration")), end, 0.02);

    auto atoms = topLevelAtoms(file);
    auto moov = std::find(atoms.begin(), atoms.end(), "moov");
    auto mdat = std::find(atoms.begin(), atoms.end(), "mdat");
    ASSERT_NE(moov, atoms.end());
    // Both are positions in one vector in file order, so the smaller iterator is the earlier box.
    if (s.fastStart) {
        EXPECT_LT(moov, mdat) << "movie header must come first";
    }
    // A moof box heads each fragment and does not occur in an unfragmented file.
    if (s.fragmentSeconds > 0) {
        EXPECT_NE(std::find(atoms.begin(), atoms.end(), "moof"), atoms.end());
    }
}

// Both codecs run in both containers. The QuickTime rows have variable rate, the MPEG-4 rows a
// steady one, and a single row carries sound.
INSTANTIATE_TEST_SUITE_P(Writer, MovieWriterCases,
                         ::testing::Values(WriterCase{"CaptureH264VariableRateBgra", MovieWriter::Codec::h264,
                                                      MovieWriter::Container::quickTime, true, false, true},
                                           WriterCase{"ExportH264WithSound", MovieWriter::Codec::h264,
                                                      MovieWriter::Container::mpeg4, true, true, false},
                                           WriterCase{"ExportHevcYuv", MovieWriter::Codec::hevc,
                                                      MovieWriter::Container::mpeg4, false, false, false},
                                           WriterCase{"CaptureHevcVariableRateYuv", MovieWriter::Codec::hevc,
                                                      MovieWriter::Container::quickTime, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture killed part-way leaves every completed fragment readable.
TEST(MovieWriter, FragmentedFileCutShortStillDecodes) {
    TempDir dir;
    auto file = dir / "screen.mov";
    MovieWriter::Settings s;
    s.container = MovieWriter::Container::quickTime;
    s.fragmentSeconds = 0.5;
    s.video.width = 160;
    s.video.height = 96;
    s.video.preset = "ultrafast";
    s.video.tune = "zerolatency";
    s.video.maxBFrames = 0;
    // Matches the fragment length, so key frames come often enough for each fragment to begin with
    // one.
    s.video.maxKeyFrameIntervalSeconds = 0.5;
    {
        // The inner scope destroys the writer before the file is cut, so nothing can write to it
        // afterwards.
        auto writer = MovieWriter::create(file, s);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->start(0));
        for (int i = 0; i < 180; ++i) ASSERT_TRUE((*writer)->appendVideo(makeBgraFrame(160, 96, i / 60.0, i)));
        ASSERT_TRUE((*writer)->finish());
    }
    auto size = std::filesystem::file_size(file);
    // Keeps the first 60 percent of a 3 s movie, which will usually end inside a fragment.
    std::filesystem::resize_file(file, size * 6 / 10);
    auto decoder = VideoDecoder::open(file);
    ASSERT_TRUE(decoder) << decoder.error().message;
    int count = 0;
    for (;;) {
        auto f = (*decoder)->next();
        // Stops on an error as well as at the normal end, as a cut file may give either.
        if (!f || !f.value()) break;
        ++count;
    }
    // An even spread of bytes would leave about 108 of the 180 frames; 60 allows for uneven frame
    // sizes and a lost partial fragment. The upper bound proves that the cut removed something.
    EXPECT_GE(count, 60);
    EXPECT_LT(count, 180);
}

TEST(MovieWriter, ReadinessFollowsTheTracks) {
    TempDir dir;
    MovieWriter::Settings s;
    s.video.width = 64;
    s.video.height = 64;
    s.video.preset = "ultrafast";
    s.audio = MovieWriter::AudioSettings{};
    auto writer = MovieWriter::create(dir / "x.mp4", s);
    ASSERT_TRUE(writer);
    MovieWriter& w = **writer;
    EXPECT_FALSE(w.readyFor(Track::video)) << "not before start";
    // Times count from 10, so the two seconds of sound cover 10 to 12.
    ASSERT_TRUE(w.start(10));
    EXPECT_TRUE(w.readyFor(Track::video));
    std::vector<float> silence(48000 * 2);
    const float* planes[2] = {silence.data(), silence.data()};
    ASSERT_TRUE(w.appendAudio(planes, 48000 * 2));
    EXPECT_FALSE(w.readyFor(Track::audio)) << "two seconds of sound ahead of any video";
    // A frame at 11.5 cuts the sound's lead from 2 s to 0.5 s, and the audio track is ready again.
    ASSERT_TRUE(w.appendVideo(makeYuvFrame(64, 64, 11.5, 0)));
    EXPECT_TRUE(w.readyFor(Track::audio));
    // Refused frames must not spoil the writer: finish still has to succeed at the end.
    EXPECT_FALSE(w.appendVideo(makeYuvFrame(64, 64, 11.5, 1))) << "times must increase";
    EXPECT_FALSE(w.appendVideo(makeYuvFrame(64, 64, 9.0, 1))) << "before the start";
    // Finishing one track closes that track alone; sound may still be added.
    w.markFinished(Track::video);
    EXPECT_FALSE(w.readyFor(Track::video));
    EXPECT_TRUE(w.readyFor(Track::audio));
    ASSERT_TRUE(w.finish());
}

TEST(MovieWriter, FailuresNameTheFileAndCancelRemovesIt) {
    TempDir dir;
    MovieWriter::Settings s;
    s.video.width = 64;
    s.video.height = 64;
    s.video.preset = "ultrafast";
    auto noFolder = MovieWriter::create(dir / "missing" / "x.mp4", s);
    ASSERT_FALSE(noFolder);
    // Only the tail of the path is compared, because the temporary folder's own name is not fixed.
    EXPECT_NE(noFolder.error().message.find("missing/x.mp4"), std::string::npos) << noFolder.error().message;
    EXPECT_NE(noFolder.error().message.find("No such file or directory"), std::string::npos);

    // 4:2:0 video shares chroma between pairs of pixels, so an odd width is refused at create,
    // before any frame is sent.
    s.video.width = 63;
    EXPECT_FALSE(MovieWriter::create(dir / "odd.mp4", s));

    // The settings object is reused, so the valid width must be restored first.
    s.video.width = 64;
    auto writer = MovieWriter::create(dir / "x.mp4", s);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->start());
    // One frame is appended so that cancel meets a recording in progress, not just an opened
    // writer.
    ASSERT_TRUE((*writer)->appendVideo(makeYuvFrame(64, 64, 0, 0)));
    (*writer)->cancel();
    EXPECT_EQ((*writer)->state(), MovieWriter::State::cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mp4"));
}

}  // namespace
