// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the recorded picture sits on the output canvas and at what scale, at zoom 1.

#include "Base/Geometry.h"

namespace travo {

struct Layout {
    Size canvas;       // canvas pixels
    Rect content;      // canvas pixels: where the picture lands
    Rect source;       // video pixels: the part of the video that is shown
    double scale = 1;  // canvas pixels per video pixel at zoom 1

    Layout() = default;
    // `padding` is a fraction of the canvas's shorter side, kept on every side.
    Layout(Size canvas, Rect source, double padding);

    Point canvasPoint(Point video) const;
    double fitZoom() const;   // the zoom at which the content just fits inside the canvas
    double fillZoom() const;  // the zoom at which the content just fills the canvas
};

}  // namespace travo
