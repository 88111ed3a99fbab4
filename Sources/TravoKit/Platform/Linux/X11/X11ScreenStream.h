// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X11 frame stream of one display, area or window (see X11ScreenSource.h for what is
// captured how).
//
// Thread-safety: start and stop from one thread at a time; the callbacks run on the stream's own
// grab thread ("travo-x11grab"), one at a time.

#include <memory>

#include "Capture/ScreenSource.h"

namespace travo::platform {

std::unique_ptr<ScreenStream> makeX11ScreenStream(CaptureFilter filter, StreamConfiguration config,
                                                  ScreenStreamCallbacks callbacks);

}  // namespace travo::platform
