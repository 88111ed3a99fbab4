// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where camera frames come from. A CameraSource lists the cameras and opens a CameraStream on
// one of them; the V4L2 implementation (Platform/Linux/V4L2) reads a video capture device, the
// test pattern (Capture/TestPatternCamera) generates its frames. Frames are 4:2:0 or BGRA
// SourceFrames stamped on the host clock.
//
// Thread-safety: a CameraSource may be used from any thread. A CameraStream's callbacks run on the
// stream's own thread, one at a time; the stream object is driven from one thread at a time.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Capture/DeviceWatch.h"
#include "Image/SourceFrame.h"

namespace travo {

struct CameraDevice {
    std::string id;    // stable across plugging in and out where the device allows it
    std::string name;  // user-visible
    bool operator==(const CameraDevice&) const = default;
};

struct CameraStreamCallbacks {
    // Asked before a frame is read out and decoded; false drops it (the consumer is still busy
    // with the previous one). Null: every frame is wanted.
    std::function<bool()> wantsFrame;
    // One frame; image.time is the capture time on the host clock.
    std::function<void(SourceFrame&&)> onFrame;
    // The stream stopped by itself (device unplugged, driver error); not called after stop().
    std::function<void(const Error&)> onStop;
};

class CameraStream {
public:
    virtual ~CameraStream() = default;
    // Starts delivery; may block while the device starts streaming.
    virtual Status start() = 0;
    // Stops delivery; no callback runs after this returns. Idempotent.
    virtual void stop() = 0;
};

class CameraSource {
public:
    virtual ~CameraSource() = default;
    // The cameras, the system's default first. No camera is an empty list, not an error.
    virtual Result<std::vector<CameraDevice>> cameras() = 0;
    // Whether this user may open cameras (a camera is accessible when its device node opens);
    // true when there is none to ask about.
    virtual bool accessAllowed() = 0;
    // Opens `device` (one of cameras()) and sets it up; frames flow after start().
    virtual Result<std::unique_ptr<CameraStream>> openStream(const CameraDevice& device,
                                                             CameraStreamCallbacks callbacks) = 0;
    // Calls `changed` whenever a camera is plugged in or out.
    virtual Result<std::unique_ptr<DeviceWatch>> watchDevices(std::function<void()> changed) {
        return Error("This camera source can't tell when cameras come and go.", "Camera");
    }
};

}  // namespace travo
