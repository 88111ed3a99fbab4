// SPDX-License-Identifier: GPL-3.0-or-later
// An export hands the encoder the previous frame's buffer when nothing it draws changed, and
// draws again only the rows of the cursor, the pill and the changed part of the screen when only
// they changed. The frames it gives must be, to the bit, the frames a full render of every
// output frame gives.

#include <gtest/gtest.h>

#include <cstring>

#include "Image/PlanePool.h"
#include "Media/CompositionReader.h"
#include "Media/TravoComposition.h"
#include "Media/VideoDecoder.h"
#include "MediaFixtures.h"
#include "Render/RenderCache.h"
#include "Render/SceneRenderer.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;

namespace {

bool samePlanes(const SourceFrame& a, const PixelBuffer& b, std::string& where) {
    for (int i = 0; i < 3; ++i) {
        const int rows = i == 0 ? b.height : b.height / 2, cols = i == 0 ? b.width : b.width / 2;
        for (int y = 0; y < rows; ++y)
            if (std::memcmp(a.planes[i] + size_t(y) * a.strides[i], b.planes[i] + size_t(y) * b.strides[i],
                            size_t(cols)) != 0) {
                where = "plane " + std::to_string(i) + " row " + std::to_string(y);
                return false;
            }
    }
    return true;
}

// A grey screen on which a line of text is typed: at each time one more 6-pixel "character" of
// rows 96..107 turns white, so a frame differs from the one before only around that line.
void writeTypingMovie(const std::filesystem::path& path, int width, int height, const std::vector<double>& times,
                      double endTime) {
    std::vector<SourceFrame> frames;
    for (size_t i = 0; i < times.size(); ++i) {
        SourceFrame f = makeLevelFrame(width, height, times[i], 5);
        for (int y = 96; y < 108; ++y)
            std::memset(const_cast<uint8_t*>(f.planes[0]) + size_t(y) * f.strides[0] + 20, 235, 6 * i);
        frames.push_back(f);
    }
    writeMovie(path, frames, endTime);
}

}  // namespace

// Still stretches, a cursor that rests, moves slowly and fast (motion blur), a click that zooms,
// shortcut pills (one while the camera zooms, one while it rests), and a camera bubble whose
// picture changes twice. Without motion blur or smoothing the cursor jumps, which leaves its old
// rows to be drawn again; on a screen where a line is typed (the pointer resting), only that
// line's rows change.
TEST(FrameReuse, AnExportEqualsAFullRenderOfEveryFrame) {
    struct Case {
        const char* name;
        bool motionBlur;
        bool typing;
        int width;  // of the screen; the canvas is 640 × 360
    };
    for (const Case& k : {Case{"motion blur", true, false, 320}, Case{"no motion blur or smoothing", false, false, 320},
                          Case{"a line typed", true, true, 320}, Case{"a line typed, reduced", true, true, 1280}}) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const int W = k.width, H = k.width * 9 / 16;
        const double D = 6;
        Recording rec = makeBundle(dir / "take", W, H, D, true);
        if (k.typing)
            writeTypingMovie(rec.videoURL(), W, H, {0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 3.0, 4.0, 4.2, 4.4, 4.6, 5.0}, D);
        else writeLevelMovie(rec.videoURL(), W, H, {0, 1.0, 2.2, 2.25, 2.3, 4.0}, D);
        writeLevelMovie(rec.cameraURL(), 64, 64, {0, 3.0, 3.5}, D);
        EventLog& ev = rec.events;
        // At rest, a jump at 0.5 s, at rest, slowly from 1 s to 1.5 s, at rest, fast at 3.5 s, at
        // rest again.
        ev.moves = {0,   100, 80, 0.5, 100, 80, 0.55, 220, 160, 1.0, 220, 160,
                    1.5, 130, 90, 3.5, 130, 90, 3.55, 260, 150, 6,   260, 150};
        if (k.typing) ev.moves = {0, 260, 150, 6, 260, 150};  // the pointer rests away from the line
        ev.clicks = {{2.0, 130, 90, 0, true}, {2.1, 130, 90, 0, false}};
        ev.keys = {{0.3, std::string("⌘C")}, {2.6, std::string("⌘S")}};
        rec.meta.tracksKeys = true;
        ASSERT_TRUE(rec.save());

        Style style;
        style.motionBlur = k.motionBlur;
        if (!k.motionBlur) style.cursorSmoothing = 0;
        auto scene = std::make_shared<SceneRenderer>(RenderCache::shared(), rec, style, Size{640, 360},
                                                     SceneRenderer::Quality::exportQuality, 60);
        auto composition = TravoComposition::make(rec, std::make_shared<SceneFrameRenderer>(scene));
        ASSERT_TRUE(composition) << composition.error().message;
        ASSERT_TRUE(composition->readsCamera());
        CompositionReader::Options options;
        options.readAudio = false;
        options.videoFormat = BufferFormat::yuv420;
        auto reader = CompositionReader::create(*composition, options);
        ASSERT_TRUE(reader);
        ASSERT_TRUE((*reader)->startReading());

        auto screen = VideoDecoder::open(rec.videoURL());
        auto camera = VideoDecoder::open(rec.cameraURL());
        ASSERT_TRUE(screen && camera);
        auto pool = PlanePool::make(BufferFormat::yuv420, 640, 360, 1);
        int64_t frames = 0;
        for (;;) {
            auto next = (*reader)->nextVideoFrame();
            ASSERT_TRUE(next) << next.error().message;
            if (!next.value()) break;
            const SourceFrame& got = *next.value();
            auto s = (*screen)->frameAt(got.time);
            auto c = (*camera)->frameAt(got.time);
            ASSERT_TRUE(s && c);
            auto full = pool->acquire();
            ASSERT_TRUE(full);
            ImageRenderer::shared().render(scene->render(*s, &*c, got.time), full->pixels, {0, 0});
            std::string where;
            ASSERT_TRUE(samePlanes(got, full->pixels, where)) << "frame at " << got.time << " differs at " << where;
            ++frames;
        }
        EXPECT_EQ(frames, 360);
        const int64_t reused = (*reader)->framesReused(), inPart = (*reader)->framesRedrawnInPart();
        std::printf("%lld of %lld frames reused, %lld redrawn in part\n", (long long)reused, (long long)frames,
                    (long long)inPart);
        // The stretches where nothing moves (a sixth or more of this busy fixture) are reused; those where
        // only the cursor or a pill moves are redrawn in part.
        EXPECT_GT(reused, 40);
        EXPECT_GT(inPart, 30);
        EXPECT_LT(reused + inPart, frames - 60);
    }
}
