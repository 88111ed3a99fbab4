// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The look of a finished video: background, canvas shape, zoom level, tightening of idle stretches,
// output size, padding, cursor treatment, shortcut pills, motion blur, the camera bubble and the
// export's file format.
// A plain value.
//
// Stored as JSON in the user settings, keys in declaration order; decoding is tolerant key by
// key (a bad key takes its default, the rest still load).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Error.h"
#include "Base/Geometry.h"
#include "Enums.h"
#include "Limits.h"

namespace travo {

struct CameraStyle {
    enum class Corner { autoCorner, topLeft, topRight, bottomLeft, bottomRight };
    enum class Size { small, medium, large };
    enum class Shape { circle, rounded };

    bool visible = true;
    Corner corner = Corner::autoCorner;
    Size size = Size::medium;
    Shape shape = Shape::circle;
    bool mirror = true;
    bool shrinkWhenZoomed = true;

    // Bubble diameter as a fraction of the canvas's shorter side, before any shrinking.
    static double fraction(Size s);

    friend bool operator==(const CameraStyle&, const CameraStyle&) = default;
};

// What an export writes: the file format, the frame rate and bit rate of MP4 and WebM, the frame
// rate and width of a GIF (its height follows the canvas's shape).
struct ExportStyle {
    enum class Format { mp4, webm, gif };
    enum class Quality { standard, high };

    static constexpr std::array<int, 2> kFrameRates{30, 60};
    static constexpr std::array<int, 4> kGifFrameRates{10, 15, 24, 30};
    static constexpr std::array<int, 4> kGifWidths{480, 640, 800, 1280};

    Format format = Format::mp4;
    int frameRate = 60;  // MP4 and WebM, frames per second: one of kFrameRates
    Quality quality = Quality::standard;
    int gifFrameRate = 15;  // one of kGifFrameRates
    int gifWidth = 800;     // pixels, one of kGifWidths

    // The file name extension of a format, without the dot: "mp4", "webm", "gif".
    static std::string fileExtension(Format format);
    // Bit rate multiplier of a quality over the codec's own factor: 1 for standard, 1.5 for high.
    static double bitRateScale(Quality quality);
    // The GIF's size for an export canvas: gifWidth wide, the height in the canvas's proportion
    // (rounded, at least 1).
    Size gifSize(Size canvas) const;

    friend bool operator==(const ExportStyle&, const ExportStyle&) = default;
};

struct Style {
    enum class Aspect { wide, square, tall, source };
    enum class Zoom { off, subtle, normal };
    // What the editor suggests for stretches where nothing happens: nothing, playing them fast, or
    // cutting them down. Suggestions change no export until the user accepts them.
    enum class Tightening { off, speed, cut };
    enum class Resolution { hd, uhd };

    struct Background {
        enum class Kind { gradient, wallpaper };
        Kind kind = Kind::gradient;
        int gradientIndex = 0;  // palette index; meaningful for gradient only

        static Background gradient(int index) { return {Kind::gradient, index}; }
        static Background wallpaper() { return {Kind::wallpaper, 0}; }
        bool isWallpaper() const { return kind == Kind::wallpaper; }
        friend bool operator==(const Background&, const Background&) = default;
    };

    Background background;
    Aspect aspect = Aspect::wide;
    Zoom zoom = Zoom::normal;
    Tightening tightening = Tightening::off;
    Resolution resolution = Resolution::hd;
    double padding = 0.075;  // fraction of the canvas's shorter side, every side
    double cursorScale = 1.5;
    double cursorSmoothing = 1.0;
    bool showShortcuts = true;
    bool clickEffect = true;
    bool motionBlur = true;
    // "Enhance voice": the microphone cleaned up (steady noise removed, the voice levelled) and
    // the mix of every export with sound normalised to -16 LUFS; with duckComputerSound, the
    // computer's sound lowered while the voice sounds. Stored only when on.
    bool enhanceVoice = false;
    bool duckComputerSound = false;
    // Whether the computer's sound counts as activity for tightening (speech always does).
    // Stored only when on.
    bool tightenComputerSound = false;
    CameraStyle camera;
    ExportStyle exportStyle;  // JSON key "export"; a style without it takes the defaults

    static int shortSide(Resolution r) { return r == Resolution::hd ? 1080 : 2160; }

    // Canvas size in pixels for a recording whose shown part is `source` (video pixels).
    // `previewShortSide` replaces the resolution's short side when given. Neither side exceeds
    // limits::kMaxVideoSide: a source of extreme aspect gets a proportionally smaller canvas.
    Size canvasSize(Size source, std::optional<double> previewShortSide = std::nullopt) const;

    // JSON in declaration order, compact. Fails only on a non-finite number.
    Result<std::string> encode() const;
    // Tolerant decoding: fails only when the text is not a JSON object.
    static Result<Style> decode(std::string_view json);

    friend bool operator==(const Style&, const Style&) = default;
};

// "Rounding to even below": halve, round half away from zero, double.
double roundToEven(double value);

template <>
struct EnumTable<Style::Aspect> {
    static constexpr std::array<EnumCase<Style::Aspect>, 4> cases{{
        {Style::Aspect::wide, "wide", "16:9"},
        {Style::Aspect::square, "square", "1:1"},
        {Style::Aspect::tall, "tall", "9:16"},
        {Style::Aspect::source, "source", "Fit"},
    }};
};
template <>
struct EnumTable<Style::Zoom> {
    static constexpr std::array<EnumCase<Style::Zoom>, 3> cases{{
        {Style::Zoom::off, "off", "Off"},
        {Style::Zoom::subtle, "subtle", "Subtle"},
        {Style::Zoom::normal, "normal", "Auto"},
    }};
};
template <>
struct EnumTable<Style::Tightening> {
    static constexpr std::array<EnumCase<Style::Tightening>, 3> cases{{
        {Style::Tightening::off, "off", "Off"},
        {Style::Tightening::speed, "speed", "Speed Up"},
        {Style::Tightening::cut, "cut", "Cut"},
    }};
};
template <>
struct EnumTable<Style::Resolution> {
    static constexpr std::array<EnumCase<Style::Resolution>, 2> cases{{
        {Style::Resolution::hd, "hd", "1080p"},
        {Style::Resolution::uhd, "uhd", "4K"},
    }};
};
template <>
struct EnumTable<ExportStyle::Format> {
    static constexpr std::array<EnumCase<ExportStyle::Format>, 3> cases{{
        {ExportStyle::Format::mp4, "mp4", "MP4"},
        {ExportStyle::Format::webm, "webm", "WebM"},
        {ExportStyle::Format::gif, "gif", "GIF"},
    }};
};
template <>
struct EnumTable<ExportStyle::Quality> {
    static constexpr std::array<EnumCase<ExportStyle::Quality>, 2> cases{{
        {ExportStyle::Quality::standard, "standard", "Standard"},
        {ExportStyle::Quality::high, "high", "High"},
    }};
};
template <>
struct EnumTable<CameraStyle::Corner> {
    static constexpr std::array<EnumCase<CameraStyle::Corner>, 5> cases{{
        {CameraStyle::Corner::autoCorner, "auto", "Where I put it"},
        {CameraStyle::Corner::topLeft, "topLeft", "Top left"},
        {CameraStyle::Corner::topRight, "topRight", "Top right"},
        {CameraStyle::Corner::bottomLeft, "bottomLeft", "Bottom left"},
        {CameraStyle::Corner::bottomRight, "bottomRight", "Bottom right"},
    }};
};
template <>
struct EnumTable<CameraStyle::Size> {
    static constexpr std::array<EnumCase<CameraStyle::Size>, 3> cases{{
        {CameraStyle::Size::small, "small", "Small"},
        {CameraStyle::Size::medium, "medium", "Medium"},
        {CameraStyle::Size::large, "large", "Large"},
    }};
};
template <>
struct EnumTable<CameraStyle::Shape> {
    static constexpr std::array<EnumCase<CameraStyle::Shape>, 2> cases{{
        {CameraStyle::Shape::circle, "circle", "Circle"},
        {CameraStyle::Shape::rounded, "rounded", "Rounded square"},
    }};
};

}  // namespace travo
