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

// A top-level window's frame in root coordinates: the client window's rectangle grown by the
// window manager's _NET_FRAME_EXTENTS (title bar and borders), as the user sees the window.
class X11WindowFrameSource final : public WindowFrameSource {
public:
    explicit X11WindowFrameSource(std::string displayName = {}) : displayName_(std::move(displayName)) {}
    ~X11WindowFrameSource() override;
    std::optional<Rect> windowFrame(uint32_t windowID) override;

private:
    std::string displayName_;
    xcb_connection_t* connection_ = nullptr;
    uint32_t frameExtents_ = 0;  // the _NET_FRAME_EXTENTS atom, 0 when the server has none
};

// The pointer's position in root coordinates (global screen points) from a fresh connection;
// none when the display cannot be reached.
std::optional<Point> pointerLocation(const std::string& displayName = {});

// The pointer's position, (0, 0) when it cannot be read. Used by the target picker.
Point globalMouseLocation();

}  // namespace travo::x11
