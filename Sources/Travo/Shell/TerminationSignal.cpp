// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell/TerminationSignal.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace travo::app {

namespace {

// A type that a signal handler can read whole; -1 means there is nowhere to write.
volatile sig_atomic_t gWriteEnd = -1;

void onSignal(int) {
    // write() may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    if (gWriteEnd >= 0) (void)!::write(gWriteEnd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(std::function<void()> onTerminate, QObject* parent)
    : QObject(parent), onTerminate_(std::move(onTerminate)) {
    // Non-blocking at both ends: a full buffer can't stall the handler, and the read loop ends
    // once drained. On failure SIGTERM keeps its current action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
    gWriteEnd = fds_[0];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(fds_[1], buffer, sizeof buffer) > 0) {}
        if (onTerminate_) onTerminate_();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

TerminationSignal::~TerminationSignal() {
    // The handler is removed before its descriptor is cleared and closed, and the notifier goes
    // before the descriptor it watches.
    signal(SIGTERM, SIG_DFL);
    gWriteEnd = -1;
    notifier_.reset();
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

}  // namespace travo::app
