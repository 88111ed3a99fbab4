// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X11 sources of the input recorder besides the event stream: the cursor shape (XFixes),
// one window's frame (EWMH frame extents around the client window), and the pointer location.
//
// Thread-safety: each source object is used by one thread at a time; each opens its own
// connection lazily on first use.

#include <optional>
#include <string>

#include "Base/Geometry.h"
#include "Capture/InputSources.h"
#include "XDisplay.h"

#include <xcb/xcb.h>

namespace travo::x11 {

// The cursor now shown, from XFixesGetCursorImage; PNGs are written with cairo.
class XFixesCursorSource final : public CursorSource {
public:
    explicit XFixesCursorSource(std::string displayName = {}) : displayName_(std::move(displayName)) {}
    std::optional<CursorSnapshot> currentCursor() override;
    Status writePNG(const CursorSnapshot::Representation& image, const std::filesystem::path& path) override;

private:
    std::string displayName_;
    DisplayPtr display_;
    bool hasXFixes_ = false;
};

// A top-level window's frame in global points: the client window's rectangle, without the window
// manager's decorations, which is what a window recording captures (its captureRect).
class X11WindowFrameSource final : public WindowFrameSource {
public:
    explicit X11WindowFrameSource(std::string displayName = {}, Point origin = {})
        : displayName_(std::move(displayName)), origin_(origin) {}
    ~X11WindowFrameSource() override;
    std::optional<Rect> windowFrame(uint32_t windowID) override;

private:
    std::string displayName_;
    Point origin_;
    xcb_connection_t* connection_ = nullptr;
};

// Global screen points have their origin at the main display's top-left corner; this is that
// corner in root-window coordinates (the primary RandR monitor's, else the monitor at the root's
// origin, else the first monitor's), the same rule the screen source uses.
Point rootOrigin(const std::string& displayName = {});

// The pointer's position in global screen points from a fresh connection; none when the display
// cannot be reached.
std::optional<Point> pointerLocation(const std::string& displayName = {}, Point origin = {});

// The pointer's position in global screen points, (0, 0) when it cannot be read. Used by the
// target picker.
Point globalMouseLocation();

}  // namespace travo::x11
