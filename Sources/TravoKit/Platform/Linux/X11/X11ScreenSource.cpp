// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11ScreenSource.h"

#include <algorithm>

#include "Platform/Linux/LinuxCapture.h"
#include "X11Listing.h"
#include "X11ScreenStream.h"
#include "XcbConnection.h"

namespace travo::platform {

// Builds a snapshot of displays and windows over a connection opened for this call, and hands
// stream requests on to X11ScreenStream. Displays and windows are shifted by the same origin, so
// their frames share one coordinate space.
Result<CapturableContent> X11ScreenSource::capturableContent() {
    auto conn = XcbConnection::open();
    if (!conn) return conn.error();
    XcbConnection& c = **conn;
    auto ms = monitors(c);
    Point origin = rootOrigin(ms);
    CapturableContent content;
    for (const auto& m : ms) {
        CapturableDisplay d;
        d.id = m.id;
        d.frame = Rect(m.rootRect.minX() - origin.x, m.rootRect.minY() - origin.y, m.rootRect.width(), m.rootRect.height());
        d.scale = 1;
        d.name = m.name;
        // Compares positions, not the primary flag, so a main display is found even when no
        // monitor is primary.
        d.main = m.rootRect.origin == origin;
        content.displays.push_back(d);
    }
    // Puts the main display first and leaves the others in the server's order.
    std::stable_partition(content.displays.begin(), content.displays.end(),
                          [](const CapturableDisplay& d) { return d.main; });
    for (xcb_window_t w : clientWindows(c))
        if (auto sw = describeWindow(c, w, origin)) content.windows.push_back(*sw);
    return content;
}

Result<std::unique_ptr<ScreenStream>> X11ScreenSource::openStream(const CaptureFilter& filter,
                                                                  const StreamConfiguration& config,
                                                                  ScreenStreamCallbacks callbacks) {
    // The stream casts both sizes to size_t to compute its segment bytes, where a negative one
    // would wrap to a huge value.
    if (config.width <= 0 || config.height <= 0) return Error("empty capture size", "X11");
    return makeX11ScreenStream(filter, config, std::move(callbacks));
}

std::shared_ptr<ScreenSource> makeX11ScreenSource() { return std::make_shared<X11ScreenSource>(); }

}  // namespace travo::platform
