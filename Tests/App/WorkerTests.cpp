// SPDX-License-Identifier: GPL-3.0-or-later
// The app's worker: results reach only receivers that still exist, a lane keeps its jobs in
// order one at a time, and waitForIdle waits for the work that results start.

#include <atomic>
#include <thread>

#include <QObject>

#include "AppTestMain.h"
#include "Worker.h"

using travo::app::Worker;

class WorkerTests : public QObject {
    Q_OBJECT

private slots:
    void aResultReachesOnlyAReceiverThatStillExists() {
        Worker worker;
        auto kept = std::make_unique<QObject>();
        auto gone = std::make_unique<QObject>();
        std::atomic<bool> release{false};
        int keptGot = 0, goneGot = 0;
        auto slowAnswer = [&release] {
            while (!release) std::this_thread::yield();
            return 42;
        };
        worker.run(
            slowAnswer, [&](int v) { keptGot = v; }, kept.get());
        worker.run(
            slowAnswer, [&](int v) { goneGot = v; }, gone.get());
        gone.reset();  // closed while its job runs
        release = true;
        QVERIFY(worker.waitForIdle(30000));
        QCOMPARE(keptGot, 42);
        QCOMPARE(goneGot, 0);
    }

    void aLaneRunsItsJobsInOrderOneAtATime() {
        Worker worker;
        Worker::Lane lane(worker, "capture control");
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        std::vector<int> order;  // written by one job at a time
        for (int i = 0; i < 20; ++i)
            lane.run([&, i] {
                if (running.fetch_add(1) != 0) overlapped = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
                order.push_back(i);
                running.fetch_sub(1);
            });
        lane.waitForDone();
        QVERIFY(!overlapped);
        QCOMPARE(order.size(), size_t(20));
        for (int i = 0; i < 20; ++i) QCOMPARE(order[size_t(i)], i);
    }

    void waitForIdleWaitsForTheWorkThatResultsStart() {
        Worker worker;
        QObject receiver;
        int steps = 0;
        std::function<void()> next = [&] {
            worker.run([] { return 0; },
                       [&](int) {
                           if (++steps < 5) next();
                       },
                       &receiver);
        };
        next();
        QVERIFY(worker.waitForIdle(30000));
        QCOMPARE(steps, 5);
    }
};

ZENTROPE_APP_TEST_MAIN(WorkerTests)
#include "WorkerTests.moc"
