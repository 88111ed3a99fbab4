// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user chose to record in the picker: a whole display, one window or an area of a
// display. Rectangles are in global screen coordinates (origin at the top-left of the main
// display, y downwards), in X11 pixels.

#include <cstdint>

#include "Base/Geometry.h"

namespace travo::app {

struct Choice {
    enum class Kind { display, window, area };
    Kind kind = Kind::display;
    uint32_t displayID = 0;  // display and area: the display's id as the engine lists it (RandR monitor)
    uint32_t windowID = 0;   // window: the X window id of the client window
    int32_t pid = 0;         // window: the owning process, 0 when unknown
    Rect rect;               // window: its frame; area: the area; display: the display's bounds

    static Choice display(uint32_t id, Rect bounds) { return {Kind::display, id, 0, 0, bounds}; }
    static Choice window(uint32_t id, int32_t pid, Rect frame) { return {Kind::window, 0, id, pid, frame}; }
    static Choice area(uint32_t displayID, Rect rect) { return {Kind::area, displayID, 0, 0, rect}; }
    friend bool operator==(const Choice&, const Choice&) = default;
};

}  // namespace travo::app
