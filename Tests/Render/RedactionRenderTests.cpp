// SPDX-License-Identifier: GPL-3.0-or-later
// Hidden regions drawn by the scene renderer: the region's pixels lose their detail, nothing
// outside changes, only inside its time range, at zoom 1 and zoomed in, and the frames an export
// reuses know about them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Frames.h"
#include "Image/ImageFiles.h"
#include "Image/ImageRenderer.h"
#include "Render/RenderCache.h"
#include "Render/SceneRenderer.h"
#include "TempDir.h"

namespace travo {
namespace {

constexpr int kW = 1280, kH = 720;

std::shared_ptr<Bitmap> draw(const Image& img) { return ImageRenderer::shared().rasterize(img, {0, 0, kW, kH}); }

void keep(const Bitmap& b, const std::string& name) {
    if (const char* dir = std::getenv("ZENTROPE_GALLERY"))
        (void)writePNG(b, std::filesystem::path(dir) / (name + ".png"));
}

// Text-like detail everywhere: dark strokes two pixels wide on a light ground.
uint8_t strokes(int x, int y) { return ((x / 2 + y / 3) % 2) ? 30 : 220; }

Recording displayRecording(const std::filesystem::path& folder) {
    RecordingMeta meta;
    meta.kind = CaptureKind::display;
    meta.captureRect = Rect(0, 0, kW, kH);
    meta.scale = 1;
    meta.videoSize = {kW, kH};
    meta.duration = 10;
    Recording r(folder, meta, EventLog{});
    // The pointer rests far from the regions.
    r.events.moves = {0, 1200, 680, 10, 1200, 680};
    return r;
}

// Output pixels (top-down) of the bitmap rectangle [x0, x1) × [y0, y1).
struct Box {
    int x0, y0, x1, y1;
    bool contains(int x, int y, int margin) const {
        return x >= x0 - margin && x < x1 + margin && y >= y0 - margin && y < y1 + margin;
    }
};

// Mean absolute difference of horizontally and vertically neighbouring green values inside `b`.
double detail(const Bitmap& bm, const Box& b) {
    double sum = 0;
    long n = 0;
    for (int y = b.y0; y + 1 < b.y1; ++y)
        for (int x = b.x0; x + 1 < b.x1; ++x) {
            sum += std::abs(bm.at(x, y)[1] - bm.at(x + 1, y)[1]) + std::abs(bm.at(x, y)[1] - bm.at(x, y + 1)[1]);
            n += 2;
        }
    return n ? sum / n : 0;
}

// Pixels outside `b` grown by `margin` that differ between the two bitmaps.
long changedOutside(const Bitmap& a, const Bitmap& b, const Box& box, int margin) {
    long n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (!box.contains(x, y, margin) && std::memcmp(a.at(x, y), b.at(x, y), 4) != 0) ++n;
    return n;
}

// Where the screen rectangle lands in the output, for a camera state (top-down pixels; the focus
// in the layout's top-down canvas points).
Box landing(const SceneRenderer& r, const Rect& screen, Point focus, double zoom) {
    const Layout& L = r.layout();
    auto out = [&](Point p) {
        Point c = L.canvasPoint(p);
        return Point{kW / 2.0 + zoom * (c.x - focus.x), kH / 2.0 + zoom * (c.y - focus.y)};
    };
    Point a = out(screen.origin), b = out({screen.maxX(), screen.maxY()});
    return {int(std::floor(a.x)), int(std::floor(a.y)), int(std::ceil(b.x)), int(std::ceil(b.y))};
}

class RedactionScene : public ::testing::Test {
protected:
    test::TempDir dir;
    Style style;
    SourceFrame frame = test::yuvFrame(kW, kH, strokes);
    void SetUp() override { style.motionBlur = false; }

    SceneRenderer renderer(const Recording& rec, std::optional<Redactions> redactions) {
        SceneRenderer::Options o;
        o.redactions = std::move(redactions);
        return SceneRenderer(RenderCache::shared(), rec, style, {kW, kH}, SceneRenderer::Quality::exportQuality, 60,
                             ZoomPlan{}, o);
    }
};

TEST_F(RedactionScene, TheRegionLosesItsDetailOnlyInsideItsTimeAndNothingOutsideChanges) {
    const Rect screen(300, 200, 240, 90);
    struct Case {
        const char* name;
        Redaction::Style style;
        bool byPasswordField;  // hidden as a logged password field rather than by hand
    };
    const Case cases[] = {
        {"blur", Redaction::Style::blur, false},
        {"pixelate", Redaction::Style::pixelate, false},
        {"password field", Redaction::Style::blur, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec = displayRecording(dir.path());
        Redactions hidden;
        if (c.byPasswordField)
            rec.events.passwordFields = {{2 + kPasswordMarginSeconds, screen}, {4 - kPasswordMarginSeconds, Rect()}};
        else hidden.regions = {{screen, 2, 4, c.style}};
        SceneRenderer plain = renderer(rec, Redactions{.regions = {}, .hidePasswordFields = false});
        SceneRenderer hiding = renderer(rec, hidden);
        const Box box = landing(hiding, screen, {kW / 2.0, kH / 2.0}, 1);

        auto before = draw(plain.render(frame, nullptr, 3));
        auto after = draw(hiding.render(frame, nullptr, 3));
        keep(*after, std::string("hidden-") + c.name);
        const Box inside{box.x0 + 3, box.y0 + 3, box.x1 - 3, box.y1 - 3};
        EXPECT_GT(detail(*before, inside), 20);
        EXPECT_LT(detail(*after, inside), 0.1 * detail(*before, inside));
        EXPECT_EQ(changedOutside(*before, *after, box, 1), 0);
        // The whole rectangle is covered, edge to edge.
        EXPECT_LT(detail(*after, box), 0.2 * detail(*before, box));

        // Before and after its time the frame is as without it.
        for (double t : {1.0, 1.99, 4.0, 6.0}) {
            auto a = draw(plain.render(frame, nullptr, t));
            auto b = draw(hiding.render(frame, nullptr, t));
            EXPECT_EQ(a->pixels, b->pixels) << t;
        }
    }
}

TEST_F(RedactionScene, TheRegionMovesAndScalesWithTheZoom) {
    const Rect screen(500, 300, 120, 40);
    Recording rec = displayRecording(dir.path());
    SceneRenderer plain = renderer(rec, Redactions{});
    Redactions hidden;
    hidden.regions = {{screen, 0, 10, Redaction::Style::blur}};
    SceneRenderer hiding = renderer(rec, hidden);
    for (double zoom : {1.0, 2.0, 3.5}) {
        SCOPED_TRACE(zoom);
        // The camera looks at a point beside the region, so the zoom moves it across the canvas.
        const Point focus = hiding.layout().canvasPoint({700, 360});
        const Box box = landing(hiding, screen, focus, zoom);
        auto before = draw(plain.scene(frame, focus, zoom, 5));
        auto after = draw(hiding.scene(frame, focus, zoom, 5));
        keep(*after, "hidden-zoom-" + std::to_string(int(zoom * 10)));
        const Box inside{box.x0 + 3, box.y0 + 3, box.x1 - 3, box.y1 - 3};
        EXPECT_LT(detail(*after, inside), 0.1 * detail(*before, inside));
        EXPECT_EQ(changedOutside(*before, *after, box, 1), 0);
    }
}

// An export reuses a frame whose state is unchanged: the region's coming and going must change the
// state, and the rows it covers must be among those redrawn.
TEST_F(RedactionScene, AFrameReusedByAnExportKnowsTheRegion) {
    const Rect screen(300, 200, 240, 90);
    Recording rec = displayRecording(dir.path());
    Redactions hidden;
    hidden.regions = {{screen, 2, 4, Redaction::Style::pixelate}};
    SceneRenderer hiding = renderer(rec, hidden);
    auto outside = hiding.frameState(1), inside = hiding.frameState(3);
    ASSERT_TRUE(outside && inside);
    EXPECT_NE(*outside, *inside);
    const Box box = landing(hiding, screen, {kW / 2.0, kH / 2.0}, 1);
    auto rows = hiding.changedRows(*outside, *inside, {});
    if (rows) {
        EXPECT_LE(rows->first, box.y0);
        EXPECT_GE(rows->end, box.y1);
    }
    // A change of the screen under a region standing still redraws the region's rows.
    auto under = hiding.changedRows(*inside, *inside, {250, 251});
    if (under) {
        EXPECT_LE(under->first, box.y0);
        EXPECT_GE(under->end, box.y1);
    }
}

// Without any given, the renderer hides what the bundle says: the regions of redactions.json and
// the logged password fields.
TEST_F(RedactionScene, TheBundleFileIsReadWhenNoneIsGiven) {
    const Rect screen(300, 200, 240, 90);
    Recording rec = displayRecording(dir.path());
    Redactions hidden;
    hidden.regions = {{screen, 0, 10, Redaction::Style::blur}};
    ASSERT_TRUE(RedactionFile::save(rec, hidden).ok());
    SceneRenderer fromFile = renderer(rec, std::nullopt);
    SceneRenderer given = renderer(rec, hidden);
    EXPECT_EQ(fromFile.hiddenRegions(), given.hiddenRegions());
    EXPECT_EQ(draw(fromFile.render(frame, nullptr, 5))->pixels, draw(given.render(frame, nullptr, 5))->pixels);
}

}  // namespace
}  // namespace travo
