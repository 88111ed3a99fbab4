// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What to record (CaptureTarget, CaptureOptions) and what was recorded (CaptureGeometry).
// Plain values, copied freely between threads.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "Base/Geometry.h"
#include "Bundle/Recording.h"

namespace travo {

struct CaptureTarget {
    enum class Kind { display, window, area };
    Kind kind = Kind::display;
    uint32_t displayID = 0;  // display and area
    uint32_t windowID = 0;   // window
    Rect area;               // area: global screen points, top-left origin

    // No display named: the main display for a display target, the display an area overlaps
    // most for an area (ScreenRecorder::resolve picks it).
    static constexpr uint32_t kAnyDisplay = 0;

    static CaptureTarget display(uint32_t id) { return {Kind::display, id, 0, {}}; }
    static CaptureTarget mainDisplay() { return display(kAnyDisplay); }
    static CaptureTarget window(uint32_t id) { return {Kind::window, 0, id, {}}; }
    static CaptureTarget areaOf(uint32_t displayID, Rect rect) { return {Kind::area, displayID, 0, rect}; }

    friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

struct CaptureOptions {
    CaptureTarget target;
    bool systemAudio = false;
    bool microphone = false;
    std::optional<std::string> microphoneID;  // absent: the system default source
    int fps = 60;
};

struct CaptureGeometry {
    CaptureKind kind = CaptureKind::display;
    Rect captureRect;                        // global screen points
    double scale = 1;                        // pixels per point of the captured content
    Size videoSize;                          // pixels of screen.mov
    std::optional<std::string> appName;      // windows only
    std::optional<std::string> windowTitle;  // windows only
    std::optional<uint32_t> windowID;        // windows only

    friend bool operator==(const CaptureGeometry&, const CaptureGeometry&) = default;
};

// Pixel size of `size` points at `scale`: each side truncated toward zero, then dropped to the even
// number toward zero (encoders want even 4:2:0 sizes).
inline Size even(Size size, double scale) {
    auto side = [scale](double points) {
        long long px = static_cast<long long>(std::trunc(points * scale));
        return double(px - px % 2);
    };
    return {side(size.width), side(size.height)};
}

// The smallest rectangle with integral edges that contains `r`.
inline Rect integralRect(const Rect& r) {
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace travo
