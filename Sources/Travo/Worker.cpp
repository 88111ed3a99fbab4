// SPDX-License-Identifier: GPL-3.0-or-later
#include "Worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace travo::app {

void postToGui(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

MainExecutor guiExecutor() {
    return [](std::function<void()> task) { postToGui(std::move(task)); };
}

Worker::Worker() {
    pool_.setMaxThreadCount(kMaxThreads);
    pool_.setObjectName("worker");
}

Worker::~Worker() { pool_.waitForDone(); }

void Worker::deliver(std::shared_ptr<std::atomic<int>> pending, std::function<void()> f) {
    // Counted done by whichever runs last: the delivery, or this when there is no GUI thread
    // left to deliver to. A queued call that is never run (the application object went with it
    // still queued) is counted by its captured state going away.
    struct Done {
        std::shared_ptr<std::atomic<int>> pending;
        ~Done() { --*pending; }
    };
    std::shared_ptr<Done> done(new Done{std::move(pending)});
    postToGui([done, f = std::move(f)] { f(); });
}

void Worker::start(std::function<void()> job) { pool_.start(std::move(job)); }

void Worker::run(std::function<void()> work) {
    ++*pending_;
    auto pending = pending_;
    start([pending, work = std::move(work)] {
        work();
        --*pending;
    });
}

bool Worker::waitForIdle(int timeoutMilliseconds) {
    QDeadlineTimer deadline(timeoutMilliseconds);
    while (*pending_ > 0) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (*pending_ > 0) pool_.waitForDone(5);
    }
    QCoreApplication::processEvents();
    return true;
}

// --- the lane ---

struct Worker::Lane::Queue {
    std::mutex lock;
    std::condition_variable idle;
    // Under `lock`:
    std::deque<std::function<void()>> jobs;
    bool draining = false;
};

Worker::Lane::Lane(Worker& worker, QString name)
    : worker_(worker), name_(std::move(name)), queue_(std::make_shared<Queue>()) {}

Worker::Lane::~Lane() { waitForDone(); }

void Worker::Lane::run(std::function<void()> work) {
    ++*worker_.pending_;
    auto pending = worker_.pending_;
    submit([pending, work = std::move(work)] {
        work();
        --*pending;
    });
}

void Worker::Lane::submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(queue_->lock);
        queue_->jobs.push_back(std::move(job));
        if (queue_->draining) return;
        queue_->draining = true;
    }
    // One pool job drains the lane, so its jobs never overlap and keep their order.
    worker_.start([queue = queue_] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> hold(queue->lock);
                if (queue->jobs.empty()) {
                    queue->draining = false;
                    queue->idle.notify_all();
                    return;
                }
                next = std::move(queue->jobs.front());
                queue->jobs.pop_front();
            }
            next();
            // Whatever the job held (a portal session) is let go here, on this thread.
            next = nullptr;
        }
    });
}

void Worker::Lane::waitForDone() {
    std::unique_lock<std::mutex> hold(queue_->lock);
    queue_->idle.wait(hold, [&] { return !queue_->draining && queue_->jobs.empty(); });
}

}  // namespace travo::app
