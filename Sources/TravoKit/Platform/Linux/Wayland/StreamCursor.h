// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pointer as a screen-cast stream describes it in its cursor metadata (the compositor leaves
// it out of the pixels and sends its position and picture beside each frame). StreamCursor keeps
// the latest position, in global screen points, and the latest picture, and hands both to the
// input recorder: as pointer moves (`moveSource`, an InputEventSource) and as cursor shapes
// (`cursorSource`, a CursorSource).
//
// Positions arrive in stream pixels, relative to the captured monitor's top-left corner; the
// placement set by the stream's owner (the monitor's origin in global points and its pixels per
// point) turns them into global points.
//
// Thread-safety: every member may be called from any thread. Move listeners run on the thread
// that calls `update`, one at a time; removing a listener waits for a call in progress.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Base/Geometry.h"
#include "Capture/InputSources.h"

namespace travo::platform {

class StreamCursor {
public:
    // One cursor picture: premultiplied ARGB (Cairo's ARGB32) in stream pixels, hot spot in pixels.
    struct Picture {
        int widthPixels = 0;
        int heightPixels = 0;
        Point hotSpotPixels;
        std::vector<uint32_t> argb;
    };

    // Where stream pixel (0, 0) lies in global points, and how many stream pixels make one point.
    void setPlacement(Point origin, double pixelsPerPoint);

    // Called by the stream for each buffer with cursor metadata. `position` absent: the cursor left
    // the stream (or is hidden); `picture` absent: the picture did not change, one without visible
    // pixels: the pointer is hidden (the last shape stays current). `stampNanos` is the buffer's
    // host-clock time.
    void update(std::optional<Point> streamPosition, std::optional<Picture> picture, uint64_t stampNanos);

    // Whether any cursor metadata has come.
    bool hasMetadata() const;
    // Global points; none until the first position (or while the cursor is outside the stream).
    std::optional<Point> location() const;
    std::optional<CursorSnapshot> currentShape() const;

    using MoveListener = std::function<void(Point location, uint64_t stampNanos)>;
    int addMoveListener(MoveListener listener);
    void removeMoveListener(int id);

    // Pointer moves only (no keys): what the input recorder logs when no input device is readable.
    static std::unique_ptr<InputEventSource> moveSource(std::shared_ptr<StreamCursor> cursor);
    static std::unique_ptr<CursorSource> cursorSource(std::shared_ptr<StreamCursor> cursor);

private:
    static bool invisible(const Picture& picture);

    mutable std::mutex lock_;  // guards the fields below
    Point origin_;
    double pixelsPerPoint_ = 1;
    bool hasMetadata_ = false;
    std::optional<Point> location_;
    std::optional<Point> lastReported_;
    std::optional<Picture> picture_;  // the last visible one
    bool hidden_ = false;             // an invisible picture came after it

    std::mutex listenersLock_;  // guards listeners_ and nextID_; held while listeners run
    std::map<int, MoveListener> listeners_;
    int nextID_ = 1;
};

}  // namespace travo::platform
