// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A camera for machines without one: FFmpeg's moving test picture, delivered in real time at 30
// frames a second and stamped on the host clock as it is handed out, through the same
// CameraSource interface as a real camera. `zentrope-cli record --camera test-pattern` uses it so
// that the camera bubble can be tried without a webcam.

#include <memory>
#include <string>

#include "Capture/CameraSource.h"

namespace travo {

inline constexpr const char* kTestPatternCameraID = "test-pattern";

// One camera, id "test-pattern", named "Test pattern", 1280 x 720 unless told otherwise.
std::shared_ptr<CameraSource> makeTestPatternCameraSource(int width = 1280, int height = 720, int fps = 30);

// The cameras of `real` (may be null: none) followed by the test pattern, so that the pattern
// can be chosen like a camera where there is none. The app's device model never falls back to it
// ("default", a camera that is gone: see Devices). Access, device watching and every other
// camera are `real`'s.
std::shared_ptr<CameraSource> withTestPattern(std::shared_ptr<CameraSource> real);

}  // namespace travo
