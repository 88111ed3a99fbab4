// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns SIGTERM into an ordinary quit request on the GUI thread: the signal handler only writes
// a byte into a pipe (the one thing a handler may safely do), and a socket notifier on the other
// end calls `onTerminate` from the event loop.
//
// One per process; lives on the GUI thread.

#include <functional>
#include <memory>

#include <QObject>

class QSocketNotifier;

namespace travo::app {

class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~TerminationSignal() override;  // SIGTERM goes back to its default action

private:
    std::function<void()> onTerminate_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace travo::app
