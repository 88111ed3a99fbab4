#include "Permissions.h"

#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/Wayland/CapturePath.h"

namespace travo::app::Permissions {

Status requestScreen() {
    // On Wayland there is nothing to check beforehand: the screen-sharing portal asks the user
    // when a recording starts (and says so when it is missing).
    if (auto path = platform::chooseCapturePath(); path && path->path == platform::CapturePath::portal) return {};
    auto content = platform::makeX11ScreenSource()->shareableContent();
    if (!content) return content.error();
    return {};
}

bool requestMicrophone() { return true; }

bool requestCamera() { return platform::makeV4L2CameraSource()->accessAllowed(); }

}  // namespace travo::app::Permissions
