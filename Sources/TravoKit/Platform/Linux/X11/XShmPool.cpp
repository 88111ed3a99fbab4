// SPDX-License-Identifier: GPL-3.0-or-later
#include "XShmPool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

namespace travo::platform {

ShmPool::~ShmPool() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& b : buffers_) {
        xcb_shm_detach(conn_->get(), b->seg);
        shmdt(b->data);
    }
    xcb_flush(conn_->get());
}

Status ShmPool::add(size_t size) {
    auto b = std::make_unique<ShmBuffer>();
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return Error(std::string("shared memory: ") + std::strerror(errno), "X11");
    void* p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return Error(std::string("shared memory: ") + std::strerror(errno), "X11");
    }
    b->seg = xcb_generate_id(conn_->get());
    xcb_generic_error_t* err = xcb_request_check(conn_->get(),
                                                 xcb_shm_attach_checked(conn_->get(), b->seg, uint32_t(id), 0));
    // Marked for removal at once: the segment goes away with its last user, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        std::free(err);
        shmdt(p);
        return Error("The X server refused the shared-memory segment (MIT-SHM).", "X11");
    }
    b->data = static_cast<uint8_t*>(p);
    b->size = size;
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.push_back(std::move(b));
    return {};
}

ShmBuffer* ShmPool::acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& b : buffers_) {
        bool expected = false;
        if (b->busy.compare_exchange_strong(expected, true)) return b.get();
    }
    return nullptr;
}

std::shared_ptr<const void> keeperFor(std::shared_ptr<ShmPool> pool, ShmBuffer* buffer) {
    return std::shared_ptr<const void>(buffer, [pool](const void* p) {
        static_cast<ShmBuffer*>(const_cast<void*>(p))->busy.store(false);
    });
}

}  // namespace travo::platform
