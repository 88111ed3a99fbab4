#pragma once
// A named serial work queue: one worker thread running submitted tasks in order.
//
// Thread-safety: post and drain may be called from any thread. The destructor drains the queue
// and joins the worker; it must not run on the worker itself.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace travo {

class SerialQueue {
public:
    // `label` names the queue in diagnostics; `threadName` (at most 15 bytes) names the thread.
    SerialQueue(std::string label, std::string threadName);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void post(std::function<void()> task);
    // Waits until every task posted before this call has finished.
    void drain();

private:
    void run();

    std::string label_;
    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace travo
