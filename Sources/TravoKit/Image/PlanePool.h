// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bounded pool of frame buffers of one size and format (4:2:0 planes or BGRA), shared by
// capture (grabs converted to 4:2:0) and export (rendered output frames). Buffers are made as
// needed up to the capacity and reused: the keeper handed out with a buffer gives it back when
// its last copy goes, so a frame can travel downstream (a SourceFrame's keeper) without a copy.
// Rows start on 64-byte boundaries (4:2:0 strides rounded up to 64 bytes) for the SIMD kernels.
//
// Thread-safety: every call may come from any thread; buffers go back from any thread.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Image/ImageRenderer.h"

namespace travo {

class PlanePool : public std::enable_shared_from_this<PlanePool> {
public:
    struct Buffer {
        PixelBuffer pixels;
        std::shared_ptr<const void> keeper;  // hands the buffer back when the last copy goes
    };

    static std::shared_ptr<PlanePool> make(BufferFormat format, int width, int height, int capacity);
    ~PlanePool();
    PlanePool(const PlanePool&) = delete;
    PlanePool& operator=(const PlanePool&) = delete;

    // A free buffer, or nothing at once when all are in use (capture drops the frame then).
    std::optional<Buffer> tryAcquire();
    // A free buffer, waiting for one; nothing once the pool is closed (a cancelled export).
    std::optional<Buffer> acquire();
    // Wakes every waiter; acquire() gives nothing from now on.
    void close();

private:
    PlanePool(BufferFormat format, int width, int height, int capacity);
    std::optional<Buffer> take(std::unique_lock<std::mutex>& lock);  // lock held; a buffer is free or can be made
    size_t bytes() const;

    const BufferFormat format_;
    const int width_, height_, capacity_;
    const int stride0_, chromaStride_;
    std::mutex lock_;  // guards free_, made_ and closed_
    std::condition_variable returned_;
    std::vector<uint8_t*> free_;
    int made_ = 0;
    bool closed_ = false;
};

}  // namespace travo
