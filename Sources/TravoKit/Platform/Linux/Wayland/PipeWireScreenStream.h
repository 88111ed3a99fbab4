// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A ScreenStream fed by a PipeWire video stream: the node a screen-cast portal (or the
// compositor's own screen-cast API) hands out.
//
// The stream negotiates raw BGRx or BGRA frames in memfd or plain shared-memory buffers (no
// DMA-BUF: without a GPU it cannot be mapped, and the compositors fall back to memfd), asks for
// the header metadata (presentation time) and the cursor metadata (position and picture, which
// go to a StreamCursor; the cursor is never in the pixels). Each frame is stamped on the host
// clock with the buffer's monotonic presentation time when that lies within a second of now,
// else with the time it arrived. Display streams are converted to 4:2:0 at once on the stream's
// thread (cropped to the configured source rectangle for areas) into a bounded pool, and the
// PipeWire buffer goes straight back; window streams are copied into a pool of BGRA buffers.
// A frame the consumer would drop (`wantsFrame` false) or that finds the pool full is dropped
// here, never queued.
//
// A stream that ends by itself (the node went away, the daemon died, the session was revoked)
// calls `onStop` once, with a message that says which.
//
// Thread-safety: as ScreenStream. Callbacks run on the PipeWire loop thread ("travo-pipewire").

#include <memory>
#include <string>

#include "Capture/ScreenSource.h"
#include "Platform/Linux/Wayland/StreamCursor.h"

namespace travo::platform {

struct PipeWireRemote {
    // A connection to a PipeWire daemon handed out by a portal (OpenPipeWireRemote); the stream
    // duplicates it. -1: connect to the default daemon ($PIPEWIRE_REMOTE / $PIPEWIRE_RUNTIME_DIR).
    int fd = -1;
    // The node to read; 0xffffffff (any): the session manager's choice.
    uint32_t nodeID = 0xffffffffu;
};

// The stream's picture is read at the pixel size the producer negotiates; `filter`'s display
// frame (points) and `pointPixelScale` place it on the desktop, and the cursor positions with it.
Result<std::unique_ptr<ScreenStream>> openPipeWireScreenStream(const PipeWireRemote& remote, const CaptureFilter& filter,
                                                               const StreamConfiguration& config,
                                                               ScreenStreamCallbacks callbacks,
                                                               std::shared_ptr<StreamCursor> cursor);

// The picture size (pixels) the node's producer offers, read from the node's formats (no link is made):
// what a portal reports is the size in the desktop's points, which differ from pixels on a scaled
// (HiDPI) monitor. Blocks for at most `timeoutSeconds`.
Result<Size> probePipeWireVideoSize(const PipeWireRemote& remote, double timeoutSeconds = 5);

// The size (pixels) of what the node's pictures show, read from its first picture. A compositor
// sends a shared window in pictures as large as it may grow, the window in their corner and its
// size in each buffer's crop region; a monitor fills its pictures. `streamSize` is the size the
// portal reported. Connects as a consumer for as long as one picture takes (at most
// `timeoutSeconds`).
Result<Size> probePipeWireContentSize(const PipeWireRemote& remote, Size streamSize, double timeoutSeconds = 5);

// A screen source of one PipeWire node showing one monitor (`display`: its place on the desktop in
// points and its pixels per point). Its snapshot holds that display and no windows.
// Thread-safety: any thread.
class PipeWireScreenSource final : public ScreenSource {
public:
    PipeWireScreenSource(PipeWireRemote remote, CapturableDisplay display, std::shared_ptr<StreamCursor> cursor)
        : remote_(remote), display_(std::move(display)), cursor_(std::move(cursor)) {}
    Result<CapturableContent> capturableContent() override;
    Result<std::unique_ptr<ScreenStream>> openStream(const CaptureFilter& filter, const StreamConfiguration& config,
                                                     ScreenStreamCallbacks callbacks) override;
    const std::shared_ptr<StreamCursor>& cursor() const { return cursor_; }

private:
    const PipeWireRemote remote_;
    const CapturableDisplay display_;
    const std::shared_ptr<StreamCursor> cursor_;
};

}  // namespace travo::platform
