// SPDX-License-Identifier: GPL-3.0-or-later
#include "CapturePath.h"

#include <cstdlib>
#include <string_view>

namespace travo::platform {

// The first rule that matches wins, and a forced value comes before any detection. With
// WAYLAND_DISPLAY=wayland-0 and XDG_SESSION_TYPE=x11 the answer is still the portal, because the
// display is looked at first.
Result<CapturePathChoice> chooseCapturePath(const EnvironmentLookup& env) {
    // Unset and empty variables both become an empty view, so ZENTROPE_CAPTURE="" means no
    // override rather than an error. The views borrow the text `env` returns, which must stay
    // valid during the call.
    auto value = [&](const char* name) -> std::string_view {
        const char* v = env(name);
        return v ? std::string_view(v) : std::string_view();
    };
    std::string_view forced = value("ZENTROPE_CAPTURE");
    if (forced == "x11") return CapturePathChoice{CapturePath::x11, "ZENTROPE_CAPTURE=x11"};
    if (forced == "portal") return CapturePathChoice{CapturePath::portal, "ZENTROPE_CAPTURE=portal"};
    if (!forced.empty())
        return Error("ZENTROPE_CAPTURE is \"" + std::string(forced) + "\"; it takes \"x11\" or \"portal\".");
    // An empty WAYLAND_DISPLAY is how some launchers unset it; it names no compositor.
    if (!value("WAYLAND_DISPLAY").empty()) return CapturePathChoice{CapturePath::portal, "WAYLAND_DISPLAY is set"};
    if (value("XDG_SESSION_TYPE") == "wayland")
        return CapturePathChoice{CapturePath::portal, "XDG_SESSION_TYPE is wayland"};
    return CapturePathChoice{CapturePath::x11, "an X11 session"};
}

Result<CapturePathChoice> chooseCapturePath() {
    return chooseCapturePath([](const char* name) { return std::getenv(name); });
}

const char* capturePathName(CapturePath path) { return path == CapturePath::x11 ? "x11" : "portal"; }

}  // namespace travo::platform
