// SPDX-License-Identifier: GPL-3.0-or-later
#include "Permissions.h"

#include "Platform/DesktopPlatform.h"

namespace travo::app::Permissions {

// Passes the screen and camera questions to the platform and answers the microphone one with a
// constant yes.
Status requestScreen(DesktopPlatform& platform) { return platform.screenAccess(); }

bool requestMicrophone() { return true; }

bool requestCamera(DesktopPlatform& platform) { return platform.cameraAllowed(); }

}  // namespace travo::app::Permissions
