// SPDX-License-Identifier: GPL-3.0-or-later
// Cuts and speed-ups through the reader, the sound and the export.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Media/CompositionReader.h"
#include "Media/Exporter.h"
#include "Media/MappedSound.h"
#include "Media/VideoDecoder.h"
#include "MediaFixtures.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr double kRate = MappedSound::kSampleRate;

TimeEdit cut(double a, double b) { return {a, b, TimeEdit::Kind::cut, 1}; }
TimeEdit speed(double a, double b, double x) { return {a, b, TimeEdit::Kind::speed, x}; }

// Source frames every 0.25 s, level i from i / 4 s: which recording moment an output frame shows
// reads back from its middle pixel.
constexpr double kLevelStep = 0.25;
int levelAt(double recordingTime) { return int(std::floor(recordingTime / kLevelStep + 1e-9)) % 27; }

Recording levelBundle(const fs::path& folder, double seconds, int width = 64, int height = 48) {
    Recording rec = makeBundle(folder, width, height, seconds);
    std::vector<double> times;
    for (double t = 0; t < seconds - 1e-9; t += kLevelStep) times.push_back(t);
    writeLevelMovie(rec.videoURL(), width, height, times, seconds);
    return rec;
}

// A sample source of recording time: sample n of the range is f(start + n / 48000).
MappedSound::Source generated(double start, std::function<float(double)> f) {
    auto n = std::make_shared<int64_t>(0);
    return [=](float* l, float* r, int count) -> Result<int> {
        for (int i = 0; i < count; ++i, ++*n) l[i] = r[i] = f(start + double(*n) / kRate);
        return count;
    };
}

std::vector<float> readAll(MappedSound& sound) {
    std::vector<float> out, l(1000), r(1000);
    for (;;) {
        auto n = sound.read(l.data(), r.data(), 1000);
        EXPECT_TRUE(n) << n.error().message;
        if (!n || n.value() == 0) break;
        out.insert(out.end(), l.begin(), l.begin() + n.value());
    }
    return out;
}

TEST(MappedSound, AtempoStagesAreAtMostTwoEach) {
    const std::pair<double, const char*> cases[] = {
        {1.25, "atempo=1.25"},
        {2, "atempo=2"},
        {3, "atempo=2,atempo=1.5"},
        {4, "atempo=2,atempo=2"},
        {16, "atempo=2,atempo=2,atempo=2,atempo=2"},
    };
    for (const auto& [x, chain] : cases) EXPECT_EQ(MappedSound::atempoChain(x), chain) << x;
}

// Every segment lasts its video length to the sample, so the sound after each boundary starts
// on its frame; a kept stretch after a cut or a speed-up is the recording's own sound there.
TEST(MappedSound, LengthsAreTheVideosAndKeptSoundIsTheRecordings) {
    struct Case {
        const char* name;
        std::vector<TimeEdit> edits;
        double start, end;
    } cases[] = {
        {"cut", {cut(1, 2)}, 0, 4},
        {"stretched 1.5x", {speed(1, 2.5, 1.5)}, 0, 4},
        {"muted 8x", {speed(0.5, 2.5, 8)}, 0, 4},
        {"all three, trimmed inside", {cut(0.5, 0.8), speed(1, 2, 2), speed(2.2, 3, 16)}, 0.3, 3.7},
        {"trim starting in a cut", {cut(1, 2)}, 1.5, 3},
    };
    // A slow ramp: the value says which recording moment a sample comes from.
    auto ramp = [](double t) { return float(t / 10); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeMap map(c.edits, 4);
        auto sound = MappedSound::make(generated(c.start, ramp), map, c.start, c.end);
        std::vector<float> out = readAll(*sound);
        const int64_t expected = std::llround(map.videoTime(c.end) * kRate) - std::llround(map.videoTime(c.start) * kRate);
        EXPECT_EQ(int64_t(out.size()), expected);
        EXPECT_EQ(sound->length(), expected);
        EXPECT_NEAR(sound->position(), map.videoTime(c.end), 1.0 / kRate);
        // Kept samples away from the fades carry the recording time the map gives.
        const double v0 = map.videoTime(c.start);
        for (size_t n = 0; n < out.size(); n += 97) {
            const double v = v0 + double(n) / kRate;
            const double t = map.recordingTime(v);
            if (map.speedAt(t) != 1) continue;
            bool nearBoundary = false;
            for (const TimeMap::Segment& s : map.segments())
                if (std::abs(v - s.videoStart) < 0.012) nearBoundary = true;
            if (nearBoundary) continue;
            ASSERT_NEAR(out[n], ramp(t), 1e-4) << "video " << v;
        }
    }
}

// A tone through a cut, a stretched and a muted stretch never jumps: the boundaries fade; the
// stretched tone keeps its pitch and the muted one is silent.
TEST(MappedSound, BoundariesFadeAndStretchKeepsPitch) {
    const double f = 440;
    auto tone = [f](double t) { return float(0.5 * std::sin(2 * M_PI * f * t)); };
    TimeMap map({cut(1.003, 2.0), speed(3, 5, 1.6), speed(6, 10, 8)}, 12);
    auto sound = MappedSound::make(generated(0, tone), map, 0, 12);
    std::vector<float> out = readAll(*sound);
    ASSERT_EQ(int64_t(out.size()), std::llround(map.videoDuration() * kRate));
    // The steepest a 440 Hz tone of 0.5 goes is 0.029 a sample; a click is far more.
    float steepest = 0;
    for (size_t n = 1; n < out.size(); ++n) steepest = std::max(steepest, std::abs(out[n] - out[n - 1]));
    EXPECT_LT(steepest, 0.045);

    auto crossings = [&](double v0, double v1) {
        int count = 0;
        for (int64_t n = std::llround(v0 * kRate) + 1; n < std::llround(v1 * kRate); ++n)
            if ((out[n - 1] < 0) != (out[n] < 0)) ++count;
        return count / (v1 - v0) / 2;  // Hz
    };
    const double stretched = map.videoTime(3), muted = map.videoTime(6);
    EXPECT_NEAR(crossings(stretched + 0.1, map.videoTime(5) - 0.1), f, 10) << "pitch kept";
    float loudest = 0;
    for (int64_t n = std::llround((muted + 0.02) * kRate); n < std::llround((map.videoTime(10) - 0.02) * kRate); ++n)
        loudest = std::max(loudest, std::abs(out[n]));
    EXPECT_EQ(loudest, 0) << "silent above 2x";
}

// Frame k of a range shows the recording at map.recordingTime(start + k / fps), stamped with
// the video time, whatever the trim.
TEST(CompositionReader, FramesFollowTheTimeMap) {
    TempDir dir;
    Recording rec = levelBundle(dir / "b", 7.0);
    const std::vector<TimeEdit> edits{cut(2, 3.5), speed(4.5, 6.5, 4)};
    auto comp = TravoComposition::make(rec, std::make_shared<StretchRenderer>(Size{64, 48}, false, 30), edits);
    ASSERT_TRUE(comp) << comp.error().message;
    const TimeMap& map = comp->timeMap;
    EXPECT_NEAR(comp->videoDuration(), 4.0, 1e-6);
    for (std::optional<TimeRange> range : {std::optional<TimeRange>(), std::optional<TimeRange>(TimeRange{1, 5})}) {
        CompositionReader::Options options;
        options.timeRange = range;
        auto reader = CompositionReader::create(*comp, options);
        ASSERT_TRUE(reader) << reader.error().message;
        const double v0 = range ? map.videoTime(range->start) : 0;
        const double v1 = range ? map.videoTime(range->end()) : map.videoDuration();
        EXPECT_NEAR((*reader)->timeRange().start, v0, 1e-9);
        EXPECT_NEAR((*reader)->timeRange().duration, v1 - v0, 1e-9);
        EXPECT_EQ((*reader)->frameCount(), int64_t(std::ceil((v1 - v0) * 30 - 1e-6)));
        ASSERT_TRUE((*reader)->startReading());
        int k = 0;
        for (;; ++k) {
            auto f = (*reader)->nextVideoFrame();
            ASSERT_TRUE(f) << f.error().message;
            if (!f.value()) break;
            const SourceFrame& frame = *f.value();
            const double v = v0 + k / 30.0;
            EXPECT_NEAR(frame.time, v, 1e-9);
            const int luma = 16 + frame.planes[0][frame.strides[0] * 24 + 32 * 4 + 1] * 219 / 255;
            EXPECT_NEAR((luma - 16) / 8.0, levelAt(map.recordingTime(v)), 0.3) << "video " << v;
        }
        EXPECT_EQ(k, (*reader)->frameCount());
    }
}

// A cut longer than the gap between key frames is skipped by a seek: its frames are not decoded.
TEST(CompositionReader, CutFramesAreNotDecoded) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 160, 100, 6.0);
    ffmpeg(
        "-f lavfi -i testsrc2=size=160x100:rate=60 -t 6 -c:v libx264 -preset ultrafast -g 30 -bf 0 "
        "-pix_fmt yuv420p '" +
        rec.videoURL().string() + "'");
    auto comp = TravoComposition::make(rec, std::make_shared<StretchRenderer>(Size{160, 100}), {cut(1, 5)});
    ASSERT_TRUE(comp) << comp.error().message;
    CompositionReader::Options options;
    options.readAudio = false;
    auto reader = CompositionReader::create(*comp, options);
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->startReading());
    int frames = 0;
    for (;;) {
        auto f = (*reader)->nextVideoFrame();
        ASSERT_TRUE(f) << f.error().message;
        if (!f.value()) break;
        ++frames;
    }
    EXPECT_EQ(frames, 120);
    // 2 s kept = 120 source frames; from the key frame before 5 s on is at most one gap (30).
    EXPECT_LE((*reader)->screenFramesDecoded(), 120 + 30 + 2);
    EXPECT_GE((*reader)->screenFramesDecoded(), 120);
}

// The mixed sound of a reader goes through the same map as its frames.
TEST(CompositionReader, SoundFollowsTheTimeMap) {
    TempDir dir;
    Recording rec = levelBundle(dir / "b", 4.0);
    // The sound says its own time: a ramp of t / 10.
    ffmpeg("-f lavfi -i aevalsrc='t/10':s=48000:d=4 -c:a pcm_f32le '" + (rec.folder / "system.caf").string() + "'");
    auto comp = TravoComposition::make(rec, std::make_shared<StretchRenderer>(Size{64, 48}), {cut(1, 2)});
    ASSERT_TRUE(comp);
    CompositionReader::Options options;
    options.readVideo = false;
    auto reader = CompositionReader::create(*comp, options);
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->startReading());
    std::vector<float> left;
    for (;;) {
        auto chunk = (*reader)->nextAudio(1000);
        ASSERT_TRUE(chunk);
        if (!chunk.value()) break;
        EXPECT_NEAR(chunk.value()->time, double(left.size()) / kRate, 1e-9);
        left.insert(left.end(), chunk.value()->left.begin(), chunk.value()->left.end());
    }
    ASSERT_EQ(left.size(), size_t(3 * kRate));
    const double volume = TravoComposition::kSystemVolume;
    EXPECT_NEAR(left[size_t(0.5 * kRate)], volume * 0.05, 1e-3);
    EXPECT_NEAR(left[size_t(1.5 * kRate)], volume * 0.25, 1e-3) << "video 1.5 s is recording 2.5 s";
}

// Decoded mono samples of a file's sound at 48 kHz, through the ffmpeg tool (an independent
// reader: it applies the file's edit list as players do).
std::vector<float> decodedSound(const fs::path& file, const fs::path& scratch) {
    ffmpeg("-i '" + file.string() + "' -ac 1 -ar 48000 -f f32le '" + scratch.string() + "'");
    std::string bytes = readText(scratch);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// An export with a cut and a speed-up: the file lasts the mapped length; frames before and after
// each boundary show their recording moment with its zoom; tone bursts on either side of the
// boundaries sound with their frames.
TEST(Exporter, CutAndSpeedUpReachTheFile) {
    TempDir dir;
    Recording rec = levelBundle(dir / "b", 7.0, 320, 200);
    // Bursts of 1 kHz at recording 1.5 s (video 1.5), 3.6 s (2.1, after the cut) and 6.6 s (3.6,
    // after the speed-up), and one inside the cut that must not be heard.
    ffmpeg(
        "-f lavfi -i aevalsrc='0.5*sin(2*PI*1000*t)*(between(t\\,1.5\\,1.6)+between(t\\,2.5\\,2.6)"
        "+between(t\\,3.6\\,3.7)+between(t\\,6.6\\,6.7))':s=48000:d=7 -c:a pcm_f32le '" +
        (rec.folder / "system.caf").string() + "'");
    const std::vector<TimeEdit> edits{cut(2, 3.5), speed(4.5, 6.5, 4)};
    const TimeMap map(edits, 7.0);
    // One zoom spans the cut: it goes on past it instead of zooming out and in again.
    ZoomPlan plan;
    plan.blocks.push_back(ZoomBlock(1.0, 5.2, 2.0));
    Style style;
    style.exportStyle.frameRate = 30;
    Exporter::Job job;
    job.recording = rec;
    job.style = style;
    job.plan = plan;
    job.edits = edits;
    const fs::path out = dir / "cut.mp4";
    Status s = Exporter::exportRecording(RenderCache::shared(), job, out, nullptr);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_NEAR(std::stod(probe(out, "v:0", "stream=duration")), map.videoDuration(), 1.0 / 30 + 1e-3);
    EXPECT_EQ(probe(out, "v:0", "stream=nb_frames"), "120");

    auto decoder = VideoDecoder::open(out);
    ASSERT_TRUE(decoder) << decoder.error().message;
    struct Probe {
        double recordingTime;
        bool zoomed;
    } probes[] = {{0.3, false}, {1.9, true}, {3.6, true}, {4.4, true}, {6.6, false}, {6.9, false}};
    for (const Probe& p : probes) {
        const double v = map.videoTime(p.recordingTime);
        SCOPED_TRACE("recording " + std::to_string(p.recordingTime) + " s, video " + std::to_string(v) + " s");
        auto frame = (*decoder)->frameAt(v + 0.001);
        ASSERT_TRUE(frame) << frame.error().message;
        const SourceFrame& f = frame.value();
        // Off the middle, where the resting pointer is drawn.
        const int luma = f.planes[0][f.strides[0] * (f.height * 3 / 10) + f.width * 3 / 10];
        EXPECT_NEAR((luma - 16) / 8.0, levelAt(p.recordingTime), 0.3);
        // A corner shows the grey screen when zoomed in, the coloured background when not.
        const int u = f.planes[1][f.strides[1] * 2 + 2], w = f.planes[2][f.strides[2] * 2 + 2];
        const bool grey = std::abs(u - 128) + std::abs(w - 128) < 6;
        EXPECT_EQ(grey, p.zoomed) << "chroma " << u << ", " << w;
    }

    // Each burst starts within 45 ms of its frame's time; the one inside the cut is gone.
    const std::vector<float> sound = decodedSound(out, dir / "sound.raw");
    auto onset = [&](double from, double to) -> std::optional<double> {
        for (int64_t n = std::max<int64_t>(0, std::llround(from * kRate));
             n < std::llround(to * kRate) && n < int64_t(sound.size()); ++n)
            if (std::abs(sound[n]) > 0.1) return double(n) / kRate;
        return std::nullopt;
    };
    for (double burst : {1.5, 3.6, 6.6}) {
        const double v = map.videoTime(burst);
        auto heard = onset(v - 0.2, v + 0.2);
        ASSERT_TRUE(heard) << "burst at recording " << burst;
        EXPECT_NEAR(*heard, v, 0.045) << "burst at recording " << burst;
    }
    EXPECT_FALSE(onset(map.videoTime(2) - 0.05, map.videoTime(2) + 0.05)) << "the cut's burst";
}

}  // namespace
