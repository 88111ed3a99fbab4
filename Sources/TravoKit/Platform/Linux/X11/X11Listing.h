// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an X11 display has to capture: XRandR monitors (the whole screen when RandR reports none)
// and the EWMH client windows, front to back, described for the CapturableContent snapshot.
//
// Thread-safety: plain functions; each call uses only the connection it is given, which must not
// be used by another thread at the same time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "Base/Geometry.h"
#include "Capture/ScreenSource.h"
#include "XcbConnection.h"

namespace travo::platform {

struct Monitor {
    uint32_t id;
    Rect rootRect;  // root-window pixels
    std::string name;
    bool primary;
};

std::vector<Monitor> monitors(XcbConnection& c);
// The root position of global (0, 0): the main monitor's top-left corner.
Point rootOrigin(const std::vector<Monitor>& ms);
// A client window with its frame in global points (relative to `origin`); none when it is gone.
std::optional<CapturableWindow> describeWindow(XcbConnection& c, xcb_window_t w, Point origin);
// The client windows, front to back.
std::vector<xcb_window_t> clientWindows(XcbConnection& c);

}  // namespace travo::platform
