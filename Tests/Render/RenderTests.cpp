// SPDX-License-Identifier: GPL-3.0-or-later
// Backgrounds, cursor art, pills and the scene renderer, checked by measuring rendered pixels.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <cstdlib>

#include "Frames.h"
#include "Image/Drawing.h"
#include "Image/ImageFiles.h"
#include "Image/ImageRenderer.h"
#include "Render/Backgrounds.h"
#include "Render/CursorArt.h"
#include "Render/PillTrack.h"
#include "Bundle/Limits.h"
#include "Render/RenderCache.h"
#include "Render/SceneRenderer.h"
#include "TempDir.h"

namespace travo {
namespace {

// Row 0 of the result is the top row, and at(x, y) gives blue, green, red, alpha in that order;
// the channel indexes in the tests below rely on both.
std::shared_ptr<Bitmap> draw(const Image& img, double w, double h) {
    return ImageRenderer::shared().rasterize(img, {0, 0, w, h});
}

// Width and height are compared too, because two bitmaps of different shape can hold equally many
// bytes.
bool samePixels(const Bitmap& a, const Bitmap& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

Recording displayRecording(const std::filesystem::path& folder, Size video, double duration = 10) {
    RecordingMeta meta;
    meta.kind = CaptureKind::display;
    meta.captureRect = Rect({0, 0}, video);
    meta.scale = 1;
    meta.videoSize = video;
    meta.duration = duration;
    return Recording(folder, meta, EventLog{});
}

// Writes frames to look at when ZENTROPE_GALLERY names a folder.
void keep(const Bitmap& b, const std::string& name) {
    // Without the variable nothing is written. The result of the write is dropped on purpose, so a
    // folder that can't be written to doesn't fail a test.
    if (const char* dir = std::getenv("ZENTROPE_GALLERY"))
        (void)writePNG(b, std::filesystem::path(dir) / (name + ".png"));
}

TEST(Backgrounds, IndexesOutsideTheTableAreClamped) {
    Size s{64, 36};
    auto dusk = draw(Backgrounds::gradient(Backgrounds::palettes()[0], s), 64, 36);
    auto sky = draw(Backgrounds::gradient(Backgrounds::palettes()[5], s), 64, 36);
    // -3 is drawn as index 0 and 9 as index 5, the two ends of the table, so a stored index that
    // is out of range still gives a picture.
    EXPECT_TRUE(samePixels(*draw(Backgrounds::image(Style::Background::gradient(-3), s), 64, 36), *dusk));
    EXPECT_TRUE(samePixels(*draw(Backgrounds::image(Style::Background::gradient(9), s), 64, 36), *sky));
    EXPECT_EQ(Backgrounds::palettes()[4].glows.size(), 3u);
}

TEST(Backgrounds, UnreadableWallpaperFallsBackToDusk) {
    test::TempDir dir;
    test::writeText(dir / "wall.jpg", "not a picture");
    Size s{80, 45};
    auto dusk = draw(Backgrounds::gradient(Backgrounds::palettes()[0], s), 80, 45);
    // Three ways for the wallpaper to be unusable: a file that exists but doesn't decode, a path
    // with no file behind it, and no path at all. Each has to end in the same pixels as palette 0.
    for (auto source : std::vector<Backgrounds::DesktopPictureSource>{
             [&] { return std::optional(dir / "wall.jpg"); }, [&] { return std::optional(dir / "missing.png"); },
             [] { return std::optional<std::filesystem::path>(); }}) {
        Backgrounds::setDesktopPictureSource(source);
        EXPECT_TRUE(samePixels(*draw(Backgrounds::image(Style::Background::wallpaper(), s), 80, 45), *dusk));
    }
    // The source outlives this test and its lambdas hold dir by reference, so it is cleared before
    // dir is destroyed; a later wallpaper lookup would otherwise call into a dead object.
    Backgrounds::setDesktopPictureSource(nullptr);
}

TEST(Backgrounds, WallpaperCoversTheCanvasCentred) {
    test::TempDir dir;
    // 300 × 200: left half red, right half blue, a green band in the top and bottom tenth.
    BitmapContext ctx(300, 200);
    cairo_t* cr = ctx.cr();
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 150, 200);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 150, 0, 150, 200);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 0, 300, 10);
    cairo_rectangle(cr, 0, 190, 300, 10);
    cairo_fill(cr);
    ASSERT_TRUE(writePNG(*ctx.finish(), dir / "wall.png").ok());
    // The scale is the larger of 192 / 300 = 0.64 and 108 / 200 = 0.54, so the canvas is filled in
    // both directions and the surplus falls off the longer one.
    Backgrounds::setDesktopPictureSource([&] { return std::optional(dir / "wall.png"); });
    // 192 × 108: scale 0.64, 128 high, so 10 pixels are cut at top and bottom: the green bands
    // (6.4 pixels each after scaling) are gone.
    auto out = draw(Backgrounds::image(Style::Background::wallpaper(), {192, 108}), 192, 108);
    Backgrounds::setDesktopPictureSource(nullptr);
    // Column 40 comes from source column 40 / 0.64 = 62, left of the seam at 150; column 150 comes
    // from about 234, right of it. A stretched or uncentred picture would leave green in row 0 or
    // row 107.
    EXPECT_GT(out->at(40, 0)[2], 200);  // red, not green, at the top
    EXPECT_LT(out->at(40, 0)[1], 40);
    EXPECT_GT(out->at(150, 107)[0], 200);  // blue at the bottom right
}

TEST(Backgrounds, GrainIsASmallGreyOffsetThatKeepsAlpha) {
    // 0.5 × 255 = 127.5 is stored as 128, the value the offsets below are measured from.
    Image grey = Image::color(Color::rgb(0.5, 0.5, 0.5));
    auto out = draw(Backgrounds::grain(grey, {50, 50}), 50, 50);
    int changed = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const uint8_t* p = out->at(x, y);
            EXPECT_EQ(p[3], 255);
            // Equal channels mean the grain shifts brightness and not hue.
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            EXPECT_LE(std::abs(p[0] - 128), 4);  // 0.012 × 255 ≈ 3.1, plus rounding
            changed += p[0] != 128;
        }
    // Of the 2500 pixels more than 1000 must have moved; without this, a grain that did nothing
    // would pass the checks above.
    EXPECT_GT(changed, 1000);
}

TEST(Backgrounds, FractionalCanvasIsCroppedToItsExactSize) {
    // The size is rounded down to whole pixels: 100.6 becomes 100, where rounding to the nearest
    // would give 101.
    Image img = Backgrounds::gradient(Backgrounds::palettes()[1], {100.6, 50.4});
    Rect e = img.extent();
    EXPECT_EQ(e.width(), 100);
    EXPECT_EQ(e.height(), 50);
}

TEST(CursorArt, LevelsAndPlacementFollowThePointSize) {
    Bitmap bm(64, 64);
    // A 64 × 64 bitmap for a shape of 32 × 32 points has 2 pixels per point, which gives a level
    // at 1 and one at 2. The hot spot is passed in points from the top left.
    CursorArt art(bm, {32, 32}, {4, 4});
    ASSERT_EQ(art.levels().size(), 2u);
    EXPECT_EQ(art.levels()[0].pixelsPerPoint, 1);
    const auto& two = art.levels()[1];
    EXPECT_EQ(two.pixelsPerPoint, 2);
    // The 64 pixels gain a border of 8 on each side, which makes 80. The hot spot, 4 points or 8
    // pixels in, therefore sits at x = 8 + 8 = 16, and at y = 80 - 16 = 64 because the level's y
    // runs upwards.
    EXPECT_EQ(two.image->width, 80);
    EXPECT_EQ(two.image->height, 80);
    EXPECT_EQ(two.hotSpot.x, 16);
    EXPECT_EQ(two.hotSpot.y, 64);
    // 1.5 pixels per point uses the 2× level at 0.75: the hot spot lands on the point.
    Image at = art.image(1.5, {100, 50});
    Rect e = at.extent();
    EXPECT_NEAR(e.minX() + 16 * 0.75, 100, 1e-9);
    EXPECT_NEAR(e.minY() + 64 * 0.75, 50, 1e-9);
    // 6 pixels per point is more than the largest level has, so the 2× level is enlarged 6 / 2 = 3
    // times.
    EXPECT_NEAR(art.image(6, {0, 0}).extent().width(), 80 * 3, 1e-9);
    EXPECT_EQ(CursorArt::arrow()->levels().size(), 4u);
    // 10 pixels for 32 points is less than one pixel per point, and such a bitmap gives empty art.
    EXPECT_TRUE(CursorArt(Bitmap(10, 10), {32, 32}, {0, 0}).isEmpty());
}

TEST(PillTrack, TimelineFollowsTheShortcuts) {
    auto key = [](double t, const char* s) { return EventLog::Key{t, std::string(s)}; };
    // The entry at 1.2 has no label; it gets no pill and doesn't cut short the one that is
    // showing.
    PillTrack two({key(1.0, "⌘C"), key(1.5, "⌘V"), EventLog::Key{1.2, std::nullopt}}, 100, {}, 50);
    ASSERT_EQ(two.shown().size(), 2u);
    // A pill ends when the next one starts, here at 1.5. The last one has no successor and runs
    // its full 1.4 s, from 1.5 to 2.9.
    EXPECT_EQ(two.shown()[0], (PillTrack::Shown{"⌘C", 1.0, 1.5}));
    EXPECT_EQ(two.shown()[1], (PillTrack::Shown{"⌘V", 1.5, 2.9}));
    // The same shortcut pressed again while its pill is up extends that pill instead of starting
    // another: the end moves to 1.6 + 1.4 = 3.0 and the start stays at 1.0.
    PillTrack repeat({key(1.0, "⌘Z"), key(1.3, "⌘Z"), key(1.6, "⌘Z")}, 100, {}, 50);
    ASSERT_EQ(repeat.shown().size(), 1u);
    EXPECT_DOUBLE_EQ(repeat.shown()[0].end, 3.0);
    // The two keys drop out for different reasons: 9.8 lies past the duration of 9.5, and the
    // other label is in the list of shortcuts not to show.
    PillTrack none({key(9.8, "⌘S"), key(2, "⌥⇧⌘5")}, 9.5, {"⌥⇧⌘5"}, 50);
    EXPECT_TRUE(none.shown().empty());
}

// Through a time map the pills are timed in video time: one pressed in a sped-up stretch shows
// for its whole 1.4 s of video, one pressed in a cut is not shown, and the next one still
// replaces the one before.
TEST(PillTrack, TimedInVideoTimeThroughCutsAndSpeedUps) {
    auto key = [](double t, const char* s) { return EventLog::Key{t, std::string(s)}; };
    // Recording seconds 2 to 18 take 16 / 8 = 2 s of video, so 18 maps to 4 and 20 to 6. The cut
    // adds nothing, 22 is still 6, and the key at 24 lands on 8.
    const TimeMap map({{2, 18, TimeEdit::Kind::speed, 8}, {20, 22, TimeEdit::Kind::cut, 1}}, 30);
    PillTrack track({key(1.0, "⌘C"), key(4.0, "⌘V"), key(21, "⌘X"), key(24, "⌘Z"), key(24.5, "⌘S")}, 100, {}, 50,
                    KeyNames::words, map);
    ASSERT_EQ(track.shown().size(), 4u) << "the key in the cut is left out";
    // ⌘C would last until 2.4, but ⌘V, pressed at 4.0, lands on 2 + 2 / 8 = 2.25 in the video and
    // replaces it there.
    EXPECT_EQ(track.shown()[0], (PillTrack::Shown{"⌘C", 1.0, 2.0 + 2.0 / 8}));
    EXPECT_EQ(track.shown()[1], (PillTrack::Shown{"⌘V", 2.25, 2.25 + 1.4})) << "1.4 s of video, not of recording";
    EXPECT_EQ(track.shown()[2], (PillTrack::Shown{"⌘Z", 8.0, 8.5}));
    EXPECT_TRUE(track.placement(map.videoTime(4.0) + 1.0)) << "still up 8 s of recording later";
    // After the 1.4 s comes a fade of 0.25 s; at the exact end of the fade there is no placement
    // any more.
    EXPECT_FALSE(track.placement(map.videoTime(4.0) + 1.4 + 0.25));
}

TEST(PillTrack, FadesAndPops) {
    PillTrack track({EventLog::Key{1.0, std::string("⇧⌘Z")}}, 100, {}, 60);
    Size canvas{1920, 1080};
    // Reads the opacity from the image's own leaf node, which works as long as track.image()
    // returns a single leaf and not a composition of several images.
    auto alphaOf = [](const Image& img) { return img.node()->leaf.alpha; };
    auto in = track.image(1.06, canvas);
    ASSERT_TRUE(in);
    // 0.06 s after the key press the pill is half faded in and still slightly small, at 0.97 of
    // its size.
    EXPECT_NEAR(alphaOf(*in), 0.5, 1e-6);
    EXPECT_NEAR(in->node()->leaf.transform.sx, 0.97, 1e-9);
    // The pill's time ends at 1.0 + 1.4 = 2.4, and the fade out comes after that: half gone 0.125
    // s later, and no image at all from 0.25 s on.
    auto out = track.image(2.4 + 0.125, canvas);
    ASSERT_TRUE(out);
    EXPECT_NEAR(alphaOf(*out), 0.5, 1e-6);
    EXPECT_FALSE(track.image(2.4 + 0.25, canvas));
    EXPECT_FALSE(track.image(0.9, canvas));
    // Fully shown: the body is centred and 0.07 × 1080 above the bottom.
    auto full = track.image(1.5, canvas);
    ASSERT_TRUE(full);
    // Leading modifier signs become one cap each, and what follows them stays whole, so Space and
    // F12 are not split into letters.
    EXPECT_EQ(PillTrack::keys("⌥⇧⌘5"), (std::vector<std::string>{"⌥", "⇧", "⌘", "5"}));
    EXPECT_EQ(PillTrack::keys("⌘Space"), (std::vector<std::string>{"⌘", "Space"}));
    EXPECT_EQ(PillTrack::keys("F12"), (std::vector<std::string>{"F12"}));
    keep(*draw(full->composited(Image::color(Color::rgb(0.3, 0.3, 0.35))), 1920, 1080), "pill");
}

// People read Linux's key names; the stored labels keep the symbols.
TEST(KeyNames, StoredLabelsAreShownInWordsOrAsStored) {
    struct Case {
        const char* stored;
        std::vector<std::string> caps;  // words
        const char* text;               // words, one line
    };
    const Case cases[] = {
        {"⌃A", {"Ctrl", "A"}, "Ctrl+A"},
        {"⌥⌘R", {"Alt", "Super", "R"}, "Alt+Super+R"},
        {"⌥⇧⌘5", {"Alt", "Shift", "Super", "5"}, "Alt+Shift+Super+5"},
        {"⌃⇧↩", {"Ctrl", "Shift", "Enter"}, "Ctrl+Shift+Enter"},
        {"⌘⌫", {"Super", "Backspace"}, "Super+Backspace"},
        {"⌃esc", {"Ctrl", "Esc"}, "Ctrl+Esc"},
        {"⌘←", {"Super", "←"}, "Super+←"},
        {"F12", {"F12"}, "F12"},
    };
    for (const Case& c : cases) {
        // Each modifier sign is turned into its word and the rest follows as one cap: ⌥⇧⌘5 gives
        // Alt, Shift, Super and 5, which keyText joins with plus signs. A key such as ← that has
        // no entry in words stays as stored.
        EXPECT_EQ(PillTrack::keys(c.stored, KeyNames::words), c.caps) << c.stored;
        EXPECT_EQ(keyText(c.stored, KeyNames::words), c.text) << c.stored;
        EXPECT_EQ(keyText(c.stored, KeyNames::symbols), c.stored) << c.stored;
    }
    // A pill in words is wider than the same pill in symbols: the words are drawn.
    EXPECT_GT(PillTrack::draw("⌃⌘S", 50, KeyNames::words).extent().width(),
              PillTrack::draw("⌃⌘S", 50, KeyNames::symbols).extent().width());
}

// GoogleTest builds a new fixture for each test, so changes to style and files in dir don't carry
// over. Motion blur is off by default because it averages several moments into one frame; the
// tests about blur turn it on in a copy of the style.
class SceneTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Style style;
    void SetUp() override { style.motionBlur = false; }
};

TEST_F(SceneTest, ContentRectangleLandsWhereTheLayoutSaysAndMatchesLanczos) {
    Recording rec = displayRecording(dir.path(), {1920, 1080});
    SourceFrame frame = test::yuvFrame(1920, 1080, test::busyPattern);
    SceneRenderer r(RenderCache::shared(), rec, style, {1920, 1080}, SceneRenderer::Quality::exportQuality, 60);
    // The margin is 0.075 of each side: 1920 × 0.075 = 144 and 1080 × 0.075 = 81. That leaves 1632
    // × 918, which is 0.85 of the capture in both directions.
    EXPECT_NEAR(r.layout().content.minX(), 144, 1e-9);
    EXPECT_NEAR(r.layout().content.minY(), 81, 1e-9);
    EXPECT_NEAR(r.layout().content.width(), 1632, 1e-9);
    EXPECT_NEAR(r.layout().content.height(), 918, 1e-9);
    auto out = draw(r.render(frame, nullptr, 1.0), 1920, 1080);
    keep(*out, "scene-1080");
    // Grey picture (Cb = Cr = 128) on a coloured background: the picture is where R == G == B.
    auto grey = [&](int x, int y) {
        const uint8_t* p = out->at(x, y);
        return p[0] == p[1] && p[1] == p[2];
    };
    int row = 540, col = 900;
    // The picture covers columns 144 up to but not including 144 + 1632 = 1776, and rows 81 up to
    // 999. The pixel on each side of all four edges is probed, along a row and a column away from
    // the corners.
    EXPECT_FALSE(grey(143, row));
    EXPECT_TRUE(grey(144, row));
    EXPECT_TRUE(grey(1775, row));
    EXPECT_FALSE(grey(1776, row));
    EXPECT_FALSE(grey(col, 80));
    EXPECT_TRUE(grey(col, 81));
    EXPECT_TRUE(grey(col, 998));
    EXPECT_FALSE(grey(col, 999));

    // Against a Lanczos downscale made by the same filter in isolation, away from corners and
    // the cursor (drawn at the centre: the recording logged no moves).
    Image ref = Image::frame(frame).clampedToExtent().lanczosScaled(0.85).translated(144, 81);
    auto refOut = draw(ref, 1920, 1080);
    double se = 0;
    long n = 0;
    for (int y = 100; y < 980; ++y)
        for (int x = 170; x < 1750; ++x) {
            // Leaves out a square around the canvas centre, where the cursor is in the scene but
            // not in the reference.
            if (std::abs(x - 960) < 80 && std::abs(y - 540) < 80) continue;
            double d = out->at(x, y)[1] - refOut->at(x, y)[1];
            se += d * d;
            ++n;
        }
    // Identical pictures have no error to divide by, so 99 stands in for infinity. The limit of 45
    // dB allows a root mean square error of about 1.4 levels out of 255.
    double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / n));
    EXPECT_GT(psnr, 45);
}

TEST_F(SceneTest, ShadowFallsDownwardsByOnePointEightPercent) {
    // The content is the same as in the test above, so row 999 is the first one below it and row
    // 80 the last one above it in the top-down bitmap.
    Layout layout({1920, 1080}, {0, 0, 1920, 1080}, 0.075);
    Image shadow = SceneRenderer::makeShadow(layout, 13, 1080);
    auto bm = draw(shadow, 1920, 1080);
    // Distance from the content's edge at which the shadow fades to 2 % alpha, below and above.
    auto reach = [&](int start, int step) {
        // Walks away from the content until alpha drops to 2 %, and stops at the first or last row
        // so that it never reads outside the bitmap.
        int y = start;
        while (y > 0 && y < 1079 && bm->at(960, y)[3] > 0.02 * 255) y += step;
        return std::abs(y - start);
    };
    int below = reach(999, 1), above = reach(80, -1);
    // The blur reaches equally far both ways, so a shift down by d adds d below and takes d away
    // above. Half the difference is the shift itself, 0.018 × 1080 = 19.4 pixels.
    EXPECT_NEAR((below - above) / 2.0, 0.018 * 1080, 2.5) << below << " " << above;
}

TEST_F(SceneTest, DeepZoomDrawsOnlyThePicture) {
    Recording rec = displayRecording(dir.path(), {1920, 1080});
    SceneRenderer r(RenderCache::shared(), rec, style, {1920, 1080}, SceneRenderer::Quality::preview, 60);
    SourceFrame frame = test::yuvFrame(1920, 1080, test::busyPattern);
    // At zoom 3 around the centre the canvas shows 640 × 360 of its points, well inside the 1632 ×
    // 918 picture. Nothing of the background can be seen, so the scene is one leaf and no
    // compositing is spent on hidden layers; at zoom 1 the margins show and an over node is
    // needed.
    Image deep = r.scene(frame, {960, 540}, 3, 0);
    EXPECT_EQ(deep.node()->kind, image_detail::Node::Kind::leaf);
    Image whole = r.scene(frame, {960, 540}, 1, 0);
    EXPECT_EQ(whole.node()->kind, image_detail::Node::Kind::over);
}

TEST_F(SceneTest, CursorHotSpotLandsOnTheSmoothedPosition) {
    Recording rec = displayRecording(dir.path(), {1920, 1080});
    // Moves are flat triples of time, x and y. The pointer is at the same point at 0 s and at 5 s,
    // so smoothing has nothing to lag behind.
    rec.events.moves = {0, 500, 300, 5, 500, 300};
    rec.events.cursors = {{0, "dot"}};
    // An 8 × 8 red square whose hot spot is its centre.
    BitmapContext ctx(8, 8);
    cairo_set_source_rgb(ctx.cr(), 1, 0, 0);
    cairo_paint(ctx.cr());
    std::filesystem::create_directories(rec.cursorsFolder());
    ASSERT_TRUE(writePNG(*ctx.finish(), rec.cursorsFolder() / "dot.png").ok());
    // Three things have to agree: the event at 0 s names the shape id, the entry under that id
    // names the file in the cursors folder, and the entry's size and hot spot are in points.
    rec.events.cursorImages["dot"] = {"dot.png", {8, 8}, {4, 4}};
    style.cursorScale = 1;
    // The click effect is turned off so that it can't add to the pixels being weighed.
    style.clickEffect = false;
    SceneRenderer r(RenderCache::shared(), rec, style, {1920, 1080}, SceneRenderer::Quality::preview, 60);
    Image cursor = r.cursorLayer(2, {960, 540}, 1, 0);
    auto bm = draw(cursor, 1920, 1080);
    keep(*bm, "cursor-dot");
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            const uint8_t* p = bm->at(x, y);
            // Colours are premultiplied, so a pixel with only red in it has red equal to alpha
            // even on a half-covered edge. Where the black shadow contributes, alpha is larger
            // than red and the pixel is skipped.
            if (p[2] > 0 && p[0] == 0 && p[2] == p[3]) {
                // The 0.5 moves from the pixel's corner to its centre, and weighting by red gives
                // the square's centre to a fraction of a pixel. As the hot spot is the middle of
                // the square, that is where the hot spot was drawn.
                sx += p[2] * (x + 0.5);
                sy += p[2] * (y + 0.5);
                sw += p[2];
            }
        }
    ASSERT_GT(sw, 0);
    Point expected = r.layout().canvasPoint(r.cursor().position(2));
    EXPECT_NEAR(sx / sw, expected.x, 0.6);
    EXPECT_NEAR(sy / sw, expected.y, 1.2);  // the shadow below adds weight downwards
}

TEST_F(SceneTest, BubbleHasTheStatedDiameterAndMargin) {
    BubbleStyle b;
    b.canvas = {1920, 1080};
    b.corner = CameraStyle::Corner::bottomLeft;
    Rect r = b.rect(1);
    // The diameter is a quarter of the canvas height, 1080 / 4 = 270, and the margin is 0.04 ×
    // 1080 = 43.2. The rectangle's y runs upwards, so a bottom corner has its minY at the margin.
    EXPECT_EQ(r.width(), 270);
    EXPECT_NEAR(r.minX(), 43.2, 1e-9);
    EXPECT_NEAR(r.minY(), 43.2, 1e-9);
    EXPECT_EQ(b.rect(2).width(), 211);
    SourceFrame cam = test::yuvFrame(640, 360, [](int, int) { return uint8_t(230); });
    auto bm = draw(b.image(cam, 1).composited(Image::color(Color::rgb(0, 0, 0))), 1920, 1080);
    // Top-down rows: the bubble spans 1080 − 43.2 − 270 ... 1080 − 43.2.
    EXPECT_GT(bm->at(178, 1080 - 178)[1], 200);  // centre
    // The centre is at 43.2 + 135 = 178.2 from both edges. The point at 46 is about 132 away from
    // it in each direction, or 187 along the diagonal, beyond the radius of 135.
    EXPECT_LT(bm->at(46, 1080 - 46)[1], 40);     // outside the circle, inside the square
}

TEST_F(SceneTest, BadInputFallsBack) {
    Recording rec = displayRecording(dir.path(), {1280, 720});
    std::filesystem::create_directories(rec.cursorsFolder());
    // The first bytes look like a PNG but no picture follows, so it takes a decode attempt to find
    // out.
    test::writeText(rec.cursorsFolder() / "broken.png", "\x89PNG garbage");
    rec.events.cursorImages["broken"] = {"broken.png", {16, 16}, {0, 0}};
    rec.events.cursorImages["gone"] = {"gone.png", {16, 16}, {0, 0}};
    rec.events.cursorImages["escape"] = {"../meta.json", {16, 16}, {0, 0}};
    rec.events.cursors = {{0, "broken"}};
    // The block has a start and nothing else. The renderer gets no plan as an argument, so it
    // looks in the bundle, can't use this one and falls back to the automatic plan.
    test::writeText(dir / "zooms.json", "{\"blocks\": [{\"start\": 1}]}");
    SceneRenderer r(RenderCache::shared(), rec, style, {1280, 720}, SceneRenderer::Quality::preview, 60);
    EXPECT_TRUE(RenderCache::loadCursorArt(rec).empty());
    // The expected plan is normalised to the recording's duration because the renderer's own plan
    // has been through the same step.
    EXPECT_EQ(r.camera().plan, ZoomPlan::automatic(rec, style.zoom).normalised(rec.meta.duration));
    SourceFrame frame = test::yuvFrame(1280, 720, test::busyPattern);
    // No art was loaded for the shape that is showing, yet the pointer must not vanish.
    Image cursor = r.cursorLayer(1, {640, 360}, 1, 0);
    EXPECT_FALSE(cursor.isEmpty());  // the arrow
}

// A GIF is drawn at its own small size, but its background is the video's scaled down: the
// grain averaged as in a scaled-down frame of the video, not drawn afresh at the small size.
TEST_F(SceneTest, SmallFramesShowTheBigCanvasBackgroundScaledDown) {
    Recording rec = displayRecording(dir.path(), {1920, 1080});
    SourceFrame frame = test::yuvFrame(1920, 1080, test::busyPattern);
    style.background = Style::Background::gradient(2);
    SceneRenderer video(RenderCache::shared(), rec, style, {1920, 1080}, SceneRenderer::Quality::exportQuality, 60);
    // The reference is a full-size video frame reduced by 0.25, from 1920 × 1080 to 480 × 270.
    auto scaledVideo = draw(video.render(frame, nullptr, 1).clampedToExtent().lanczosScaled(0.25), 480, 270);
    SceneRenderer::Options fromVideo;
    // Tells the small renderer which canvas its background should be made for; ownSize below is
    // built without it and draws its grain at 480 × 270.
    fromVideo.backdropCanvas = Size{1920, 1080};
    SceneRenderer gif(RenderCache::shared(), rec, style, {480, 270}, SceneRenderer::Quality::exportQuality, 15,
                      std::nullopt, fromVideo);
    SceneRenderer ownSize(RenderCache::shared(), rec, style, {480, 270}, SceneRenderer::Quality::exportQuality, 15);
    // Mean difference over the background left of the picture (which starts at x = 36).
    auto difference = [&](const SceneRenderer& r) {
        auto out = draw(r.render(frame, nullptr, 1), 480, 270);
        double sum = 0;
        long n = 0;
        for (int y = 4; y < 266; ++y)
            for (int x = 2; x < 30; ++x, ++n)
                for (int c = 0; c < 3; ++c) sum += std::abs(int(out->at(x, y)[c]) - int(scaledVideo->at(x, y)[c]));
        // n counts pixels, and each adds three colour differences to the sum, so the result is a
        // mean in levels per channel.
        return sum / (3 * n);
    };
    const double scaled = difference(gif), drawnSmall = difference(ownSize);
    EXPECT_LT(scaled, 0.3) << "drawn small: " << drawnSmall;
    // Shows that the measure can tell the two apart; if both came out near zero, the check above
    // would prove nothing.
    EXPECT_GT(drawnSmall, 0.8) << "the grain drawn at the small size is not the video's";
}

TEST_F(SceneTest, StillCameraWithMotionBlurOnGivesTheUnblurredFrame) {
    Recording rec = displayRecording(dir.path(), {640, 360});
    SourceFrame frame = test::yuvFrame(640, 360, test::busyPattern);
    Style blur = style;
    blur.motionBlur = true;
    SceneRenderer a(RenderCache::shared(), rec, style, {640, 360}, SceneRenderer::Quality::exportQuality, 60);
    SceneRenderer b(RenderCache::shared(), rec, blur, {640, 360}, SceneRenderer::Quality::exportQuality, 60);
    // With no events and no zoom, nothing moves while the shutter is open, so the samples being
    // averaged are equal. The comparison is byte for byte: blurring a still frame may not leave
    // even a rounding difference.
    EXPECT_TRUE(samePixels(*draw(a.render(frame, nullptr, 1), 640, 360), *draw(b.render(frame, nullptr, 1), 640, 360)));
}

// In a sped-up stretch the shutter stays open as long in recording time as the stretch is fast,
// so a pointer crossing the picture leaves a longer streak; kept stretches are drawn as before.
TEST_F(SceneTest, MotionBlurFollowsTheSpeedOfTheStretch) {
    Recording rec = displayRecording(dir.path(), {640, 360});
    rec.events.moves = {0, 40, 180, 4, 600, 180};  // 140 points a second, left to right
    SourceFrame frame = test::yuvFrame(640, 360, test::busyPattern);
    Style blur = style;
    blur.motionBlur = true;
    SceneRenderer::Options sped;
    // The times given to render() are in recording time, so 2 falls inside this stretch and 1
    // before it. At 60 frames a second the pointer covers 140 / 60 = 2.3 points per frame when
    // kept, and 8 times that, about 19, when sped up.
    sped.edits = std::vector<TimeEdit>{{1.5, 3, TimeEdit::Kind::speed, 8}};
    SceneRenderer plain(RenderCache::shared(), rec, blur, {640, 360}, SceneRenderer::Quality::exportQuality, 60);
    SceneRenderer fast(RenderCache::shared(), rec, blur, {640, 360}, SceneRenderer::Quality::exportQuality, 60,
                       std::nullopt, sped);
    auto differing = [&](double t) {
        auto a = draw(plain.render(frame, nullptr, t), 640, 360), b = draw(fast.render(frame, nullptr, t), 640, 360);
        size_t n = 0;
        // Steps one pixel of four bytes at a time, so a pixel counts once however many of its
        // channels differ.
        for (size_t i = 0; i < a->pixels.size(); i += 4)
            if (std::memcmp(&a->pixels[i], &b->pixels[i], 4) != 0) ++n;
        return n;
    };
    EXPECT_EQ(differing(1), 0u) << "a kept stretch";
    EXPECT_GT(differing(2), 100u) << "an eight times faster stretch";
}

// A look change computes only the parts of the scene that depend on what changed: counted, not timed.
TEST_F(SceneTest, LookChangesRebuildOnlyWhatTheyDependOn) {
    Recording rec = displayRecording(dir.path(), {1280, 720});
    rec.events.moves = {0, 100, 100, 2, 900, 500, 4, 300, 600};
    // A cache of its own, not the shared one: other tests fill that one, and parts they left there
    // would change the counts.
    RenderCache cache(ImageRenderer::shared());
    const Size canvas{640, 360};
    ZoomPlan plan({ZoomBlock(1, 3, 2)});
    // The renderer is thrown away at once, so what gets counted is the work done while
    // constructing it; nothing is drawn.
    auto build = [&](const Style& s, const ZoomPlan& p) {
        return SceneRenderer(cache, rec, s, canvas, SceneRenderer::Quality::preview, 60, p);
    };
    // Fills the cache with the first look, so that each case below counts just what its change
    // adds.
    build(style, plan);

    using C = RenderCache::Computed;
    struct Case {
        const char* change;
        std::function<void(Style&, ZoomPlan&)> apply;
        C computed;  // what the change adds to the cache's counts
    };
    // The counts follow from what depends on what. The backdrop is rebuilt when the background or
    // the shadow changes; padding moves the content, so the shadow and the camera path go with it;
    // smoothing changes the pointer track and the path that follows it. The bubble is in none of
    // the cached parts. A new dependency between parts has to be entered here.
    const Case cases[] = {
        {"nothing", [](Style&, ZoomPlan&) {}, C{}},
        {"zoom level", [](Style&, ZoomPlan& p) { p.blocks[0].depth = 1.5; }, C{.paths = 1}},
        {"background", [](Style& s, ZoomPlan&) { s.background = Style::Background::gradient(3); },
         C{.backgrounds = 1, .backdrops = 1}},
        {"padding", [](Style& s, ZoomPlan&) { s.padding = 0.03; }, C{.shadows = 1, .backdrops = 1, .paths = 1}},
        {"bubble", [](Style& s, ZoomPlan&) { s.camera.size = CameraStyle::Size::large; }, C{}},
        {"smoothing", [](Style& s, ZoomPlan&) { s.cursorSmoothing = 0.2; }, C{.tracks = 1, .paths = 1}},
        {"shortcuts", [](Style& s, ZoomPlan&) { s.showShortcuts = !s.showShortcuts; }, C{.pills = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Each case changes copies, so the changes don't pile up from one case to the next.
        Style next = style;
        ZoomPlan nextPlan = plan;
        c.apply(next, nextPlan);
        C before = cache.computed();
        build(next, nextPlan);
        C after = cache.computed();
        // The values are matched by position, so their order has to stay that of the fields of
        // RenderCache::Computed.
        C added{after.backgrounds - before.backgrounds,
                after.shadows - before.shadows,
                after.backdrops - before.backdrops,
                after.arts - before.arts,
                after.tracks - before.tracks,
                after.paths - before.paths,
                after.pills - before.pills};
        EXPECT_EQ(added, c.computed) << "backgrounds " << added.backgrounds << ", shadows " << added.shadows
                                     << ", backdrops " << added.backdrops << ", tracks " << added.tracks << ", paths "
                                     << added.paths << ", pills " << added.pills;
        // Going back to the first look computes nothing: every part is still cached.
        C back = cache.computed();
        // Both looks have to stay in the cache side by side; one that kept just the latest would
        // compute again here.
        build(style, plan);
        EXPECT_EQ(cache.computed(), back);
    }
}

// Parts taken from the cache draw exactly what freshly computed ones draw.
TEST_F(SceneTest, CachedPartsDrawTheSameFrameAsFreshOnes) {
    Recording rec = displayRecording(dir.path(), {1280, 720});
    rec.events.moves = {0, 100, 100, 2, 900, 500, 4, 300, 600};
    SourceFrame frame = test::yuvFrame(1280, 720, test::busyPattern);
    ZoomPlan plan({ZoomBlock(1, 3, 2)});
    Style other = style;
    other.background = Style::Background::gradient(2);
    other.padding = 0.02;
    // The warm cache sees both looks before anything is compared, so the renderers that use it
    // below find their parts ready. The second cache starts empty and computes them.
    RenderCache warm(ImageRenderer::shared());
    for (const Style& s : {style, other})
        SceneRenderer(warm, rec, s, {640, 360}, SceneRenderer::Quality::preview, 60, plan);
    RenderCache fresh(ImageRenderer::shared());
    for (const Style& s : {style, other}) {
        SceneRenderer a(warm, rec, s, {640, 360}, SceneRenderer::Quality::preview, 60, plan);
        SceneRenderer b(fresh, rec, s, {640, 360}, SceneRenderer::Quality::preview, 60, plan);
        // Moments before, inside and after the zoom block from 1 to 3 s, so that cached camera
        // paths are compared as well as still parts.
        for (double t : {0.5, 2.0, 3.5})
            EXPECT_TRUE(samePixels(*draw(a.render(frame, nullptr, t), 640, 360), *draw(b.render(frame, nullptr, t), 640, 360)))
                << t;
    }
}

// Has no expectations about pixels: it writes frames for a person to look at and is skipped unless
// the folder is named.
TEST_F(SceneTest, Gallery) {
    if (!std::getenv("ZENTROPE_GALLERY")) GTEST_SKIP() << "set ZENTROPE_GALLERY to a folder to look at frames";
    Recording rec = displayRecording(dir.path(), {1920, 1200});
    rec.meta.hasCamera = true;
    rec.events.moves = {0, 700, 500, 1, 760, 520};
    // The button goes down at 0.9 and up at 1.5, so the frames at 1.0 and 1.2 show it pressed.
    rec.events.clicks = {{0.9, 760, 520, 0, true}, {1.5, 760, 520, 0, false}};
    SourceFrame frame = test::yuvFrame(1920, 1200, test::busyPattern);
    SourceFrame cam = test::yuvFrame(
        640, 480, [](int x, int y) { return uint8_t((x / 40 + y / 40) % 2 ? 220 : 90); }, 90, 170);
    // One frame per palette. Corner and shape vary along with it, and the last one also turns
    // automatic zoom on.
    for (int i = 0; i < 6; ++i) {
        Style s = style;
        s.zoom = i == 5 ? Style::Zoom::normal : Style::Zoom::off;
        s.background = Style::Background::gradient(i);
        // The array has exactly one corner for each of the six rounds; raising the loop's limit
        // means adding entries here, or the index runs past the end.
        s.camera.corner = std::array{CameraStyle::Corner::topLeft,    CameraStyle::Corner::topRight,
                                     CameraStyle::Corner::bottomLeft, CameraStyle::Corner::bottomRight,
                                     CameraStyle::Corner::topLeft,    CameraStyle::Corner::bottomRight}[i];
        s.camera.shape = i % 2 ? CameraStyle::Shape::rounded : CameraStyle::Shape::circle;
        SceneRenderer r(RenderCache::shared(), rec, s, {1920, 1080}, SceneRenderer::Quality::exportQuality, 60);
        keep(*draw(r.render(frame, &cam, 1.0), 1920, 1080), "palette-" + Backgrounds::palettes()[i].name);
    }
    Backgrounds::setDesktopPictureSource([] { return std::optional<std::filesystem::path>("/nonexistent.jpg"); });
    Style w = style;
    w.zoom = Style::Zoom::off;
    w.background = Style::Background::wallpaper();
    SceneRenderer r(RenderCache::shared(), rec, w, {1920, 1080}, SceneRenderer::Quality::exportQuality, 60);
    keep(*draw(r.render(frame, nullptr, 1.0), 1920, 1080), "wallpaper-fallback");
    // Puts back the default so that tests running later in this process don't get the missing
    // file.
    Backgrounds::setDesktopPictureSource(nullptr);
    // Cursor layer and scene are made separately, so both must be given the same focus, zoom and
    // time (4 and 1.2 here) for the pointer to sit in the right place on the picture.
    keep(*draw(r.cursorLayer(1.2, {960, 540}, 4, 0).composited(r.scene(frame, {960, 540}, 4, 1.2)), 1920, 1080),
         "pressed-cursor-zoom4");
}

// Cursor pictures from a bundle are checked before they are decoded and against their entry
// after; whatever fails is left out, so the arrow is drawn for it.
TEST_F(SceneTest, CursorPicturesThatDisagreeWithTheirEntryAreMissing) {
    Recording rec = displayRecording(dir.path(), {1280, 720});
    std::filesystem::create_directories(rec.cursorsFolder());
    // The assertion inside returns from the lambda alone: a failed write is reported, but the test
    // carries on.
    auto square = [&](const std::string& file, int w, int h) {
        BitmapContext ctx(w, h);
        cairo_set_source_rgb(ctx.cr(), 1, 0, 0);
        cairo_paint(ctx.cr());
        ASSERT_TRUE(writePNG(*ctx.finish(), rec.cursorsFolder() / file).ok());
    };
    // Only the first two fit their entries further down: 32 pixels for 32 points, and 64 × 48 for
    // 32 × 24, two pixels per point both ways. The third is 4096 pixels wide for a single point,
    // and the fourth is ten times taller than its square entry allows.
    square("ok.png", 32, 32);
    square("hidpi.png", 64, 48);
    square("big.png", 4096, 4096);
    square("tall.png", 32, 320);
    // A tiny JPEG (named .png) whose header claims 65500 × 65500 pixels: refused from the header.
    ASSERT_EQ(test::runCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 '" +
                               (dir / "tiny.jpg").string() + "'")
                  .status,
              0);
    std::string jpeg = test::readText(dir / "tiny.jpg");
    // Looks for the JPEG frame header, marker FF C0 (baseline) or FF C2 (progressive). After the
    // marker come two bytes of length and one of precision, so height and width are at i + 5 to i
    // + 8; FF DC is 65500. The search starts behind the two-byte start marker, and the bound on i
    // keeps the writes inside the string.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (uint8_t(jpeg[i]) == 0xFF && (uint8_t(jpeg[i + 1]) == 0xC0 || uint8_t(jpeg[i + 1]) == 0xC2)) {
            jpeg[i + 5] = char(0xFF), jpeg[i + 6] = char(0xDC), jpeg[i + 7] = char(0xFF), jpeg[i + 8] = char(0xDC);
            break;
        }
    test::writeText(rec.cursorsFolder() / "c0.png", jpeg);
    auto claimed = readImageFile(rec.cursorsFolder() / "c0.png");
    ASSERT_FALSE(claimed.ok());
    // The message has to quote the claimed size, which shows that the file was refused for what
    // its header says and not for some other decoding error.
    EXPECT_NE(claimed.error().message.find("65500 × 65500"), std::string::npos) << claimed.error().message;
    ::mkfifo((rec.cursorsFolder() / "fifo.png").c_str(), 0600);
    // Reading through this link never comes to an end, and opening the FIFO made above waits for a
    // writer that never arrives. Neither may be opened and read like a regular file.
    std::filesystem::create_symlink("/dev/zero", rec.cursorsFolder() / "zero.png");

    rec.events.cursorImages = {
        {"ok", {"ok.png", {32, 32}, {0, 0}}},     {"hidpi", {"hidpi.png", {32, 24}, {0, 0}}},
        {"big", {"big.png", {1, 1}, {0, 0}}},     {"tall", {"tall.png", {32, 32}, {0, 0}}},
        {"claims", {"c0.png", {16, 16}, {0, 0}}}, {"fifo", {"fifo.png", {16, 16}, {0, 0}}},
        {"zero", {"zero.png", {16, 16}, {0, 0}}},
    };
    // Art is loaded just for shapes that a cursor event uses. Without these events the bad
    // pictures would be absent for that reason, and their checks would never run.
    for (const auto& [id, image] : rec.events.cursorImages) rec.events.cursors.push_back({0, id});
    auto started = std::chrono::steady_clock::now();
    auto art = RenderCache::loadCursorArt(rec);
    // A wide limit, meant to catch a load that reads or decodes far too much, not to measure
    // speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    std::set<std::string> loaded;
    for (const auto& [id, a] : art) loaded.insert(id);
    EXPECT_EQ(loaded, (std::set<std::string>{"ok", "hidpi"}));
}

// A bundle whose cursor entries would cost without bound (a "bomb": thousands of entries naming
// one large picture, or many large pictures) loads what is used, each picture's art once, and
// no more than RenderCache's bounds.
TEST_F(SceneTest, CursorArtIsBoundedAndBuiltOnlyForShapesInUse) {
    Recording rec = displayRecording(dir.path(), {1280, 720});
    std::filesystem::create_directories(rec.cursorsFolder());
    const int side = int(limits::kMaxCursorPictureSide);
    BitmapContext ctx(side, side);
    cairo_set_source_rgb(ctx.cr(), 1, 0, 0);
    cairo_paint(ctx.cr());
    auto picture = ctx.finish();
    ASSERT_TRUE(writePNG(*picture, rec.cursorsFolder() / "one.png").ok());
    const std::string png = test::readText(rec.cursorsFolder() / "one.png");
    // As many pictures as fit into the pixel bound, and eight more, so that loading them all would
    // have to exceed it.
    const size_t distinct = RenderCache::kMaxCursorArtPixels / size_t(side * side) + 8;
    // The bytes are the same but the file names differ, so these count as separate pictures.
    for (size_t i = 0; i < distinct; ++i)
        test::writeText(rec.cursorsFolder() / ("p" + std::to_string(i) + ".png"), png);

    // Several ids may point to the same art, so the pointers are counted and not the map's
    // entries.
    auto distinctArts = [](const CursorArtMap& map) {
        std::set<const CursorArt*> arts;
        for (const auto& [id, art] : map) arts.insert(art.get());
        return arts.size();
    };
    {
        SCOPED_TRACE("many entries naming one picture");
        rec.events.cursorImages.clear();
        rec.events.cursors.clear();
        for (int i = 0; i < 300; ++i) {
            std::string id = "s" + std::to_string(i);
            rec.events.cursorImages[id] = {"one.png", {double(side), double(side)}, {0, 0}};
            rec.events.cursors.push_back({double(i) / 100, id});
        }
        auto art = RenderCache::loadCursorArt(rec);
        // All 300 ids can be looked up, yet they share one art: the picture is decoded and scaled
        // once, however many entries name it.
        EXPECT_EQ(art.size(), 300u);
        EXPECT_EQ(distinctArts(art), 1u);
    }
    {
        SCOPED_TRACE("many large pictures");
        rec.events.cursorImages.clear();
        rec.events.cursors.clear();
        for (size_t i = 0; i < distinct; ++i) {
            std::string id = "p" + std::to_string(i);
            rec.events.cursorImages[id] = {id + ".png", {double(side), double(side)}, {0, 0}};
            rec.events.cursors.push_back({double(i) / 100, id});
        }
        auto art = RenderCache::loadCursorArt(rec);
        // Reaching the bound keeps what was already loaded; refusing the whole set would satisfy
        // the upper limit as well, hence this lower one.
        EXPECT_GE(art.size(), 1u);
        EXPECT_LE(art.size() * size_t(side * side), RenderCache::kMaxCursorArtPixels);
    }
    {
        SCOPED_TRACE("shapes that are never shown");
        // The entries from the block above are still in cursorImages, so there are plenty to load,
        // but a single event is left and just its shape may be built.
        rec.events.cursors = {{0, "p1"}};
        auto art = RenderCache::loadCursorArt(rec);
        EXPECT_EQ(art.size(), 1u);
        EXPECT_EQ(art.count("p1"), 1u);
    }
}

}  // namespace
}  // namespace travo
