// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Bundle/Layout.h"
#include "Bundle/Style.h"

using namespace travo;

// Each row compares the whole Style, so a bad key that also disturbed a neighbouring field fails
// as surely as one that decoded wrongly itself.
TEST(Style, TolerantDecoding) {
    struct Case {
        const char* name;
        const char* json;
        Style expected;
    };
    // The expected values start from a default Style and change only what the JSON should achieve.
    // Whatever isn't set here is thereby required to keep its default.
    Style subtle;
    subtle.zoom = Style::Zoom::subtle;
    // An object holding both background kinds is ambiguous, so the background stays at its
    // default, while the aspect next to it is still taken.
    Style twoKeyBackground;
    twoKeyBackground.aspect = Style::Aspect::tall;
    Style wallpaper;
    wallpaper.background = Style::Background::wallpaper();
    // The row also asks for camera size "huge", which is no known string. Only the size falls back
    // to its default; corner and visible from the same object count.
    Style mixed;
    mixed.background = Style::Background::gradient(4);
    mixed.padding = 0.1;
    mixed.camera.corner = CameraStyle::Corner::topLeft;
    mixed.camera.visible = false;
    // The row writes the width as 1280.0, so a whole number with a decimal point has to be
    // accepted for this integer field.
    Style gif;
    gif.exportStyle.format = ExportStyle::Format::gif;
    gif.exportStyle.gifFrameRate = 24;
    gif.exportStyle.gifWidth = 1280;
    Style webm30High;
    webm30High.exportStyle.format = ExportStyle::Format::webm;
    webm30High.exportStyle.frameRate = 30;
    webm30High.exportStyle.quality = ExportStyle::Quality::high;
    // The format "mov" is refused without taking the rest of the export object with it: the frame
    // rate of 30 survives.
    Style onlyFrameRate;
    onlyFrameRate.exportStyle.frameRate = 30;
    Style cutting;
    cutting.tightening = Style::Tightening::cut;
    Style speeding;
    speeding.tightening = Style::Tightening::speed;

    const Case cases[] = {
        {"empty object", "{}", Style()},
        {"one key", R"({"zoom":"subtle"})", subtle},
        {"unknown string", R"({"zoom":"max"})", Style()},
        {"tightening cut", R"({"tightening":"cut","zoom":"normal"})", cutting},
        {"tightening speed", R"({"tightening":"speed"})", speeding},
        {"tightening unknown", R"({"tightening":"trim"})", Style()},
        {"tightening mistyped", R"({"tightening":true})", Style()},
        {"two background keys", R"({"background":{"gradient":{"_0":2},"wallpaper":{}},"aspect":"tall"})", twoKeyBackground},
        {"wallpaper", R"({"background":{"wallpaper":{}}})", wallpaper},
        {"gradient without payload", R"({"background":{"gradient":{}}})", Style()},
        {"wrong types", R"({"padding":"0.1","showShortcuts":1,"cursorScale":null,"camera":[]})", Style()},
        {"mixed",
         R"({"background":{"gradient":{"_0":4}},"padding":0.1,"camera":{"corner":"topLeft","visible":false,"size":"huge"}})",
         mixed},
        {"gif choices", R"({"export":{"format":"gif","gifFrameRate":24,"gifWidth":1280.0}})", gif},
        {"webm at 30 high", R"({"export":{"format":"webm","frameRate":30,"quality":"high"}})", webm30High},
        {"export choices outside their lists",
         R"({"export":{"format":"avi","frameRate":25,"quality":"best","gifFrameRate":60,"gifWidth":801,"x":1}})", Style()},
        {"export choices of the wrong type", R"({"export":{"format":1,"frameRate":"60","gifWidth":[800]}})", Style()},
        {"export not an object", R"({"export":"gif"})", Style()},
        {"one bad export key among good ones", R"({"export":{"format":"mov","frameRate":30}})", onlyFrameRate},
    };
    for (const auto& c : cases) {
        auto s = Style::decode(c.json);
        // The value is dereferenced next, so a failed decode must stop the test here. Even rows
        // full of unusable values are expected to decode successfully.
        ASSERT_TRUE(s.ok()) << c.name;
        EXPECT_EQ(*s, c.expected) << c.name;
    }
    // Tolerance ends at the outermost level: a top-level array and a truncated text are errors,
    // not a default Style.
    EXPECT_FALSE(Style::decode("[]").ok());
    EXPECT_FALSE(Style::decode("{").ok());
}

TEST(Style, EncodesEveryKeyInDeclarationOrderAndRoundTrips) {
    // The comparison is on the exact text, so it fixes the key order and the number format as
    // well: a smoothing of 1 is written as 1, not 1.0. A new field or a changed default has to be
    // entered here too.
    auto text = Style().encode();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"background":{"gradient":{"_0":0}},"aspect":"wide","zoom":"normal","tightening":"off","resolution":"hd",)"
              R"("padding":0.075,"cursorScale":1.5,"cursorSmoothing":1,"showShortcuts":true,"clickEffect":true,)"
              R"("motionBlur":true,"camera":{"visible":true,"corner":"auto","size":"medium","shape":"circle",)"
              R"("mirror":true,"shrinkWhenZoomed":true},)"
              R"("export":{"format":"mp4","frameRate":60,"quality":"standard","gifFrameRate":15,"gifWidth":800}})");

    // Every field gets a value different from the default in the text above. A key that encode()
    // or decode() left out would come back as its default and break the equality, so a new field
    // needs a non-default value here as well.
    Style s;
    s.background = Style::Background::wallpaper();
    s.aspect = Style::Aspect::source;
    s.zoom = Style::Zoom::off;
    s.tightening = Style::Tightening::cut;
    s.resolution = Style::Resolution::uhd;
    s.padding = 0.12;
    s.cursorScale = 2.25;
    s.cursorSmoothing = 0.3;
    s.showShortcuts = false;
    s.clickEffect = false;
    s.motionBlur = false;
    // The values go in by position: visible, corner, size, shape, mirror, shrinkWhenZoomed.
    // Swapping two of the booleans would still compile.
    s.camera = {false, CameraStyle::Corner::bottomRight, CameraStyle::Size::large, CameraStyle::Shape::rounded, false,
                false};
    s.exportStyle = {ExportStyle::Format::gif, 30, ExportStyle::Quality::high, 10, 480};
    auto back = Style::decode(*s.encode());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
}

TEST(Style, EnumerationsHaveStoredStringsLabelsAndOrder) {
    EXPECT_EQ(label(Style::Zoom::normal), "Auto");
    EXPECT_EQ(label(Style::Aspect::source), "Fit");
    EXPECT_EQ(label(CameraStyle::Corner::autoCorner), "Where I put it");
    EXPECT_EQ(storedString(CameraStyle::Corner::autoCorner), "auto");
    EXPECT_EQ(label(CameraStyle::Shape::rounded), "Rounded square");
    // Comparing with a vector pins the order of the cases as well as their presence.
    EXPECT_EQ(allCases<Style::Aspect>(),
              (std::vector{Style::Aspect::wide, Style::Aspect::square, Style::Aspect::tall, Style::Aspect::source}));
    // For sizes the label is the stored string with a capital first letter, "medium" giving
    // "Medium". This holds for sizes only; Aspect::source, for one, is labelled "Fit".
    for (auto size : allCases<CameraStyle::Size>()) {
        std::string stored = storedString(size);
        stored[0] = char(std::toupper(stored[0]));
        EXPECT_EQ(label(size), stored);
    }
    EXPECT_EQ(CameraStyle::fraction(CameraStyle::Size::large), 0.32);
    EXPECT_EQ(allCases<ExportStyle::Format>(),
              (std::vector{ExportStyle::Format::mp4, ExportStyle::Format::webm, ExportStyle::Format::gif}));
    EXPECT_EQ(label(ExportStyle::Format::webm), "WebM");
    EXPECT_EQ(ExportStyle::fileExtension(ExportStyle::Format::gif), "gif");
    EXPECT_EQ(label(ExportStyle::Quality::high), "High");
    EXPECT_EQ(allCases<Style::Tightening>(),
              (std::vector{Style::Tightening::off, Style::Tightening::speed, Style::Tightening::cut}));
    EXPECT_EQ(label(Style::Tightening::speed), "Speed Up");
}

TEST(Style, GifSizeFollowsTheCanvasShape) {
    struct Case {
        const char* name;
        int width;
        Size canvas;
        Size expected;
    };
    // The height is the chosen width times the canvas's height over its width: 800 * 1080 / 1920 =
    // 450. The tall row shows the rounding, as 480 * 1920 / 1080 = 853.3 becomes 853.
    const Case cases[] = {
        {"wide", 800, {1920, 1080}, {800, 450}},
        {"wide 4K", 480, {3840, 2160}, {480, 270}},
        {"square", 640, {1080, 1080}, {640, 640}},
        {"tall", 480, {1080, 1920}, {480, 853}},
        {"fit to a 16:10 source", 1280, {1728, 1080}, {1280, 800}},
    };
    for (const auto& c : cases) {
        ExportStyle e;
        e.gifWidth = c.width;
        EXPECT_EQ(e.gifSize(c.canvas), c.expected) << c.name;
    }
}

TEST(Style, CanvasSizes) {
    struct Case {
        const char* name;
        Style::Aspect aspect;
        Style::Resolution resolution;
        // Matters only for Aspect::source. The other rows pass a square 100 by 100, which would
        // show in the result if it were used by mistake.
        Size source;
        // When set, this replaces the short side that the resolution would give: the square uhd
        // row with 1080 yields 1080, not 2160.
        std::optional<double> preview;
        Size expected;
    };
    // The short side is 1080 for hd and 2160 for uhd, and the aspect sets the long one. For the
    // landscape source, 1080 * 3024 / 1964 = 1662.9 becomes 1662, so the result isn't rounded to
    // the nearest integer. The portrait source has its width as the short side. In the thumbnail
    // row, 9 / 16 * 320 = 180 is the short side and 320 comes back as the width.
    const Case cases[] = {
        {"wide hd", Style::Aspect::wide, Style::Resolution::hd, {100, 100}, {}, {1920, 1080}},
        {"wide uhd", Style::Aspect::wide, Style::Resolution::uhd, {100, 100}, {}, {3840, 2160}},
        {"tall uhd", Style::Aspect::tall, Style::Resolution::uhd, {100, 100}, {}, {2160, 3840}},
        {"square preview", Style::Aspect::square, Style::Resolution::uhd, {100, 100}, 1080, {1080, 1080}},
        {"source landscape", Style::Aspect::source, Style::Resolution::hd, {3024, 1964}, {}, {1662, 1080}},
        {"source portrait", Style::Aspect::source, Style::Resolution::hd, {1000, 2000}, {}, {1080, 2160}},
        {"source of height 1", Style::Aspect::source, Style::Resolution::hd, {3, 1}, {}, {3240, 1080}},
        {"wide thumbnail", Style::Aspect::wide, Style::Resolution::hd, {100, 100}, 9.0 / 16 * 320, {320, 180}},
    };
    for (const auto& c : cases) {
        Style s;
        s.aspect = c.aspect;
        s.resolution = c.resolution;
        EXPECT_EQ(s.canvasSize(c.source, c.preview), c.expected) << c.name;
    }
}

TEST(Layout, PlacesThePictureWithPadding) {
    // The padding is taken off at both ends, leaving 1 - 2 * 0.075 = 0.85 of the canvas. That
    // makes the picture 1632 by 918, with (1920 - 1632) / 2 = 144 to its left and (1080 - 918) / 2
    // = 81 above it.
    Layout l({1920, 1080}, Rect(0, 0, 1920, 1080), 0.075);
    EXPECT_DOUBLE_EQ(l.scale, 0.85);
    EXPECT_NEAR(l.content.minX(), 144, 1e-9);
    EXPECT_NEAR(l.content.minY(), 81, 1e-9);
    EXPECT_NEAR(l.content.width(), 1632, 1e-9);
    EXPECT_NEAR(l.content.height(), 918, 1e-9);
    // The middle of the source must stay in the middle of the canvas, as the padding is even.
    Point p = l.canvasPoint({960, 540});
    EXPECT_NEAR(p.x, 960, 1e-9);
    EXPECT_NEAR(p.y, 540, 1e-9);

    // The source has twice the canvas's pixels, yet both zooms are 1: they are relative to the
    // picture as placed, not to source pixels.
    Layout exact({1920, 1080}, Rect(0, 0, 3840, 2160), 0);
    EXPECT_DOUBLE_EQ(exact.fitZoom(), 1);
    EXPECT_DOUBLE_EQ(exact.fillZoom(), 1);

    // A 16:10 source on a 16:9 canvas is bound by height: it fits at 1, fills wider.
    Layout tall({1920, 1080}, Rect(10, 20, 2880, 1800), 0.075);
    // The padded area is 1632 by 918. Width would allow a scale of 1632 / 2880 = 0.567, height
    // only 918 / 1800 = 0.51, so the smaller wins and the width becomes 2880 * 0.51 = 1468.8.
    EXPECT_NEAR(tall.content.height(), 918, 1e-9);
    EXPECT_NEAR(tall.content.width(), 1468.8, 1e-9);
    // Fitting takes the smaller ratio of canvas to picture, 1080 / 918 = 1.18, and filling the
    // larger, 1920 / 1468.8 = 1.31.
    EXPECT_NEAR(tall.fitZoom(), 1080.0 / 918, 1e-12);
    EXPECT_NEAR(tall.fillZoom(), 1920 / 1468.8, 1e-12);
    // Source points use the same coordinates as the source rectangle, whose origin is (10, 20)
    // here. That corner therefore lands on the picture's left edge.
    EXPECT_NEAR(tall.canvasPoint({10, 20}).x, tall.content.minX(), 1e-9);
}
