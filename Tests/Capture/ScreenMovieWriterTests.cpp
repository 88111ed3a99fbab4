// SPDX-License-Identifier: GPL-3.0-or-later
// screen.mov as the screen recorder writes it, read back with ffprobe: with frames dropped while
// the encoder is busy, key frames and fragments still follow presentation time, so a crash never
// loses more than 2 s.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "Capture/ScreenRecorder.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

SourceFrame grayFrame(int width, int height, int seed) {
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(width) * height * 3 / 2);
    for (size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = uint8_t(16 + (i * 7 + size_t(seed) * 13) % 200);
    SourceFrame f;
    f.format = PixelFormat::yuv420VideoRange;
    f.width = width;
    f.height = height;
    uint8_t* y = pixels->data();
    f.planes = {y, y + width * height, y + width * height * 5 / 4};
    f.strides = {width, width / 2, width / 2};
    f.keeper = pixels;
    return f;
}

struct Packet {
    double time;
    int64_t pos;
    bool key;
};

std::vector<Packet> videoPackets(const fs::path& file) {
    auto r = runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,pos,flags -of csv=p=0 '" +
                        file.string() + "'");
    std::vector<Packet> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, pos, flags;
        std::getline(fields, time, ',');
        std::getline(fields, pos, ',');
        std::getline(fields, flags, ',');
        if (time.empty() || pos.empty()) continue;
        out.push_back({std::stod(time), std::stoll(pos), flags.find('K') != std::string::npos});
    }
    return out;
}

// File offsets of the top-level "moof" boxes: where each fragment begins.
std::vector<int64_t> fragmentOffsets(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<int64_t> out;
    int64_t at = 0;
    for (;;) {
        unsigned char h[16];
        in.seekg(at);
        if (!in.read(reinterpret_cast<char*>(h), 8)) break;
        uint64_t size = (uint64_t(h[0]) << 24) | (uint64_t(h[1]) << 16) | (uint64_t(h[2]) << 8) | h[3];
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(h + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
        }
        if (std::string(reinterpret_cast<char*>(h + 4), 4) == "moof") out.push_back(at);
        if (size < 8) break;
        at += int64_t(size);
    }
    return out;
}

}  // namespace

// Frames at 60 fps with gaps of every kind (one dropped in three, long stretches at a quarter of
// the rate, a pause): no frame lies 2 s or more after a key frame, and no fragment spans more than
// half a second and a gap, so what a crash costs stays short whatever the key frames do.
TEST(ScreenMovie, KeyFramesAndFragmentsFollowTimeWhenFramesAreDropped) {
    TempDir dir;
    ScreenMovieWriter::Settings s;
    s.path = dir / "screen.mov";
    s.width = 96;
    s.height = 64;
    s.fps = 60;
    auto writer = makeScreenMovieWriter(s);
    ASSERT_TRUE(writer) << writer.error().message;
    ScreenMovieWriter& w = **writer;
    const double start = 1000;
    ASSERT_TRUE(w.startTimeline(start));

    // As in a recording: the first frame is the one kept before the start, stamped at 0; the grabs
    // that follow keep their own clock's phase, here 2.4 ms ahead of the start's.
    std::vector<double> times{0};
    for (int tick = 1; tick < 60 * 9; ++tick) {
        double t = tick / 60.0 - 0.0024;
        bool kept = t < 3     ? tick % 3 != 2  // one in three dropped
                    : t < 5.5 ? tick % 4 == 0  // a quarter of the rate
                    : t < 5.9 ? false          // a pause
                              : tick % 7 != 3;
        if (kept) times.push_back(t);
    }
    std::vector<bool> due;  // what the writer announced before each frame
    for (size_t i = 0; i < times.size(); ++i) {
        SourceFrame f = grayFrame(s.width, s.height, int(i));
        while (!w.readyForMoreData()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        due.push_back(start + times[i] >= w.keyFrameDue());
        ASSERT_TRUE(w.append(f, start + times[i])) << i;
    }
    ASSERT_TRUE(w.finish(start + 9));

    auto packets = videoPackets(s.path);
    auto fragments = fragmentOffsets(s.path);
    ASSERT_EQ(packets.size(), times.size());
    EXPECT_GE(fragments.size(), 15u);  // every half second or so, for 9 s
    double keyAt = -1, fragmentAt = -1;
    size_t fragment = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        EXPECT_EQ(p.key, due[i]) << "the key frames are the ones announced: " << p.time;
        if (p.key) keyAt = p.time;
        size_t in = 0;
        while (in < fragments.size() && fragments[in] < p.pos) ++in;
        if (in != fragment) {
            fragment = in;
            fragmentAt = p.time;
        }
        EXPECT_LT(p.time - keyAt, 2.0) << "no key frame for 2 s before " << p.time;
        // The longest gap in the frames is the 0.4-s pause.
        EXPECT_LT(p.time - fragmentAt, 0.5 + 0.4) << "the fragment holding " << p.time << " began at " << fragmentAt;
    }
}
