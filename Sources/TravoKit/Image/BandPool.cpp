// SPDX-License-Identifier: GPL-3.0-or-later
#include "BandPool.h"

#include <algorithm>
#include <atomic>

namespace travo {

// Spreads numbered bands of work over a fixed set of threads. run() queues a shared job, wakes the
// workers and then takes bands itself; each thread claims the next number from the atomic counter
// until it reaches the band count. The job points at the caller's function without copying it,
// which holds because run() returns only after the last claimed band is counted as done.
struct BandPool::Job {
    const std::function<void(int)>* fn = nullptr;
    int bands = 0;
    std::atomic<int> next{0};
    int done = 0;  // guarded by mutex_
    std::condition_variable finished;
};

BandPool::BandPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
    count_ = std::max(threads, 1);
}

BandPool::~BandPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void BandPool::run(int bands, const std::function<void(int)>& fn) {
    if (bands <= 1 || workers_.empty()) {
        for (int b = 0; b < bands; ++b) fn(b);
        return;
    }
    auto job = std::make_shared<Job>();
    job->fn = &fn;
    job->bands = bands;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    wake_.notify_all();
    runBands(*job);
    std::unique_lock lock(mutex_);
    job->finished.wait(lock, [&] { return job->done == job->bands; });
}

void BandPool::runBands(Job& job) {
    for (;;) {
        // With 4 bands the claims 0 to 3 run, and a claim of 4 or more means nothing is left,
        // though other threads may still be busy.
        int b = job.next.fetch_add(1);
        if (b >= job.bands) return;
        (*job.fn)(b);
        std::lock_guard lock(mutex_);
        if (++job.done == job.bands) job.finished.notify_all();
    }
}

void BandPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        auto job = queue_.front();
        if (job->next.load() >= job->bands) {
            queue_.pop_front();
            continue;
        }
        lock.unlock();
        runBands(*job);
        lock.lock();
        // The lock was released meanwhile, so another worker may have removed this job already;
        // popping unchecked could drop a different one.
        if (!queue_.empty() && queue_.front() == job) queue_.pop_front();
    }
}

}  // namespace travo
