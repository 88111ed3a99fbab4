#include "Permissions.h"

#include <unistd.h>

#include <filesystem>

#include "Platform/Linux/LinuxCapture.h"

namespace travo::app::Permissions {

Status requestScreen() {
    auto content = platform::makeX11ScreenSource()->shareableContent();
    if (!content) return content.error();
    return {};
}

bool requestMicrophone() { return true; }

bool requestCamera() {
    std::error_code ec;
    bool anyDevice = false;
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("video", 0) != 0) continue;
        anyDevice = true;
        if (::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return !anyDevice;
}

}  // namespace travo::app::Permissions
