// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A set of XShm segments attached to one X connection, for grabs that land straight in shared
// memory. Frames handed out keep the pool (and the connection it was attached on) alive through
// their keeper, so a stream may stop while frames are still being encoded.
//
// Thread-safety: add and acquire may be called from any thread; a buffer is written only by the
// thread that acquired it, and goes back to the pool when its keeper's last copy goes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/Error.h"
#include "XcbConnection.h"

namespace travo::platform {

struct ShmBuffer {
    uint32_t seg = 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    std::atomic<bool> busy{false};
};

class ShmPool {
public:
    explicit ShmPool(std::shared_ptr<XcbConnection> conn) : conn_(std::move(conn)) {}
    ~ShmPool();
    ShmPool(const ShmPool&) = delete;
    ShmPool& operator=(const ShmPool&) = delete;

    // Adds a segment of `size` bytes. Fails when the system or the X server refuses it.
    Status add(size_t size);
    // A free segment, or null when all are in use.
    ShmBuffer* acquire();

private:
    std::shared_ptr<XcbConnection> conn_;
    std::mutex mutex_;  // guards buffers_ (the list, not the busy flags)
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
};

// The keeper of a frame that borrows `buffer`: frees the segment and holds the pool.
std::shared_ptr<const void> keeperFor(std::shared_ptr<ShmPool> pool, ShmBuffer* buffer);

}  // namespace travo::platform
