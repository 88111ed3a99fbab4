#include "Permissions.h"

#include "Platform/Linux/LinuxCapture.h"

namespace travo::app::Permissions {

Status requestScreen() {
    auto content = platform::makeX11ScreenSource()->shareableContent();
    if (!content) return content.error();
    return {};
}

bool requestMicrophone() { return true; }

bool requestCamera() { return platform::makeV4L2CameraSource()->accessAllowed(); }

}  // namespace travo::app::Permissions
