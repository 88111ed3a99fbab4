// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera a `record --camera` names: "test-pattern" (the generated picture), "default" (the
// first camera) or a camera id or device node from `zentrope-cli devices`.

#include <memory>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Bundle/Style.h"
#include "Capture/CameraRecorder.h"

namespace cli {

// Opens and starts that camera; returns once it runs.
travo::Result<std::shared_ptr<travo::CameraRecorder>> startCamera(const std::string& choice);

// "topLeft", "topRight", "bottomLeft" or "bottomRight".
std::optional<travo::CameraStyle::Corner> parseCorner(const std::string& text);

}  // namespace cli
