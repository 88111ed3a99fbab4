// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture permissions, as far as a Linux desktop has them.
//
// - Screen: X11 has no permission prompt; capturing works when the display answers and lists
//   its displays and windows, which requestScreen() asks for (its error says why not). On
//   Wayland the desktop's screen-sharing portal asks the user when a recording starts, so there
//   is nothing to ask beforehand and requestScreen() succeeds.
// - Microphone: PulseAudio (and PipeWire's Pulse server) lets every program of the user's session
//   record; there is nothing to ask.
// - Camera: a V4L2 device the user may open (membership of the "video" group); with no device
//   at all there is nothing to deny.
//
// Blocking, short; call from any thread.

#include "Base/Error.h"

namespace travo::app {
class DesktopPlatform;
}

namespace travo::app::Permissions {

Status requestScreen(DesktopPlatform& platform);
bool requestMicrophone();
bool requestCamera(DesktopPlatform& platform);

}  // namespace travo::app::Permissions
