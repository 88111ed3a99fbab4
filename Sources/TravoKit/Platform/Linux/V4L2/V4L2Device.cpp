// SPDX-License-Identifier: GPL-3.0-or-later
// Video4Linux2 device nodes: opening and probing a node, the ioctl helpers, and enumerating the
// formats, sizes and frame intervals a camera offers, and choosing among them. Runs on the
// caller's thread.

#include "V4L2Device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace travo::platform {

namespace v4l2 {

// Setting -1 afterwards makes a second call do nothing, so a number the system has since given to
// another file is never closed by mistake. The destructor and move assignment both rely on this.
void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Other errors go back to the caller with errno untouched, so it must be read before any other
// call can change it.
int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do rc = ::ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

Error systemError(const std::string& what, int code) {
    return Error(what + " (" + std::strerror(code) + ").", kDomain, code);
}

Result<Fd> openNode(const std::string& path) {
    // O_NONBLOCK matters to the stream: with it, dequeuing when no buffer is filled returns EAGAIN
    // instead of blocking the thread, which then could not notice a stop.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    // Saved at once, since building the message strings may change errno.
    const int code = errno;
    if (code == ENOENT || code == ENODEV || code == ENXIO)
        return systemError("There's no camera at " + path + " any more", code);
    if (code == EACCES || code == EPERM)
        return systemError("Zentrope may not open the camera " + path +
                               "; add your user to the \"video\" group and log in again",
                           code);
    return systemError("Couldn't open the camera " + path, code);
}

namespace {

// Returns the highest rate in frames a second for one format and size. Drivers give intervals, not
// rates, so the fraction is turned over: 1/30 s becomes 30, and 333333/10000000 s becomes about
// 30.00003.
double maxFpsOf(int fd, uint32_t fourcc, uint32_t w, uint32_t h) {
    v4l2_frmivalenum iv{};
    iv.pixel_format = fourcc;
    iv.width = w;
    iv.height = h;
    double best = 0;
    for (iv.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        // For a stepwise or continuous range the shortest interval gives the highest rate. The
        // first answer describes the whole range, hence the break below.
        const v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
        if (f.numerator > 0) best = std::max(best, double(f.denominator) / f.numerator);
        if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return best > 0 ? best : kWantedFps;  // drivers that don't say: assume they keep up
}

}  // namespace

// Each enumeration runs until the driver rejects the index, which is its way of saying the list is
// over. A node without either format gives an empty list, which openStream() reports as an error.
std::vector<V4L2Mode> modes(int fd) {
    std::vector<V4L2Mode> list;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        if (desc.pixelformat != V4L2_PIX_FMT_MJPEG && desc.pixelformat != V4L2_PIX_FMT_YUYV) continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                list.push_back({desc.pixelformat, size.discrete.width, size.discrete.height,
                                maxFpsOf(fd, desc.pixelformat, size.discrete.width, size.discrete.height)});
            } else {
                // Stepwise or continuous: 1080p when it fits, and the largest.
                const auto& s = size.stepwise;
                if (s.min_width <= 1920 && s.max_width >= 1920 && s.min_height <= 1080 && s.max_height >= 1080)
                    list.push_back({desc.pixelformat, 1920, 1080, maxFpsOf(fd, desc.pixelformat, 1920, 1080)});
                // A range from 160x120 to 2592x1944 adds 1920x1080 and 2592x1944. When the maximum
                // is itself 1920x1080 the mode is listed twice, which doesn't change the choice.
                list.push_back({desc.pixelformat, s.max_width, s.max_height,
                                maxFpsOf(fd, desc.pixelformat, s.max_width, s.max_height)});
                break;
            }
        }
    }
    return list;
}

}  // namespace v4l2

using namespace v4l2;
using Mode = V4L2Mode;

// Three passes, each looser than the last, and a later one runs only if the earlier found nothing.
// Given 1920x1080 at 5 fps, 2592x1944 at 15 and 1280x720 at 30, the first pass rejects 1080p as
// too slow and the second picks 1280x720, the only one at 24 or more. `better` is strict, so the
// earlier of two equal modes stays.
std::optional<V4L2Mode> chooseV4L2Mode(const std::vector<V4L2Mode>& list) {
    // Motion-JPEG wins ties: less to carry over USB.
    auto better = [](const Mode& a, const Mode& b) {
        if (a.area() != b.area()) return a.area() > b.area();
        // Rates above 30 count as 30, because the stream asks for no more. Motion-JPEG at 30 and
        // YUYV at 60 therefore tie here, and the next line picks Motion-JPEG.
        if (std::min(a.maxFps, double(kWantedFps)) != std::min(b.maxFps, double(kWantedFps)))
            return a.maxFps > b.maxFps;
        return a.fourcc == V4L2_PIX_FMT_MJPEG && b.fourcc != V4L2_PIX_FMT_MJPEG;
    };
    std::optional<Mode> best;
    for (const auto& m : list)
        if (m.width == 1920 && m.height == 1080 && m.maxFps >= 15 && (!best || better(m, *best))) best = m;
    if (best) return best;
    for (const auto& m : list)
        if (m.maxFps >= 24 && (!best || better(m, *best))) best = m;
    if (best) return best;
    for (const auto& m : list)
        if (!best || better(m, *best)) best = m;
    return best;
}

Result<V4L2Node> probeV4L2Node(const std::string& path) {
    auto fd = openNode(path);
    if (!fd) return fd.error();
    v4l2_capability cap{};
    if (xioctl(fd->get(), VIDIOC_QUERYCAP, &cap) < 0)
        return Error(path + " isn't a camera (it is no Video4Linux device).", kDomain, errno);
    // `capabilities` covers the whole physical device, `device_caps` just this node. Using the
    // first where the second exists would make a camera's metadata node look like a capturing one.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    V4L2Node node;
    node.path = path;
    node.card = reinterpret_cast<const char*>(cap.card);
    node.driver = reinterpret_cast<const char*>(cap.driver);
    node.captures = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    return node;
}

}  // namespace travo::platform
