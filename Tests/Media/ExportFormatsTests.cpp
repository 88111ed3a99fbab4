// SPDX-License-Identifier: GPL-3.0-or-later
// MP4, WebM and GIF exports through the real scene renderer, read back with ffprobe/ffmpeg and,
// for the GIF's own structure (loop, frame rectangles, delays), with a small reader of the format.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "MediaFixtures.h"
#include "Media/Exporter.h"
#include "Media/GifWriter.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// What a GIF file says about itself: the logical screen, the loop count of its NETSCAPE2.0
// block and every image with its rectangle and delay.
struct GifImage {
    int x = 0, y = 0, width = 0, height = 0;
    int delay = 0;  // hundredths of a second
    bool transparent = false;
};
struct GifFile {
    int width = 0, height = 0;
    std::optional<int> loopCount;
    std::vector<GifImage> images;
    bool complete = false;  // reached the trailer
};

GifFile readGif(const fs::path& path) {
    std::string b = readText(path);
    GifFile g;
    auto u8 = [&](size_t i) { return i < b.size() ? int(uint8_t(b[i])) : 0; };
    auto u16 = [&](size_t i) { return u8(i) | (u8(i + 1) << 8); };
    if (b.compare(0, 6, "GIF89a") != 0) return g;
    g.width = u16(6);
    g.height = u16(8);
    size_t p = 13;
    if (u8(10) & 0x80) p += 3 * (size_t(1) << ((u8(10) & 7) + 1));
    auto skipBlocks = [&](size_t q) {
        while (q < b.size() && u8(q) != 0) q += u8(q) + 1;
        return q + 1;
    };
    GifImage next;
    while (p < b.size()) {
        int tag = u8(p);
        if (tag == 0x3b) {
            g.complete = true;
            break;
        }
        if (tag == 0x21 && u8(p + 1) == 0xf9) {
            next.transparent = u8(p + 3) & 1;
            next.delay = u16(p + 4);
            p = skipBlocks(p + 2);
        } else if (tag == 0x21 && u8(p + 1) == 0xff) {
            if (b.compare(p + 3, 11, "NETSCAPE2.0") == 0) g.loopCount = u16(p + 16);
            p = skipBlocks(p + 2);
        } else if (tag == 0x21) {
            p = skipBlocks(p + 2);
        } else if (tag == 0x2c) {
            next.x = u16(p + 1), next.y = u16(p + 3), next.width = u16(p + 5), next.height = u16(p + 7);
            int flags = u8(p + 9);
            p += 10;
            if (flags & 0x80) p += 3 * (size_t(1) << ((flags & 7) + 1));
            p = skipBlocks(p + 1);  // past the LZW code size and the data
            g.images.push_back(next);
            next = {};
        } else {
            break;
        }
    }
    return g;
}

// A screen.mov where every frame differs (FFmpeg's moving test picture), 320 x 200 at 60 fps.
Recording busyBundle(const fs::path& folder, double seconds, bool sound) {
    Recording rec = makeBundle(folder, 320, 200, seconds);
    ffmpeg("-f lavfi -i testsrc2=size=320x200:rate=60 -t " + std::to_string(seconds) +
           " -c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p '" + rec.videoURL().string() + "'");
    if (sound) writeTone(rec.folder / "system.caf", seconds + 1);
    return rec;
}

std::string decodeErrors(const fs::path& path) {
    return runCommand("ffmpeg -v error -i '" + path.string() + "' -f null - 2>&1").out;
}

struct FormatCase {
    const char* name;
    Exporter::Format format;
    Style::Aspect aspect;
    int fps;
    int gifWidth;
    bool sound;
    ExportStyle::Quality quality;
    const char* codec;
    const char* audioCodec;  // "" for none
    const char* size;        // "W\nH"
};

class ExportFormat : public ::testing::TestWithParam<FormatCase> {};

// Each format plays back with the look's choices: codec, size, frame rate, sound, duration within
// one frame; a GIF loops forever, and its frames start on the frame rate's grid.
TEST_P(ExportFormat, PlaysBackWithTheLooksChoices) {
    const FormatCase& c = GetParam();
    const double seconds = 1.0;
    TempDir dir;
    Recording rec = busyBundle(dir / "b", seconds, c.sound);
    Style style;
    style.aspect = c.aspect;
    style.exportStyle.quality = c.quality;
    if (c.format == Exporter::Format::gif) {
        style.exportStyle.gifFrameRate = c.fps;
        style.exportStyle.gifWidth = c.gifWidth;
    } else {
        style.exportStyle.frameRate = c.fps;
    }
    auto url = dir / ("out." + ExportStyle::fileExtension(c.format));
    std::vector<double> reported;
    style.exportStyle.format = c.format;
    Status s = Exporter::exportRecording(RenderCache::shared(), Exporter::Job::fromBundle(rec, style), url,
                                         [&](double f) { reported.push_back(f); });
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << "progress never goes back";

    EXPECT_EQ(probe(url, "v:0", "stream=codec_name"), c.codec);
    EXPECT_EQ(probe(url, "v:0", "stream=width,height"), c.size);
    EXPECT_EQ(probe(url, "a:0", "stream=codec_name"), c.audioCodec);
    EXPECT_EQ(decodeErrors(url), "") << "decodes without an error";
    const double frame = 1.0 / c.fps;

    if (c.format != Exporter::Format::gif) {
        EXPECT_EQ(probe(url, "v:0", "stream=r_frame_rate"), std::to_string(c.fps) + "/1");
        auto counted = runCommand(
                           "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                           "stream=nb_read_frames -of csv=p=0 '" +
                           url.string() + "'")
                           .out;
        EXPECT_EQ(std::stoi(counted), int(std::lround(seconds * c.fps)));
        auto times = frameTimes(url);
        ASSERT_FALSE(times.empty());
        EXPECT_NEAR(times.back() + frame, seconds, frame) << "duration within one frame";
        return;
    }
    GifFile gif = readGif(url);
    ASSERT_TRUE(gif.complete);
    EXPECT_EQ(std::to_string(gif.width) + "\n" + std::to_string(gif.height), c.size);
    ASSERT_TRUE(gif.loopCount.has_value()) << "a NETSCAPE2.0 loop block";
    EXPECT_EQ(*gif.loopCount, 0) << "loops forever";
    // Every output frame of the moving picture differs, so each is stored.
    ASSERT_EQ(gif.images.size(), size_t(std::lround(seconds * c.fps)));
    EXPECT_EQ(gif.images[0].width, gif.width);
    EXPECT_EQ(gif.images[0].height, gif.height);
    int start = 0;
    for (const GifImage& image : gif.images) {
        // Starts on the grid k / fps, to the hundredth of a second the format counts in.
        double k = start / 100.0 * c.fps;
        EXPECT_NEAR(k, std::round(k), 0.01 * c.fps) << "frame starting at " << start << " cs";
        EXPECT_GE(image.delay, 2) << "browsers slow down delays under 2 cs";
        start += image.delay;
    }
    EXPECT_NEAR(start / 100.0, seconds, frame) << "duration within one frame";
}

const FormatCase kFormats[] = {
    {"Mp4At30WithSound", Exporter::Format::mp4, Style::Aspect::wide, 30, 0, true, ExportStyle::Quality::standard,
     "h264", "aac", "1920\n1080"},
    {"WebmAt60WithSound", Exporter::Format::webm, Style::Aspect::wide, 60, 0, true, ExportStyle::Quality::standard,
     "vp9", "opus", "1920\n1080"},
    {"WebmAt30HighSilent", Exporter::Format::webm, Style::Aspect::square, 30, 0, false, ExportStyle::Quality::high,
     "vp9", "", "1080\n1080"},
    {"GifAt10Width480", Exporter::Format::gif, Style::Aspect::wide, 10, 480, true, ExportStyle::Quality::standard,
     "gif", "", "480\n270"},
    {"GifAt24Width640Tall", Exporter::Format::gif, Style::Aspect::tall, 24, 640, false, ExportStyle::Quality::standard,
     "gif", "", "640\n1138"},
};
INSTANTIATE_TEST_SUITE_P(Exporter, ExportFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Exporter, QualityAndFormatSetTheBitRate) {
    Exporter::Output high(Exporter::Codec::h264);
    high.quality = ExportStyle::Quality::high;
    EXPECT_EQ(Exporter::bitRate(Exporter::Output(Exporter::Codec::h264), 1920, 1080, 30), 17418240 / 2);
    EXPECT_EQ(Exporter::bitRate(high, 1920, 1080, 60), 26127360);
    EXPECT_EQ(Exporter::bitRate(Exporter::Output(Exporter::Format::webm), 1920, 1080, 60), 11197440);
    EXPECT_EQ(Exporter::bitRate(Exporter::Output(Exporter::Format::gif), 1920, 1080, 60), 0);
}

// A still stretch costs one image: nothing is stored again until the picture changes, and then
// only the rectangle that changed (here the recorded picture inside the unchanged background),
// its unchanged pixels transparent.
TEST(Exporter, GifStoresOnlyWhatChanges) {
    struct Case {
        const char* name;
        std::vector<double> screenFrameTimes;  // each screen frame shows a different grey
        size_t images;
    };
    const Case cases[] = {
        {"one picture for 2 s", {0}, 1},
        {"a new picture at 1 s", {0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Recording rec = makeBundle(dir / "b", 320, 200, 2.0);
        writeLevelMovie(rec.videoURL(), 320, 200, c.screenFrameTimes, 2.0);
        Style style;
        style.exportStyle.gifFrameRate = 15;
        style.exportStyle.gifWidth = 480;
        auto url = dir / "still.gif";
        style.exportStyle.format = Exporter::Format::gif;
        Status s = Exporter::exportRecording(RenderCache::shared(), Exporter::Job::fromBundle(rec, style), url, nullptr);
        ASSERT_TRUE(s) << s.error().message;
        GifFile gif = readGif(url);
        ASSERT_TRUE(gif.complete);
        ASSERT_EQ(gif.images.size(), c.images);
        int total = 0;
        for (const GifImage& image : gif.images) total += image.delay;
        EXPECT_EQ(total, 200) << "the whole 2 s";
        EXPECT_EQ(gif.images[0].width * gif.images[0].height, 480 * 270);
        for (size_t i = 1; i < gif.images.size(); ++i) {
            const GifImage& image = gif.images[i];
            EXPECT_EQ(image.delay, 100);
            // The recorded picture sits inside the look's padding: only it changed.
            EXPECT_LE(image.width, 480 - 2 * 20) << "only the picture, not the background";
            EXPECT_LE(image.height, 270 - 2 * 20) << "only the picture, not the background";
            EXPECT_TRUE(image.transparent);
        }
        EXPECT_EQ(decodeErrors(url), "");
        auto decoded = runCommand("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                                  url.string() + "'")
                           .out;
        EXPECT_EQ(std::stoi(decoded), int(c.images));
    }
}

// A pointer crossing the picture fast shows in a GIF frame as one sharp pointer, not as faint
// separate copies spread over the GIF's whole long frame (at 10 fps a shutter of a third of a
// frame is 33 ms: eight samples that far apart never overlap).
TEST(Exporter, GifShowsAFastPointerAtFullStrength) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 640, 400, 2.0);
    // A light grey screen; the pointer sweeps 3000 points a second along the middle, from 0.9 s to 1.1 s.
    writeMovie(rec.videoURL(), {makeLevelFrame(640, 400, 0, 25)}, 2.0);
    for (double t = 0; t <= 2.0; t += 1.0 / 60)
        rec.events.moves.insert(rec.events.moves.end(), {t, 20 + 600 * std::clamp((t - 0.9) / 0.2, 0.0, 1.0), 200});
    ASSERT_TRUE(rec.save());
    Style style;
    style.zoom = Style::Zoom::off;
    style.motionBlur = true;
    style.exportStyle.gifFrameRate = 10;
    style.exportStyle.gifWidth = 640;
    style.exportStyle.format = Exporter::Format::gif;
    auto url = dir / "pointer.gif";
    Status s = Exporter::exportRecording(RenderCache::shared(), Exporter::Job::fromBundle(rec, style), url, nullptr);
    ASSERT_TRUE(s) << s.error().message;
    // The frame at 1 s, mid-sweep, as grey levels.
    auto raw = dir / "frame.gray";
    ffmpeg("-i " + q(url) + " -vf 'fps=10,select=eq(n\\,10)' -frames:v 1 -pix_fmt gray -f rawvideo " + q(raw));
    std::string pixels = readText(raw);
    ASSERT_EQ(pixels.size(), size_t(640 * 360));
    // Inside the light picture (not the look's darker background), around the pointer's row.
    int darkest = 255;
    for (int y = 140; y < 230; ++y)
        for (int x = 100; x < 540; ++x) darkest = std::min(darkest, int(uint8_t(pixels[size_t(y) * 640 + x])));
    EXPECT_LT(darkest, 90) << "the pointer's dark body is drawn at full strength somewhere";
}

// A zoom in a GIF is blurred as in the video, over a sixtieth of a second's shutter rather than
// the GIF's whole long frame, so the text it moves stays legible: its frames stay close to the
// same GIF drawn without motion blur.
TEST(Exporter, GifKeepsAZoomingPictureLegible) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 640, 400, 3.0);
    // Fine detail, like text: stripes two pixels wide.
    const int W = 640, H = 400, cw = W / 2, ch = H / 2;
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(W) * H + 2 * size_t(cw) * ch, 128);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) (*pixels)[size_t(y) * W + x] = (x / 6 + y / 16) % 2 ? 235 : 16;
    SourceFrame stripes;
    stripes.format = PixelFormat::yuv420VideoRange;
    stripes.width = W;
    stripes.height = H;
    stripes.planes = {pixels->data(), pixels->data() + size_t(W) * H, pixels->data() + size_t(W) * H + size_t(cw) * ch};
    stripes.strides = {W, cw, cw};
    stripes.keeper = pixels;
    writeMovie(rec.videoURL(), {stripes}, 3.0);
    const ZoomPlan plan({ZoomBlock(1.0, 2.5, 2)});
    auto gifFrames = [&](bool motionBlur, const std::string& name) {
        Style style;
        style.motionBlur = motionBlur;
        style.exportStyle.gifFrameRate = 10;
        style.exportStyle.gifWidth = 640;
        style.exportStyle.format = Exporter::Format::gif;
        auto url = dir / (name + ".gif");
        Exporter::Job job;
        job.recording = rec;
        job.style = style;
        job.plan = plan;
        Status s = Exporter::exportRecording(RenderCache::shared(), job, url, nullptr);
        EXPECT_TRUE(s) << s.error().message;
        auto raw = dir / (name + ".gray");
        ffmpeg("-i " + q(url) + " -vf fps=10 -pix_fmt gray -f rawvideo " + q(raw));
        return readText(raw);
    };
    const std::string blurred = gifFrames(true, "blurred"), sharp = gifFrames(false, "sharp");
    const size_t frame = size_t(640) * 360;
    ASSERT_EQ(blurred.size(), sharp.size());
    ASSERT_GE(blurred.size(), 20 * frame);
    // The frames from 0.6 s to 1.6 s, while the camera moves in.
    double worst = 0;
    for (size_t k = 6; k <= 16; ++k) {
        double sum = 0;
        for (size_t i = k * frame; i < (k + 1) * frame; ++i)
            sum += std::abs(int(uint8_t(blurred[i])) - int(uint8_t(sharp[i])));
        worst = std::max(worst, sum / double(frame));
    }
    // About 18 grey levels with a sixtieth of a second's shutter, about 70 with a tenth's third.
    EXPECT_LT(worst, 30) << "mean difference from the unblurred GIF, worst frame of the zoom";
}

// Pass 2 from the frames pass 1 kept writes the very file that drawing every frame again writes:
// repeats (the same buffer), frames drawn again with the same pixels, and frames where a square
// moves over a gradient; past the memory budget the writer keeps none and asks for pass 2.
TEST(GifWriterTest, ReplayingTheKeptFramesWritesTheSameFile) {
    constexpr int W = 96, H = 64;
    struct Picture {
        std::shared_ptr<std::vector<uint8_t>> pixels;
        double time;
    };
    std::vector<Picture> pictures;
    auto draw = [&](int squareX, double time) {
        auto px = std::make_shared<std::vector<uint8_t>>(size_t(W) * H * 4);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t* p = px->data() + (size_t(y) * W + x) * 4;
                const bool square = x >= squareX && x < squareX + 12 && y >= 20 && y < 32;
                p[0] = square ? 30 : uint8_t(x * 2), p[1] = square ? 200 : uint8_t(y * 3), p[2] = 90, p[3] = 255;
            }
        pictures.push_back({px, time});
    };
    double t = 0;
    for (int i = 0; i < 12; ++i, t += 0.1) draw(4 + i * 5, t);
    draw(59, t), t += 0.1;  // drawn again: the same pixels in a new buffer
    auto frameAt = [&](size_t i, double time) {
        SourceFrame f;
        f.format = PixelFormat::bgra;
        f.width = W, f.height = H;
        f.planes = {pictures[i].pixels->data(), nullptr, nullptr};
        f.strides = {W * 4, 0, 0};
        f.time = time;
        f.keeper = pictures[i].pixels;
        return f;
    };
    std::vector<SourceFrame> frames;
    for (size_t i = 0; i < pictures.size(); ++i) frames.push_back(frameAt(i, pictures[i].time));
    for (int i = 0; i < 3; ++i, t += 0.1) frames.push_back(frameAt(pictures.size() - 1, t));  // repeats

    TempDir dir;
    auto write = [&](const fs::path& path, size_t keepBytes, bool replay) {
        GifWriter::Settings settings;
        settings.width = W, settings.height = H;
        settings.keepBytes = keepBytes;
        auto writer = GifWriter::create(path, settings);
        EXPECT_TRUE(writer) << writer.error().message;
        for (const SourceFrame& f : frames) EXPECT_TRUE((*writer)->addToPalette(f));
        EXPECT_EQ((*writer)->keptAll(), replay);
        EXPECT_TRUE((*writer)->start(0));
        if (replay) {
            std::vector<double> times;
            Status s = (*writer)->replayKept([&](double time) -> Status {
                times.push_back(time);
                return {};
            });
            EXPECT_TRUE(s) << s.error().message;
            EXPECT_EQ(times.size(), frames.size());
        } else {
            for (const SourceFrame& f : frames) EXPECT_TRUE((*writer)->append(f));
        }
        EXPECT_TRUE((*writer)->finish(t));
        return readText(path);
    };
    const std::string drawnTwice = write(dir / "drawn-twice.gif", 0, false);
    ASSERT_FALSE(drawnTwice.empty());
    EXPECT_EQ(write(dir / "replayed.gif", size_t(64) << 20, true), drawnTwice);
    EXPECT_EQ(write(dir / "over-budget.gif", size_t(W) * H * 4 * 2 + 2000, false), drawnTwice);
}

// A cancelled export of any format stops, says so, and leaves the previous file and nothing else.
TEST(Exporter, CancelledExportLeavesNothingBehind) {
    for (Exporter::Format format : {Exporter::Format::gif, Exporter::Format::webm, Exporter::Format::mp4}) {
        SCOPED_TRACE(storedString(format));
        TempDir dir;
        Recording rec = busyBundle(dir / "b", 2.0, true);
        fs::create_directories(dir / "out");
        auto url = dir / "out" / ("clip." + ExportStyle::fileExtension(format));
        writeText(url, "previous export");
        Exporter::Counts counts;
        double last = 0;
        Style style;
        style.exportStyle.gifWidth = 480;
        style.exportStyle.format = format;
        Status s = Exporter::exportRecording(
            RenderCache::shared(), Exporter::Job::fromBundle(rec, style), url,
            [&](double f) {
                last = f;
                if (f > 0.3) counts.cancelRequested = true;
            },
            Exporter::defaultTuning(), &counts);
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().is(ErrorKind::cancelled)) << s.error().message;
        EXPECT_EQ(s.error().message, "The export was cancelled.");
        EXPECT_LT(last, 0.6) << "stopped soon after the request";
        EXPECT_EQ(readText(url), "previous export");
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++entries;
        EXPECT_EQ(entries, 1u) << "no temporary folder left";
    }
}

}  // namespace
