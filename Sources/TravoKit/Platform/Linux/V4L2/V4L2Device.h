// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Video4Linux2 device nodes: an owned file descriptor, ioctl and error helpers, opening a node
// with plain errors, and listing the picture formats a camera offers. Used by the V4L2 camera
// source, its stream and the udev watch only. (probeV4L2Node and chooseV4L2Mode, declared in
// V4L2CameraSource.h, are defined beside these.)
//
// Thread-safety: free functions; an Fd belongs to one owner.

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "V4L2CameraSource.h"

namespace travo::platform::v4l2 {

// The error domain of every camera error.
inline constexpr const char* kDomain = "Camera";
// The frame rate a stream asks for, and what a driver that names no rate is taken to keep up.
inline constexpr int kWantedFps = 30;

// An open file descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset();
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// ioctl, tried again when a signal interrupts it.
int xioctl(int fd, unsigned long request, void* arg);

// "<what> (<strerror(code)>)." in the camera domain.
Error systemError(const std::string& what, int code);

// Opens a node read-write and non-blocking; errors say when it is gone or access is denied.
Result<Fd> openNode(const std::string& path);

// The Motion-JPEG and YUYV sizes the open node offers, each with its highest frame rate.
std::vector<V4L2Mode> modes(int fd);

}  // namespace travo::platform::v4l2
