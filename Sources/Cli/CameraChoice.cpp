// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraChoice.h"

#include <future>

#include "Capture/TestPatternCamera.h"
#include "Platform/Linux/LinuxCapture.h"

namespace cli {

using namespace travo;

// Turns a camera choice into a running CameraRecorder, blocking until its start callback reports a
// status, and looks up corner names for the camera's placement.
Result<std::shared_ptr<CameraRecorder>> startCamera(const std::string& choice) {
    const bool pattern = choice == kTestPatternCameraID;
    auto source = pattern ? makeTestPatternCameraSource() : platform::makeV4L2CameraSource();
    std::optional<std::string> id;
    // id stays empty for "default" and the test pattern; other text is passed on as given.
    if (!pattern && choice != "default") id = choice;
    auto camera = CameraRecorder::open(source, id);
    if (!camera) return camera.error();
    std::promise<Status> started;
    (*camera)->start([&started](const Status& st) { started.set_value(st); });
    if (Status st = started.get_future().get(); !st) return st.error();
    return camera;
}

std::optional<CameraStyle::Corner> parseCorner(const std::string& text) {
    // autoCorner's stored name is refused like an unknown one.
    for (const auto& c : EnumTable<CameraStyle::Corner>::cases)
        if (text == c.stored && c.value != CameraStyle::Corner::autoCorner) return c.value;
    return std::nullopt;
}

}  // namespace cli
