// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Cameras through Video4Linux2. The list comes from udev (subsystem "video4linux"), keeping the
// nodes that capture video (a UVC camera also has a metadata node, which is left out), in device
// number order so that the first is the default. A camera's id is its udev serial (ID_SERIAL,
// the same wherever it is plugged in), else its device path; a device node path such as
// /dev/video2 is accepted as an id too.
//
// A stream takes 1920 x 1080 when the camera offers it, else its best mode (the largest picture
// at 24 frames a second or more, else the largest), in Motion-JPEG or YUYV, at up to 30 frames a
// second; buffers are memory-mapped, decoded to 4:2:0 by Media's CameraFrameDecoder and stamped
// with the kernel's monotonic buffer time (the host clock). Hot-plug comes from a udev monitor.
//
// Thread-safety: the source may be used from any thread; a stream's callbacks run on its own
// thread ("travo-v4l2"), a watch's on its own ("travo-udev").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Capture/CameraSource.h"

namespace travo::platform {

// What VIDIOC_QUERYCAP says about one device node.
struct V4L2Node {
    std::string path;       // /dev/videoN
    std::string card;       // the driver's name for the device
    std::string driver;     // e.g. "uvcvideo", "v4l2 loopback"
    bool captures = false;  // a single-planar video capture node that streams
};

// Opens `path` and asks it what it is. Errors say plainly when the node is gone, can't be opened
// (permission) or is no Video4Linux device at all.
Result<V4L2Node> probeV4L2Node(const std::string& path);

// One picture format a camera offers: a fourcc (V4L2_PIX_FMT_MJPEG or V4L2_PIX_FMT_YUYV), a size
// and the highest frame rate at that size.
struct V4L2Mode {
    uint32_t fourcc = 0;
    uint32_t width = 0, height = 0;
    double maxFps = 0;
    uint64_t area() const { return uint64_t(width) * height; }
    bool operator==(const V4L2Mode&) const = default;
};

// 1920 x 1080 when offered at 15 fps or more, else the largest picture at 24 fps or more, else the
// largest; ties go to the higher rate (up to 30), then to Motion-JPEG. None for an empty list.
std::optional<V4L2Mode> chooseV4L2Mode(const std::vector<V4L2Mode>& modes);

class V4L2CameraSource final : public CameraSource {
public:
    Result<std::vector<CameraDevice>> cameras() override;
    bool accessAllowed() override;
    Result<std::unique_ptr<CameraStream>> openStream(const CameraDevice& device, CameraStreamCallbacks callbacks) override;
    Result<std::unique_ptr<DeviceWatch>> watchDevices(std::function<void()> changed) override;

    // The device node behind a camera id (or the id itself when it is a node path).
    std::optional<std::string> nodeFor(const std::string& id);
};

}  // namespace travo::platform
