// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlanePool.h"

#include <algorithm>
#include <cstdlib>

namespace travo {

namespace {
// Rounds up to a multiple of 64: 64 stays 64, 65 becomes 128.
int roundUp64(int bytes) { return (bytes + 63) / 64 * 64; }
}  // namespace

std::shared_ptr<PlanePool> PlanePool::make(BufferFormat format, int width, int height, int capacity) {
    return std::shared_ptr<PlanePool>(new PlanePool(format, width, height, capacity));
}

// Capacity is at least 1, since with 0 acquire() could only wait until close().
PlanePool::PlanePool(BufferFormat format, int width, int height, int capacity)
    : format_(format),
      width_(width),
      height_(height),
      capacity_(std::max(1, capacity)),
      stride0_(format == BufferFormat::yuv420 ? roundUp64(width) : width * 4),
      chromaStride_(format == BufferFormat::yuv420 ? roundUp64((width + 1) / 2) : 0) {}

// Every buffer is back in free_ by now, because each keeper's deleter holds a reference to the
// pool.
PlanePool::~PlanePool() {
    for (uint8_t* p : free_) std::free(p);
}

// An odd height rounds its chroma rows up. BGRA at 5 x 5 needs 100 bytes and gets 128.
size_t PlanePool::bytes() const {
    size_t luma = size_t(stride0_) * size_t(height_);
    // aligned_alloc wants a multiple of the alignment.
    return (luma + 2 * size_t(chromaStride_) * size_t((height_ + 1) / 2) + 63) / 64 * 64;
}

std::optional<PlanePool::Buffer> PlanePool::take(std::unique_lock<std::mutex>& lock) {
    uint8_t* data;
    if (!free_.empty()) {
        data = free_.back();
        free_.pop_back();
    } else {
        data = static_cast<uint8_t*>(std::aligned_alloc(64, bytes()));
        if (!data) return std::nullopt;
        // Counted only after success, so a failed allocation uses up no capacity.
        ++made_;
    }
    // The deleter takes lock_, and shared_ptr runs it at once if its own construction throws, so
    // holding the lock here could deadlock.
    lock.unlock();
    auto self = shared_from_this();
    Buffer b;
    b.keeper = std::shared_ptr<const void>(data, [self](const void* p) {
        std::lock_guard<std::mutex> g(self->lock_);
        self->free_.push_back(static_cast<uint8_t*>(const_cast<void*>(p)));
        self->returned_.notify_one();
    });
    PixelBuffer& px = b.pixels;
    px.format = format_;
    px.width = width_;
    px.height = height_;
    if (format_ == BufferFormat::yuv420) {
        // The planes lie back to back; strides that are multiples of 64 keep each plane's start
        // aligned too.
        const size_t luma = size_t(stride0_) * size_t(height_);
        const size_t chroma = size_t(chromaStride_) * size_t((height_ + 1) / 2);
        px.planes = {data, data + luma, data + luma + chroma};
        px.strides = {stride0_, chromaStride_, chromaStride_};
    } else {
        px.planes = {data, nullptr, nullptr};
        px.strides = {stride0_, 0, 0};
    }
    return b;
}

std::optional<PlanePool::Buffer> PlanePool::tryAcquire() {
    std::unique_lock<std::mutex> g(lock_);
    if (closed_ || (free_.empty() && made_ >= capacity_)) return std::nullopt;
    return take(g);
}

std::optional<PlanePool::Buffer> PlanePool::acquire() {
    std::unique_lock<std::mutex> g(lock_);
    returned_.wait(g, [&] { return closed_ || !free_.empty() || made_ < capacity_; });
    // Closing wins even when a buffer is free.
    if (closed_) return std::nullopt;
    return take(g);
}

void PlanePool::close() {
    std::lock_guard<std::mutex> g(lock_);
    // Buffers still out come back to free_ as usual after this.
    closed_ = true;
    returned_.notify_all();
}

}  // namespace travo
