// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image renderer's threads: a job is a number of bands (0 ... bands - 1) taken in turn by the
// workers and by the calling thread, which returns once every band is done. Jobs from several
// callers queue up; each caller works on its own job meanwhile, so a job never waits for a free
// worker.
//
// Thread-safety: run() may be called from several threads at once.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace travo {

class BandPool {
public:
    // `threads` counts the caller: threads - 1 workers are started (none for 1 or less).
    explicit BandPool(int threads);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    int count() const { return count_; }

    // Calls fn(0) ... fn(bands - 1), each once, spread over the threads; returns when all are done.
    void run(int bands, const std::function<void(int)>& fn);

private:
    struct Job;
    void runBands(Job& job);
    void work();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;  // guarded by mutex_
    bool stop_ = false;                       // guarded by mutex_
    int count_ = 1;
};

}  // namespace travo
