// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera bubble drawn over the finished frame: the camera picture cut to a circle or a
// rounded square in one corner of the canvas, with a soft shadow and a faint rim. It does not
// move with the virtual camera, but shrinks as the camera zooms in when the look asks for it.
//
// Thread-safety: a plain value; image() may run on any thread (its drawn decorations are kept in
// a small process-wide cache under a private lock).

#include "Base/Geometry.h"
#include "Bundle/Style.h"
#include "Image/Image.h"
#include "Image/SourceFrame.h"

namespace travo {

struct BubbleStyle {
    CameraStyle camera;
    CameraStyle::Corner corner = CameraStyle::Corner::bottomLeft;  // resolved, never autoCorner
    Size canvas;

    // Diameter in pixels at a camera zoom.
    double diameter(double zoom) const;
    // The bubble's square in output coordinates (origin bottom-left).
    Rect rect(double zoom) const;
    // The finished bubble for one camera frame.
    Image image(const SourceFrame& frame, double zoom) const;
};

}  // namespace travo
