// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "Media/Thumbnail.h"
#include "Motion/ZoomPlan.h"
#include "Timeline/Edits.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// The grey level (0..255) at the centre of a bitmap.
// (Off the very centre, where a recording without pointer moves shows the fallback cursor.)
int centreGrey(const Bitmap& b) { return b.at(b.width * 2 / 5, b.height * 3 / 5)[1]; }

Recording levelBundle(const fs::path& folder, double duration) {
    Recording rec = makeBundle(folder, 320, 200, duration);
    std::vector<double> times;
    for (int i = 0; i * 0.5 < duration; ++i) times.push_back(i * 0.5);
    writeLevelMovie(rec.videoURL(), 320, 200, times, duration);
    return rec;
}

TEST(Thumbnail, FrameTime) {
    EXPECT_DOUBLE_EQ(Thumbnail::frameTime(2), 0.6);
    EXPECT_DOUBLE_EQ(Thumbnail::frameTime(60), 3);
    EXPECT_DOUBLE_EQ(Thumbnail::frameTime(0), 0);
}

TEST(Thumbnail, StyledFrameIsSmallUnzoomedAndTakenAtItsTime) {
    TempDir dir;
    Recording rec = levelBundle(dir / "b", 2.0);  // level 1 is in effect at 0.6 s

    Style wide;
    auto picture = Thumbnail::make(rec, wide, 720);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_EQ((*picture)->width, 720);
    EXPECT_EQ((*picture)->height, 405);
    // Level 1 is luma 24: about 9 in full-range RGB (level 0 would be 0, level 2 about 19).
    EXPECT_NEAR(centreGrey(**picture), 9, 4);

    Style square = wide;
    square.aspect = Style::Aspect::square;
    auto squarePicture = Thumbnail::make(rec, square, 720);
    ASSERT_TRUE(squarePicture);
    EXPECT_EQ((*squarePicture)->width, 405);
    EXPECT_EQ((*squarePicture)->height, 405);

    // An edited zooms.json deep-zoomed over the thumbnail time changes nothing.
    ZoomPlan plan({ZoomBlock(0, 2, 3.0)});
    ASSERT_TRUE(plan.save(rec));
    auto again = Thumbnail::make(rec, wide, 720);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->pixels, (*picture)->pixels);
}

// The moment is picked in the finished video's time: after the cuts it is given (the library
// reads them from the bundle); the thumbnail reads no edits.json of its own.
TEST(Thumbnail, MomentIsInVideoTime) {
    TempDir dir;
    Recording rec = levelBundle(dir / "b", 8.0);
    // 8 s cut to 2 s: the picture is at 0.6 s of the video, 6.6 s of the recording (level 13),
    // not at 2.4 s (level 4).
    ASSERT_TRUE(Edits::save(rec, {{0.5, 6.5, TimeEdit::Kind::cut, 1}}));
    EXPECT_NEAR(centreGrey(**Thumbnail::make(rec, Style{}, 720)), 8 * 4 * 255.0 / 219, 6);
    SceneRendererOptions scene;
    scene.edits = Edits::load(rec).edits;
    auto picture = Thumbnail::make(rec, Style{}, 720, scene);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_NEAR(centreGrey(**picture), 8 * 13 * 255.0 / 219, 6);
}

TEST(Thumbnail, RawFrameAndJpeg) {
    TempDir dir;
    Recording rec = levelBundle(dir / "b", 20.0);  // 0.3 × 20 = 6, so the frame at 3 s: level 6
    auto raw = Thumbnail::raw(rec.videoURL(), 160);
    ASSERT_TRUE(raw) << raw.error().message;
    EXPECT_NEAR(raw->durationSeconds, 20.0, 0.01);
    EXPECT_EQ(raw->image->width, 160);
    EXPECT_EQ(raw->image->height, 100);
    EXPECT_NEAR(centreGrey(*raw->image), (6 * 8) * 255 / 219, 4);

    auto jpeg = dir / "thumb.jpg";
    writeText(jpeg, "old");
    ASSERT_TRUE(Thumbnail::writeJPEG(*raw->image, jpeg));
    EXPECT_EQ(probe(jpeg, "v:0", "stream=codec_name,width,height"), "mjpeg\n160\n100");

    Status missing = Thumbnail::writeJPEG(*raw->image, dir / "no" / "thumb.jpg");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(Thumbnail::raw(dir / "none.mov", 160));
}

}  // namespace
