// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "TempDir.h"

namespace travo::test {

// Produces test media in three ways: shell commands run ffmpeg and ffprobe, frame builders fill
// pixel buffers in memory, and the movie helpers push such frames through MovieWriter. The ffprobe
// helpers read results back as text, and topLevelAtoms walks the file's boxes directly, so a test
// can check a written file without the code that wrote it. Paths go into the commands between
// single quotes and so must not contain one. The void helpers report trouble through gtest
// assertions, which end the helper but not the test that called it.
void ffmpeg(const std::string& args) {
    // The 2>&1 folds ffmpeg's error text into the captured output, so the assertion below can
    // print it.
    auto r = runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " 2>&1");
    ASSERT_EQ(r.status, 0) << "ffmpeg " << args << "\n" << r.out;
}

void makeVariableRateMovie(const std::filesystem::path& path, const std::string& codec, int frames, int width, int height) {
    std::ostringstream args;
    // Frames 0 to 9 land at 0, 0.1 ... 0.9 s, frame 10 at 1.5 s and later ones 0.05 s apart, so
    // the default 30 frames end at 2.45 s. Passthrough stops ffmpeg from repeating or dropping
    // frames to even out that spacing. A key frame comes at least every 8 frames.
    args << "-f lavfi -i testsrc2=size=" << width << "x" << height << ":rate=30 -frames:v " << frames
         << " -vf \"settb=1/1000,setpts='(if(lt(N,10),N*0.1,1.5+(N-10)*0.05))/TB'\""
         << " -fps_mode passthrough -enc_time_base -1 -pix_fmt yuv420p -c:v " << codec << " -preset ultrafast -g 8 "
         << (codec == "libx265" ? "-x265-params log-level=error -tag:v hvc1 " : "") << "'" << path.string() << "'";
    ffmpeg(args.str());
}

// The exit status is not checked: when ffprobe prints nothing the result is empty, so compare the
// count before indexing.
std::vector<double> frameTimes(const std::filesystem::path& path) {
    auto r = runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                        path.string() + "'");
    std::vector<double> times;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

// Reads packets rather than frames, so nothing has to be decoded. A line looks like
// "0.500000,K__", and a K after the comma marks a key frame.
std::vector<double> keyFrameTimes(const std::filesystem::path& path) {
    auto r = runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 '" +
                        path.string() + "'");
    std::vector<double> times;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        auto comma = line.find(',');
        if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
        times.push_back(std::stod(line.substr(0, comma)));
    }
    // Packets arrive in decode order, which differs from presentation order when there are
    // B-frames.
    std::sort(times.begin(), times.end());
    return times;
}

// With an empty stream no selection is passed, which suits entries of the whole file. Several
// entries come back one per line, as in "320\n180"; just the trailing line breaks are removed.
std::string probe(const std::filesystem::path& path, const std::string& stream, const std::string& entry) {
    std::string select = stream.empty() ? "" : "-select_streams " + stream + " ";
    auto r = runCommand("ffprobe -v error " + select + "-show_entries " + entry +
                        " -of default=noprint_wrappers=1:nokey=1 '" + path.string() + "'");
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string cli() { return "'" + builtProgram("zentrope-cli").string() + "'"; }

std::string q(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace travo::test

#include <fstream>
#include <memory>

namespace travo::test {

SourceFrame makeBgraFrame(int width, int height, double time, int seed) {
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(width) * height * 4);
    int sq = std::max(4, height / 6);
    // At 320 x 180 the square is 30 wide, so seed 50 puts it at x = 350 % 290 = 60, y = 150 % 150
    // = 0. The max keeps the divisor above zero when the frame is no larger than the square.
    int sx = (seed * 7) % std::max(1, width - sq), sy = (seed * 3) % std::max(1, height - sq);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels->data() + (size_t(y) * width + x) * 4;
            bool inSquare = x >= sx && x < sx + sq && y >= sy && y < sy + sq;
            // Bytes run blue, green, red, alpha. The cast wraps blue past 255: at width 320, x =
            // 319 with seed 10 gives 262, stored as 6.
            p[0] = inSquare ? 255 : uint8_t((x + seed) * 255 / std::max(1, width));
            p[1] = inSquare ? 255 : uint8_t(y * 255 / std::max(1, height));
            p[2] = inSquare ? 255 : uint8_t((x + y) * 127 / std::max(1, width + height));
            p[3] = 255;
        }
    SourceFrame f;
    f.format = PixelFormat::bgra;
    f.width = width;
    f.height = height;
    f.planes[0] = pixels->data();
    f.strides[0] = width * 4;
    f.time = time;
    // The plane pointer is raw, so the keeper must hold the buffer for as long as the frame is
    // used.
    f.keeper = pixels;
    return f;
}

SourceFrame makeYuvFrame(int width, int height, double time, int seed) {
    // Chroma sizes round up, so a width of 5 gets 3 chroma samples and the last column is still
    // covered.
    int cw = (width + 1) / 2, ch = (height + 1) / 2;
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(width) * height + 2 * size_t(cw) * ch);
    uint8_t* y = pixels->data();
    uint8_t* u = y + size_t(width) * height;
    uint8_t* v = u + size_t(cw) * ch;
    // The remainder stays below 220, which keeps luma within the video range of 16 to 235. The
    // seed shifts luma only; chroma is the same in each frame.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) y[j * width + i] = uint8_t(16 + ((i + j + seed * 4) % 220));
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
            u[j * cw + i] = uint8_t(64 + (i % 128));
            v[j * cw + i] = uint8_t(64 + (j % 128));
        }
    SourceFrame f;
    f.format = PixelFormat::yuv420VideoRange;
    f.width = width;
    f.height = height;
    f.planes = {y, u, v};
    f.strides = {width, cw, cw};
    f.time = time;
    f.keeper = pixels;
    return f;
}

std::vector<std::string> topLevelAtoms(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> names;
    uint64_t offset = 0, size = std::filesystem::file_size(path);
    // A box starts with a 4-byte big-endian length and a 4-byte name, so fewer than 8 remaining
    // bytes cannot hold another.
    while (offset + 8 <= size) {
        unsigned char h[16];
        in.seekg(std::streamoff(offset));
        in.read(reinterpret_cast<char*>(h), 8);
        if (!in) break;
        uint64_t len = (uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        // Stored before the length is checked, so a box whose body is cut off is still listed.
        names.emplace_back(reinterpret_cast<char*>(h + 4), 4);
        // Length 1 means the real length follows as 64 bits; length 0 means the box runs to the
        // end of the file.
        if (len == 1) {
            in.read(reinterpret_cast<char*>(h + 8), 8);
            len = 0;
            for (int i = 8; i < 16; ++i) len = (len << 8) | h[i];
        } else if (len == 0) {
            len = size - offset;
        }
        // A length shorter than the header itself is invalid, and a zero here would keep the loop
        // at the same offset for ever.
        if (len < 8) break;
        offset += len;
    }
    return names;
}

}  // namespace travo::test

#include "Media/MovieWriter.h"

namespace travo::test {

SourceFrame makeLevelFrame(int width, int height, double time, int level) {
    int cw = (width + 1) / 2, ch = (height + 1) / 2;
    // 128 is neutral chroma. The fill below overwrites just the luma plane, so level 3 gives a
    // grey of 40; levels above 29 would wrap.
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(width) * height + 2 * size_t(cw) * ch, 128);
    std::fill(pixels->begin(), pixels->begin() + size_t(width) * height, uint8_t(16 + 8 * level));
    SourceFrame f;
    f.format = PixelFormat::yuv420VideoRange;
    f.width = width;
    f.height = height;
    f.planes = {pixels->data(), pixels->data() + size_t(width) * height,
                pixels->data() + size_t(width) * height + size_t(cw) * ch};
    f.strides = {width, cw, cw};
    f.time = time;
    f.keeper = pixels;
    return f;
}

// The first frame sets the size for all. Times must start at 0 or later and strictly increase,
// because appendVideo refuses other frames.
void writeMovie(const std::filesystem::path& path, const std::vector<SourceFrame>& frames, double endTime) {
    ASSERT_FALSE(frames.empty());
    MovieWriter::Settings s;
    s.container = MovieWriter::Container::quickTime;
    s.video.width = frames[0].width;
    s.video.height = frames[0].height;
    s.video.preset = "ultrafast";
    s.video.maxBFrames = 0;
    s.video.crf = 10;
    auto writer = MovieWriter::create(path, s);
    ASSERT_TRUE(writer) << writer.error().message;
    ASSERT_TRUE((*writer)->start(0));
    for (const SourceFrame& f : frames) ASSERT_TRUE((*writer)->appendVideo(f));
    Status done = (*writer)->finish(endTime);
    ASSERT_TRUE(done) << done.error().message;
}

void writeLevelMovie(const std::filesystem::path& path, int width, int height, const std::vector<double>& times,
                     double endTime) {
    std::vector<SourceFrame> frames;
    // Levels cycle through 0 to 26, luma 16 to 224, so frame 27 looks like frame 0 again.
    for (size_t i = 0; i < times.size(); ++i) frames.push_back(makeLevelFrame(width, height, times[i], int(i % 27)));
    writeMovie(path, frames, endTime);
}

void writeTone(const std::filesystem::path& path, double seconds, double frequency, int sampleRate) {
    // For other extensions ffmpeg picks its default codec for the format.
    std::string codec = path.extension() == ".caf" ? "-c:a pcm_f32le" : "";
    ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(sampleRate) +
           ":duration=" + std::to_string(seconds) + " " + codec + " '" + path.string() + "'");
}

Recording makeBundle(const std::filesystem::path& folder, int width, int height, double duration, bool hasCamera) {
    std::filesystem::create_directories(folder);
    RecordingMeta meta;
    meta.created = dateNow();
    meta.kind = CaptureKind::display;
    meta.captureRect = Rect(0, 0, width, height);
    meta.scale = 1;
    meta.videoSize = Size{double(width), double(height)};
    meta.duration = duration;
    if (hasCamera) meta.hasCamera = true;
    Recording r(folder, meta, EventLog{});
    Status saved = r.save();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a Recording.
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    return r;
}

Image StretchRenderer::render(const SourceFrame& source, const SourceFrame* cameraFrame, double) const {
    Image frame = Image::frame(source);
    std::optional<Image> camera;
    // The pointer alone decides whether a camera is drawn; camera_ is not consulted here.
    if (cameraFrame) camera = Image::frame(*cameraFrame);
    Rect e = frame.extent();
    Image out = frame.transformed(AxisTransform::scale(canvas_.width / e.width(), canvas_.height / e.height()))
                    .cropped(Rect(0, 0, canvas_.width, canvas_.height));
    if (camera) {
        Rect c = camera->extent();
        // Scaling comes before the move, so the offset is in canvas pixels. With y pointing up, a
        // canvas 180 high puts the square at y 164 to 180, its top edge.
        Image bubble =
            camera->transformed(AxisTransform::scale(16 / c.width(), 16 / c.height())).translated(0, canvas_.height - 16);
        out = bubble.composited(out);
    }
    return out;
}

}  // namespace travo::test
