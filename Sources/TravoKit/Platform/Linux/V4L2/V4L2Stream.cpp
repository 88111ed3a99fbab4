// SPDX-License-Identifier: GPL-3.0-or-later
// The camera stream: requests and maps the node's buffers, runs the "travo-v4l2" thread that
// dequeues each filled buffer, stamps and decodes it and hands the frame to the callbacks, and
// gives the buffers back when it stops or the camera goes away.

#include "V4L2Stream.h"

#include <cerrno>

#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "Media/CameraFrameDecoder.h"

namespace travo::platform::v4l2 {

namespace {

// Only a request: the driver may grant another number, so start() loops over the count it writes
// back.
constexpr int kBufferCount = 4;

}  // namespace

V4L2Stream::V4L2Stream(Fd fd, std::string node, uint32_t width, uint32_t height,
                       std::unique_ptr<CameraFrameDecoder> decoder, CameraStreamCallbacks callbacks)
    : fd_(std::move(fd)),
      node_(std::move(node)),
      width_(width),
      height_(height),
      decoder_(std::move(decoder)),
      callbacks_(std::move(callbacks)) {}

// Must run before the members go: the thread uses them, release() needs the descriptor still open,
// and destroying a joinable std::thread ends the process.
V4L2Stream::~V4L2Stream() { stop(); }

// Maps and queues every buffer before switching streaming on, so the driver has somewhere to put
// the first frames. A thread that has ended by itself is still joinable, so after onStop a call
// here does nothing until stop() has been called.
Status V4L2Stream::start() {
    if (thread_.joinable()) return {};
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_.get(), VIDIOC_REQBUFS, &req) < 0) return systemError("The camera " + node_ + " won't stream", errno);
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(fd_.get(), VIDIOC_QUERYBUF, &buf) < 0) return fail("The camera " + node_ + " won't stream");
        // The offset is a token from VIDIOC_QUERYBUF that tells the driver which buffer to map,
        // not a position in a file.
        void* p = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), buf.m.offset);
        if (p == MAP_FAILED) return fail("The camera " + node_ + " won't share its buffers");
        // Recorded before it is queued, so that fail() also unmaps this buffer if queuing goes
        // wrong.
        buffers_.push_back({p, buf.length});
        if (xioctl(fd_.get(), VIDIOC_QBUF, &buf) < 0) return fail("The camera " + node_ + " won't stream");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_.get(), VIDIOC_STREAMON, &type) < 0) return fail("The camera " + node_ + " won't start");
    // Set before the thread starts, or run() could find it false and return at once.
    running_ = true;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "travo-v4l2");
        run();
    });
    return {};
}

// The thread sees the flag after its current poll, so within about 200 ms plus any callback in
// progress. Since this joins the stream's thread, it must not be called from a callback. The
// buffers are released only after the join, because run() reads them.
void V4L2Stream::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    release();
}

Status V4L2Stream::fail(const std::string& what) {
    // Taken first, because the ioctls in release() can overwrite errno.
    int code = errno;
    release();
    return systemError(what, code);
}

// The order counts: streaming stops, the mappings go, and a request for zero buffers then makes
// the driver free its own. Clearing the list at the end turns a repeated call into a no-op.
void V4L2Stream::release() {
    if (fd_.get() >= 0 && !buffers_.empty()) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(fd_.get(), VIDIOC_STREAMOFF, &type);
    }
    for (auto& b : buffers_) ::munmap(b.data, b.length);
    if (!buffers_.empty() && fd_.get() >= 0) {
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        xioctl(fd_.get(), VIDIOC_REQBUFS, &req);
    }
    buffers_.clear();
}

// Runs on the stream's thread, as its last act. The buffers stay mapped until stop() or the
// destructor releases them.
void V4L2Stream::ended(const Error& error) {
    running_ = false;
    if (callbacks_.onStop) callbacks_.onStop(error);
}

void V4L2Stream::run() {
    while (running_) {
        pollfd p{fd_.get(), POLLIN, 0};
        int rc = ::poll(&p, 1, 200);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return ended(systemError("polling " + node_ + " failed", errno));
        }
        if (rc == 0) continue;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return ended(Error("it was disconnected", kDomain));
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_.get(), VIDIOC_DQBUF, &buf) < 0) {
            if (errno == EAGAIN) continue;
            if (errno == ENODEV || errno == EIO) return ended(Error("it was disconnected", kDomain));
            return ended(systemError("reading " + node_ + " failed", errno));
        }
        const bool monotonic = (buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        // A stamp of 5 s and 250000 µs gives 5.25. Stamps from another clock can't be compared
        // with the host clock, so the time of dequeuing stands in.
        const double time = monotonic ? double(buf.timestamp.tv_sec) + double(buf.timestamp.tv_usec) * 1e-6 : hostNow();
        const bool usable = !(buf.flags & V4L2_BUF_FLAG_ERROR) && buf.index < buffers_.size() && buf.bytesused > 0;
        // An unwanted or damaged frame skips the decoding but still reaches the requeue below;
        // otherwise the driver would soon run out of buffers.
        if (usable && (!callbacks_.wantsFrame || callbacks_.wantsFrame())) {
            // Decoded before the buffer is queued again, since from then on the driver may
            // overwrite it.
            auto frame = decoder_->decode(static_cast<const uint8_t*>(buffers_[buf.index].data), buf.bytesused, time);
            if (frame && callbacks_.onFrame) callbacks_.onFrame(std::move(*frame));
            else if (!frame) log::debug("camera " + node_ + ": " + frame.error().message);
        }
        if (xioctl(fd_.get(), VIDIOC_QBUF, &buf) < 0) {
            if (errno == ENODEV || errno == EIO) return ended(Error("it was disconnected", kDomain));
            return ended(systemError("reading " + node_ + " failed", errno));
        }
    }
}

}  // namespace travo::platform::v4l2
