// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where screen frames come from. A ScreenSource lists what can be captured (a CapturableContent
// snapshot: displays, windows) and opens a ScreenStream for one CaptureFilter with a
// StreamConfiguration. The X11 implementation (Platform/Linux/X11) grabs with XShm and
// XComposite; a Wayland implementation (ScreenCast portal + PipeWire) fits the same shape: its
// snapshot holds what the user picked in the portal's dialog, and its frames carry the content
// rectangle the stream reports.
//
// Thread-safety: a ScreenSource may be used from any thread. A ScreenStream's callbacks run on
// the stream's own thread, one at a time; the stream object is driven from one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Base/Geometry.h"
#include "Image/SourceFrame.h"

namespace travo {

struct CapturableDisplay {
    uint32_t id = 0;
    Rect frame;         // global screen points
    double scale = 1;   // pixels per point
    std::string name;   // e.g. "HDMI-1"
    bool main = false;  // the display whose top-left is the origin of global points
    // A window shared as a picture of its own (the screen-sharing portal's window share): it is
    // recorded as a window, its frame is the window's size.
    bool isWindow = false;
};

struct CapturableWindow {
    uint32_t id = 0;
    Rect frame;           // global screen points, the window's content without decorations
    Rect decoratedFrame;  // the same with the window manager's title bar and borders
    std::string title;
    std::string appName;
    int64_t pid = 0;  // 0 when unknown
    bool onScreen = true;
    bool ownedByUs = false;  // a window of this process: never captured
    // 0 for ordinary application windows (and their dialogs); desktops, docks, panels, menus,
    // tooltips and notifications sit on other layers and are never offered as targets.
    int layer = 0;
    std::optional<double> alpha;  // 0...1 when the window sets its own opacity
};

struct CapturableContent {
    std::vector<CapturableDisplay> displays;  // the main display first
    std::vector<CapturableWindow> windows;    // front to back

    const CapturableDisplay* display(uint32_t id) const {
        for (const auto& d : displays)
            if (d.id == id) return &d;
        return nullptr;
    }
    const CapturableWindow* window(uint32_t id) const {
        for (const auto& w : windows)
            if (w.id == id) return &w;
        return nullptr;
    }
    const CapturableDisplay* mainDisplay() const { return displays.empty() ? nullptr : &displays.front(); }
};

// What a stream captures: one display minus some windows, or one window on its own.
struct CaptureFilter {
    enum class Kind { display, window };
    Kind kind = Kind::display;
    CapturableDisplay display;              // kind display
    CapturableWindow window;                // kind window
    std::vector<uint32_t> excludedWindows;  // kind display: windows left out where the source can
    double pointPixelScale = 1;
};

enum class StreamPixelFormat { bgra, yuv420VideoRange };

struct StreamConfiguration {
    int width = 0;  // output pixels
    int height = 0;
    int fps = 60;        // at most one frame per 1/fps s
    int queueDepth = 8;  // frames the stream may have in flight before it drops
    bool showsCursor = false;
    StreamPixelFormat pixelFormat = StreamPixelFormat::yuv420VideoRange;
    // Window streams: scale the window's content to fit width x height when its size changes.
    bool scalesToFit = false;
    // Display streams: the part of the display to capture, in the display's own points.
    std::optional<Rect> sourceRect;
};

enum class FrameStatus { complete, idle, blank, suspended, started, stopped };

// A complete frame carries a picture. An idle one carries only its time: nothing on screen
// changed since the last picture (a stream that cannot tell sends every picture). A repeated one
// is complete but carries the last picture again, stamped anew, because the consumer asked for a
// frame (frameDue) while the screen stood still: it shows no change either.
struct ScreenFrame {
    SourceFrame image;  // time = presentation time on the host clock
    FrameStatus status = FrameStatus::complete;
    bool repeated = false;               // complete frames only: the previous picture, unchanged
    std::optional<Rect> contentRect;     // points, where the content lies in the frame
    std::optional<double> contentScale;  // content points per frame point
    std::optional<double> scaleFactor;   // pixels per point
};

struct ScreenStreamCallbacks {
    std::function<void(ScreenFrame&&)> onFrame;
    // Asked on the stream's thread before each grab; false skips it, because the consumer would
    // have to drop the frame (its encoder is busy). Null: every frame is wanted.
    std::function<bool()> wantsFrame;
    // Asked on the stream's thread while the screen shows no change: the host time from which
    // the consumer needs a frame all the same (its next key frame is due). Unchanged screens are
    // sent as idle frames (no picture), except once a second and from that time on, when the
    // last picture comes again. Null: once a second only.
    std::function<double()> frameDue;
    // The stream stopped by itself (display unplugged, window closed, connection lost).
    std::function<void(const Error&)> onStop;
};

class ScreenStream {
public:
    virtual ~ScreenStream() = default;
    // Starts capture; returns once the first grab is possible.
    virtual Status start() = 0;
    // Stops capture; no callback runs after this returns. Idempotent.
    virtual void stop() = 0;
};

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual Result<CapturableContent> capturableContent() = 0;
    virtual Result<std::unique_ptr<ScreenStream>> openStream(const CaptureFilter& filter, const StreamConfiguration& config,
                                                             ScreenStreamCallbacks callbacks) = 0;
};

}  // namespace travo
