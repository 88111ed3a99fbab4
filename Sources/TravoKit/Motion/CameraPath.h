// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The virtual camera of the finished video: a focus point on the canvas and a zoom for every
// instant. The renderer magnifies the canvas by the zoom around the focus and shows the focus at
// the centre of the output (canvas point P lands at centre + zoom * (P - focus)); zoom 1 with the
// focus at the canvas centre is the unzoomed picture.
//
// Built once from the recording, its cursor track, the layout and a zoom plan (normalised here):
// inside each block the camera looks at the block's first action, re-aims when a later action
// would leave the comfortable middle of the view, follows the cursor just enough to keep it in
// view, and eases back to the whole picture between blocks. A move under way at a pause of the
// recording is complete after it (a cut: nothing glides across a pause). Sampled at 240 Hz like the cursor
// track; state() is one interpolation (the zoom interpolated in log space). Canvas pixels.
//
// Thread-safety: a built path is immutable; any number of threads may query it.

#include <vector>

#include "Base/Geometry.h"
#include "Bundle/Layout.h"
#include "Bundle/Recording.h"
#include "CursorTrack.h"
#include "ZoomPlan.h"

namespace travo {

struct CameraPath {
    static constexpr double rate = 240;  // samples per second

    std::vector<double> fx;  // focus x per sample, canvas pixels
    std::vector<double> fy;  // focus y per sample
    std::vector<double> lz;  // natural logarithm of the zoom per sample
    ZoomPlan plan;           // the plan the path was made from, normalised

    struct State {
        Point focus;  // canvas pixels
        double zoom = 1;
    };

    // An empty path; only useful as a placeholder before assignment.
    CameraPath() = default;
    CameraPath(const Recording& recording, const CursorTrack& cursor, const Layout& layout, const ZoomPlan& plan);

    // Times before 0 give the first sample, times past the end the last.
    State state(double t) const;
    size_t count() const { return fx.size(); }

    // The zoom for a block depth: max(depth * fitZoom, min(depth / 2, 1) * fillZoom).
    static double zoom(double depth, const Layout& layout);
    // Keeps a focus where the view at zoom z stays on the content (a view larger than the content
    // is clamped into the reversed interval, which centres it).
    static Point clamp(double z, const Layout& layout, Point p);
    // The mean of the points; the origin for none.
    static Point centroid(const std::vector<Point>& points);
    // The move timing curve: 0 below 0, 1 above 1, smooth start, constant middle 40 %, smooth end.
    static double ease(double u);
    // Gaussian smoothing with edge extension; unchanged for one value or sigma <= 0.5.
    static std::vector<double> gaussian(const std::vector<double>& values, double sigma);
};

}  // namespace travo
