// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Screen capture on an X11 desktop.
//
// The snapshot lists XRandR monitors as displays (id = the monitor's name atom, stable while the
// monitor exists) and EWMH client windows (_NET_CLIENT_LIST_STACKING, _NET_WM_NAME, _NET_WM_PID,
// WM_CLASS) with their content frames. Global points have their origin at the top-left of the
// main (primary) monitor; X11 has no point/pixel distinction, so every scale is 1.
//
// Listing lives in X11Listing, the shared-memory segments in XShmPool, the grab loop in
// X11ScreenStream. Streams grab on a thread of their own at the configured rate: displays and areas with XShm from
// the root window into a ring of shared-memory buffers (frames borrow the buffers, no copy), one
// window with XComposite (automatic redirection, its named pixmap) in BGRA with the window's own
// alpha. A full ring drops the grab. The cursor is never in the pixels (X11 does not draw it into
// window contents). The stream stops itself with targetGone when the window is destroyed or the
// monitor goes away.
//
// Thread-safety: the source may be used from any thread; each call opens its own connection.

#include <memory>

#include "Capture/ScreenSource.h"

namespace travo::platform {

class X11ScreenSource final : public ScreenSource {
public:
    Result<CapturableContent> capturableContent() override;
    Result<std::unique_ptr<ScreenStream>> openStream(const CaptureFilter& filter, const StreamConfiguration& config,
                                                     ScreenStreamCallbacks callbacks) override;
};

}  // namespace travo::platform
