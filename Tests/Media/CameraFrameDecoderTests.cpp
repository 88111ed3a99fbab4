// SPDX-License-Identifier: GPL-3.0-or-later
// Camera buffers as a Video4Linux2 device hands them out (Motion-JPEG pictures made by ffmpeg,
// packed YUYV rows), turned into 4:2:0 frames.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Media/CameraFrameDecoder.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;

namespace {

double meanLuma(const SourceFrame& f) {
    double sum = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) sum += f.planes[0][size_t(y) * f.strides[0] + x];
    return sum / (double(f.width) * f.height);
}

TEST(CameraFrameDecoder, MotionJpegPicturesDecodeAndADamagedOneIsSkipped) {
    // One grey picture (full-range luma 200 in the JPEG) as a camera sends it.
    auto jpeg = runCommand("ffmpeg -v error -f lavfi -i color=c=0xc8c8c8:size=320x240 -frames:v 1 -f mjpeg -");
    ASSERT_GT(jpeg.out.size(), 100u);
    auto decoder = CameraFrameDecoder::create(CameraFrameDecoder::Input::mjpeg, 320, 240);
    ASSERT_TRUE(decoder) << decoder.error().message;

    const std::string damaged(jpeg.out.size() / 3, '\x17');
    EXPECT_FALSE((*decoder)->decode(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), 1.0));
    auto frame = (*decoder)->decode(reinterpret_cast<const uint8_t*>(jpeg.out.data()), jpeg.out.size(), 2.5);
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);
    EXPECT_EQ(frame->format, PixelFormat::yuv420VideoRange);
    EXPECT_EQ(frame->time, 2.5);
    // Grey 200 of 255 lands at 16 + 200 * 219 / 255 = 187.8 in video range.
    EXPECT_NEAR(meanLuma(*frame), 187.8, 2.5);
}

TEST(CameraFrameDecoder, YuyvRowsWithPaddingAndShortBuffers) {
    const int width = 64, height = 8, stride = 160;  // rows padded beyond 2 x 64 bytes
    std::vector<uint8_t> buffer(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            uint8_t* p = &buffer[size_t(y) * stride + size_t(x) * 2];
            p[0] = 60, p[1] = 128, p[2] = 180, p[3] = 128;  // Y0 U Y1 V: alternating columns
        }
    auto decoder = CameraFrameDecoder::create(CameraFrameDecoder::Input::yuyv, width, height, stride);
    ASSERT_TRUE(decoder);
    auto frame = (*decoder)->decode(buffer.data(), buffer.size(), 0);
    ASSERT_TRUE(frame) << frame.error().message;
    for (int y = 0; y < height; ++y) {
        EXPECT_NEAR(frame->planes[0][size_t(y) * frame->strides[0] + 0], 60, 2) << y;
        EXPECT_NEAR(frame->planes[0][size_t(y) * frame->strides[0] + 1], 180, 2) << y;
    }
    EXPECT_NEAR(frame->planes[1][0], 128, 1);
    EXPECT_FALSE((*decoder)->decode(buffer.data(), buffer.size() / 2, 0));
}

}  // namespace
