// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle loader: meta.json and events.json (the input split at a line "--events--"), loaded
// from a real folder, then everything a renderer derives from them before drawing: the layout,
// the automatic zoom plan, the cursor track and the camera path.
#include "Bundle/Layout.h"
#include "Bundle/Recording.h"
#include "FuzzSupport.h"
#include "Motion/CameraPath.h"
#include "Motion/CursorTrack.h"
#include "Motion/ZoomPlan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace travo;
    auto [meta, events] = fuzz::split(data, size, "\n--events--\n");
    fuzz::writeScratch("rec/meta.json", meta);
    fuzz::writeScratch("rec/events.json", events);
    auto recording = Recording::load(fuzz::scratch() / "rec");
    if (!recording) return 0;
    // Long recordings are covered by the motion tests; here the bounds of the values matter.
    if (recording->meta.duration > 600) return 0;
    Style style;
    Size canvas = style.canvasSize(recording->contentRect(0).size, 180);
    Layout layout(canvas, recording->contentRect(0), style.padding);
    ZoomPlan plan = ZoomPlan::automatic(*recording, Style::Zoom::normal);
    CursorTrack track(*recording, 1.0, true);
    CameraPath camera(*recording, track, layout, plan);
    (void)camera.state(recording->meta.duration / 2);
    return 0;
}
