// SPDX-License-Identifier: GPL-3.0-or-later
// The V4L2 camera source: lists the capturing nodes udev knows under stable ids, tells whether the
// user may open them, and opens a stream in the chosen mode. Runs on the caller's thread; the
// stream and the device watch have threads of their own (V4L2Stream.cpp, UdevCameras.cpp).

#include "V4L2CameraSource.h"

#include <cerrno>
#include <map>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include "Base/Log.h"
#include "Media/CameraFrameDecoder.h"
#include "UdevCameras.h"
#include "V4L2Device.h"
#include "V4L2Stream.h"

namespace travo::platform {

using namespace v4l2;

// Each candidate is opened once by probeV4L2Node(), so a node the user may not open, or one that
// has just gone, drops out silently instead of failing the whole list. The order of candidates()
// is kept, which makes the first capturing node the first entry.
Result<std::vector<CameraDevice>> V4L2CameraSource::cameras() {
    std::vector<CameraDevice> list;
    std::map<std::string, int> seen;
    for (const auto& c : candidates()) {
        auto node = probeV4L2Node(c.node);
        if (!node || !node->captures) continue;
        // A serial can serve as an id only once. Two cameras that both report serial "CAM" on
        // /dev/video0 and /dev/video2 get the ids "CAM" and "/dev/video2". Nodes that don't
        // capture were skipped above, so they never use up a serial.
        std::string id = c.serial.empty() || seen.count(c.serial) ? c.node : c.serial;
        seen[c.serial]++;
        list.push_back({id, node->card.empty() ? (c.product.empty() ? c.node : c.product) : node->card});
    }
    return list;
}

// One node that opens is enough for a yes. The answer is no only when there are candidates and
// each of them fails with EACCES or EPERM; with no camera at all there is nothing to be denied.
bool V4L2CameraSource::accessAllowed() {
    auto list = candidates();
    if (list.empty()) return true;
    for (const auto& c : list) {
        int fd = ::open(c.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EACCES && errno != EPERM) return true;  // gone or busy: not a question of access
    }
    return false;
}

// Reverses the ids cameras() hands out: the first candidate with that serial or path wins. A /dev/
// path that isn't listed is passed through unchecked, and openStream() then probes it.
std::optional<std::string> V4L2CameraSource::nodeFor(const std::string& id) {
    for (const auto& c : candidates())
        if (c.serial == id || c.node == id) return c.node;
    if (id.rfind("/dev/", 0) == 0) return id;
    return std::nullopt;
}

Result<std::unique_ptr<CameraStream>> V4L2CameraSource::openStream(const CameraDevice& device,
                                                                   CameraStreamCallbacks callbacks) {
    auto path = nodeFor(device.id);
    if (!path) return Error("The camera \"" + device.name + "\" isn't connected any more.", kDomain);
    auto probed = probeV4L2Node(*path);
    if (!probed) return probed.error();
    if (!probed->captures) return Error(*path + " isn't a camera (it captures no video).", kDomain);
    auto fd = openNode(*path);
    if (!fd) return fd.error();
    auto mode = chooseV4L2Mode(modes(fd->get()));
    if (!mode) return Error("The camera " + *path + " offers neither Motion-JPEG nor YUYV pictures.", kDomain);
    // VIDIOC_S_FMT writes back what the driver really set, which may differ from the chosen mode.
    // The decoder and the stream are therefore built from `fmt`, not from `mode`.
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = mode->width;
    fmt.fmt.pix.height = mode->height;
    fmt.fmt.pix.pixelformat = mode->fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd->get(), VIDIOC_S_FMT, &fmt) < 0)
        return systemError("The camera " + *path + " refused its picture size", errno);
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // This is the time for one frame as a fraction of a second, so 30 fps is 1/30.
    parm.parm.capture.timeperframe = {1, uint32_t(kWantedFps)};
    xioctl(fd->get(), VIDIOC_S_PARM, &parm);  // a camera with a fixed rate keeps its own
    const auto input = fmt.fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG ? CameraFrameDecoder::Input::mjpeg
                                                                     : CameraFrameDecoder::Input::yuyv;
    // Rows may be padded: a 1280 pixel wide YUYV row needs 2560 bytes, but the driver may report
    // more, so the decoder gets bytesperline as well as the width.
    auto decoder = CameraFrameDecoder::create(input, int(fmt.fmt.pix.width), int(fmt.fmt.pix.height),
                                              int(fmt.fmt.pix.bytesperline));
    if (!decoder) return decoder.error();
    log::info("camera " + *path + ": " + std::to_string(fmt.fmt.pix.width) + "x" + std::to_string(fmt.fmt.pix.height) +
              (input == CameraFrameDecoder::Input::mjpeg ? " Motion-JPEG" : " YUYV"));
    // The stream takes over the descriptor and is returned idle; no buffers are requested until
    // its start() is called.
    return std::unique_ptr<CameraStream>(new V4L2Stream(std::move(*fd), *path, fmt.fmt.pix.width, fmt.fmt.pix.height,
                                                        std::move(*decoder), std::move(callbacks)));
}

Result<std::unique_ptr<DeviceWatch>> V4L2CameraSource::watchDevices(std::function<void()> changed) {
    return watchCameras(std::move(changed));
}

}  // namespace travo::platform

namespace travo::platform {
std::shared_ptr<CameraSource> makeV4L2CameraSource() { return std::make_shared<V4L2CameraSource>(); }
}  // namespace travo::platform
