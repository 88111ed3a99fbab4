// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video4linux nodes udev knows, and a watch that wakes its caller when one comes or goes.
//
// Thread-safety: candidates() may be called from any thread; a watch calls `changed` on its own
// thread ("travo-udev"), which its destructor joins.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Capture/DeviceWatch.h"

namespace travo::platform::v4l2 {

// One video4linux node udev (or /dev) lists.
struct Candidate {
    std::string node;
    std::string serial;   // ID_SERIAL, may be empty
    std::string product;  // ID_V4L_PRODUCT, may be empty
    int number = 0;       // N of /dev/videoN
};

// The video4linux nodes udev knows, else (no udev database, e.g. in a container) /dev/video*, in
// device number order.
std::vector<Candidate> candidates();

// Calls `changed` whenever a video4linux device is added, removed or changed.
Result<std::unique_ptr<DeviceWatch>> watchCameras(std::function<void()> changed);

}  // namespace travo::platform::v4l2
