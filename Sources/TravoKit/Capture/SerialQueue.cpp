/*
 * Runs posted tasks one at a time, in order, on one worker thread; mutex_ guards the state shared
 * with callers.
 */
#include "SerialQueue.h"

#include <pthread.h>

namespace travo {

SerialQueue::SerialQueue(std::string label, std::string threadName) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), threadName.substr(0, 15).c_str());
}

// Tasks still queued run before join() returns, as run() exits only on an empty queue.
SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

// Must not be called from a task: busy_ stays true until that task returns.
void SerialQueue::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

void SerialQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
        if (tasks_.empty()) break;  // quit with nothing left to do
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Keeps drain() waiting for a task already off the queue.
        busy_ = true;
        // Lets the task call post(), which locks mutex_.
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        if (tasks_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

}  // namespace travo
