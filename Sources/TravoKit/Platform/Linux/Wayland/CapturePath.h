// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which way the screen is captured on this desktop: the X11 source, or the ScreenCast portal with
// a PipeWire stream (every Wayland session, XWayland included: an X11 grab there sees only the X
// clients and records the rest as black).
//
// `ZENTROPE_CAPTURE=x11|portal` overrides the detection; otherwise a session with
// `WAYLAND_DISPLAY` set or `XDG_SESSION_TYPE=wayland` uses the portal, any other the X11 source.
//
// Pure: reads the environment through the function it is given. Thread-safety: none needed.

#include <functional>
#include <string>

#include "Base/Error.h"

namespace travo::platform {

enum class CapturePath { x11, portal };

struct CapturePathChoice {
    CapturePath path = CapturePath::x11;
    std::string reason;  // why, for `zentrope-cli check` and --list ("WAYLAND_DISPLAY is set")
};

using EnvironmentLookup = std::function<const char*(const char* name)>;

// Fails only on an unknown ZENTROPE_CAPTURE value.
Result<CapturePathChoice> chooseCapturePath(const EnvironmentLookup& env);
// The same, from this process's environment.
Result<CapturePathChoice> chooseCapturePath();

const char* capturePathName(CapturePath path);

}  // namespace travo::platform
