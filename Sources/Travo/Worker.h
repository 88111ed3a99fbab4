// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work that leaves the GUI thread, and the way its results come back. The app makes one `Worker`
// at entry and passes it down through constructors; models never start threads of their own.
//
// `run(work, then, receiver)` runs `work` on one of the worker's threads and calls `then` with its
// result on the GUI thread, only if `receiver` still exists by then (a model closed meanwhile
// drops the result). A `Worker::Lane` runs its jobs one at a time in the order given, for work
// whose order matters (a session's prepare before the cancel that follows it). `postToGui` and
// `guiExecutor` bring a call from any thread (an engine callback) back to the GUI thread.
//
// Thread-safety: `run`, `Lane::run`, `postToGui` may be called from any thread; `waitForIdle` only
// on the GUI thread. The worker must outlive every receiver's use of it; its destructor waits for
// the jobs still running (results still to come are dropped).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include "Capture/MainExecutor.h"

namespace travo::app {

// Runs `task` on the GUI thread later, from any thread; dropped when the application object is
// gone (a result arriving after quit).
void postToGui(std::function<void()> task);

// The same as an executor for the engine's objects that call back on their owner's thread.
MainExecutor guiExecutor();

// Runs `f` on the GUI thread later, unless `receiver` is gone by then. Take the QPointer on the
// GUI thread; copying it elsewhere is safe.
template <typename T, typename F>
void postToGui(QPointer<T> receiver, F f) {
    postToGui([receiver, f = std::move(f)]() mutable {
        if (receiver) f();
    });
}

class Worker {
public:
    // At most this many jobs run at once; more wait their turn. Generous: an export or a
    // renderer build takes one for seconds, and a job may wait on another (the capture control
    // on the content snapshot).
    static constexpr int kMaxThreads = 32;

    Worker();
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `work` off the GUI thread; nothing comes back.
    void run(std::function<void()> work);

    // Runs `work` off the GUI thread, then `then(result)` (or `then()` for void work) on the GUI
    // thread if `receiver` (a QObject living on the GUI thread) still exists; with no receiver,
    // always.
    template <typename Work, typename Then>
    void run(Work work, Then then, QObject* receiver) {
        start(bind(std::move(work), std::move(then), receiver));
    }

    // Jobs run one at a time, in the order they were given, on the worker's threads. `name` is
    // the queue's label ("capture control").
    class Lane {
    public:
        Lane(Worker& worker, QString name);
        // Waits for the jobs given so far.
        ~Lane();
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;

        const QString& name() const { return name_; }
        void run(std::function<void()> work);
        template <typename Work, typename Then>
        void run(Work work, Then then, QObject* receiver) {
            submit(worker_.bind(std::move(work), std::move(then), receiver));
        }
        // Blocks until every job given so far has run (not their deliveries).
        void waitForDone();

    private:
        struct Queue;
        void submit(std::function<void()> job);
        Worker& worker_;
        QString name_;
        std::shared_ptr<Queue> queue_;
    };

    // For tests: runs the GUI thread's events until no job is running or queued and every result
    // has been delivered (or dropped), including work that those results started. False when
    // `timeoutMilliseconds` passed first.
    bool waitForIdle(int timeoutMilliseconds = 120000);

private:
    template <typename Work, typename Then>
    std::function<void()> bind(Work work, Then then, QObject* receiver) {
        using R = std::invoke_result_t<Work&>;
        QPointer<QObject> guard(receiver);
        const bool guarded = receiver != nullptr;
        ++*pending_;
        auto pending = pending_;
        // std::function needs copyable callables: the parts are shared instead of copied.
        auto parts = std::make_shared<std::pair<Work, Then>>(std::move(work), std::move(then));
        return [guard, guarded, pending, parts] {
            if constexpr (std::is_void_v<R>) {
                parts->first();
                deliver(pending, [guard, guarded, parts] {
                    if (guard || !guarded) parts->second();
                });
            } else {
                auto result = std::make_shared<R>(parts->first());
                deliver(pending, [guard, guarded, parts, result] {
                    if (guard || !guarded) parts->second(std::move(*result));
                });
            }
        };
    }
    // Posts `f` to the GUI thread and counts the job done once it ran or was dropped.
    static void deliver(std::shared_ptr<std::atomic<int>> pending, std::function<void()> f);
    // Queues an already counted job on the pool.
    void start(std::function<void()> job);

    // Jobs given and not yet finished (run, and their result delivered): shared with the
    // deliveries, which may outlive the worker in the GUI thread's queue.
    std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
    QThreadPool pool_;
};

}  // namespace travo::app
