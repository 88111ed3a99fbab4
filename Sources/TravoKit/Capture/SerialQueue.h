// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial work queue: one worker thread runs the submitted tasks in order. The queue's label is
// kept for diagnostics; the thread gets a short name (Linux allows 15 bytes).
//
// Thread-safety: async() and sync() may be called from any thread. sync() from the worker itself
// runs the task inline rather than deadlocking.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

namespace travo {

class SerialQueue {
public:
    SerialQueue(std::string label, std::string threadName) : label_(std::move(label)) {
        worker_ = std::thread([this, threadName] {
            pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
            run();
        });
    }
    ~SerialQueue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quitting_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

    void async(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    template <typename F>
    auto sync(F&& f) -> decltype(f()) {
        if (isCurrent()) return f();
        std::packaged_task<decltype(f())()> task(std::forward<F>(f));
        auto result = task.get_future();
        async([&task] { task(); });
        return result.get();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return quitting_ || !tasks_.empty(); });
                if (tasks_.empty()) return;  // quitting with nothing left
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::string label_;
    std::mutex mutex_;  // guards tasks_ and quitting_
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
    std::thread worker_;
};

}  // namespace travo
