// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every window opens within the screen's available area, at any scale: at twice the scale a
// 1920 x 1080 screen is 960 x 540 of Qt's pixels, smaller than some windows' usual smallest
// size, which then gives way.
//
// Pure geometry in Qt's (device-independent) pixels; any thread.

#include <QRect>
#include <QSize>

namespace travo::app {

struct WindowFit {
    QRect frame;    // the window's content: position and size
    QSize minimum;  // its smallest size, no larger than the area allows
};

// `wanted` moved and shrunk to lie within `area`, with `titleRoom` pixels above it left for the
// window manager's title bar; `minimum` bounded by the same room.
WindowFit fitWithin(QRect wanted, QSize minimum, QRect area, int titleRoom = 0);

}  // namespace travo::app
