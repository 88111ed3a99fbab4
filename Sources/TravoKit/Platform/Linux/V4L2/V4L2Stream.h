// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One camera streaming: memory-mapped buffers on an open, configured node, dequeued on the
// stream's own thread, decoded by Media's CameraFrameDecoder and stamped with the kernel's
// monotonic buffer time.
//
// Thread-safety: start and stop from one thread at a time; the callbacks run on the stream's
// thread ("travo-v4l2"), which stop() joins.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Capture/CameraSource.h"
#include "V4L2Device.h"

namespace travo {
class CameraFrameDecoder;
}

namespace travo::platform::v4l2 {

class V4L2Stream final : public CameraStream {
public:
    // `fd` is the node, its format already set to width x height as `decoder` expects.
    V4L2Stream(Fd fd, std::string node, uint32_t width, uint32_t height, std::unique_ptr<CameraFrameDecoder> decoder,
               CameraStreamCallbacks callbacks);
    ~V4L2Stream() override;

    Status start() override;
    void stop() override;

private:
    struct Buffer {
        void* data;
        size_t length;
    };

    Status fail(const std::string& what);
    void release();
    void ended(const Error& error);
    void run();

    Fd fd_;
    std::string node_;
    uint32_t width_, height_;
    std::unique_ptr<CameraFrameDecoder> decoder_;
    CameraStreamCallbacks callbacks_;
    std::vector<Buffer> buffers_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace travo::platform::v4l2
