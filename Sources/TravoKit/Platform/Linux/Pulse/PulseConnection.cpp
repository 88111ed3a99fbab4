// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Linux/Pulse/PulseConnection.h"

#include "Base/HostClock.h"

namespace travo::platform {

// Brings a connection up in a fixed order: create loop and context, install the state callback,
// begin connecting, start the loop thread, then wait under the lock until the context is ready.
// The lock is declared after the connection, so on an error return it is released before the
// destructor stops the loop. Afterwards await() and awaitReady() let callers sleep until callbacks
// signal progress.
Result<std::unique_ptr<PulseConnection>> PulseConnection::open() {
    std::unique_ptr<PulseConnection> c(new PulseConnection());
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) return Error("Couldn't start the PulseAudio client.", "PulseAudio");
    c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "Zentrope");
    pa_context_set_state_callback(
        c->context_, [](pa_context*, void* loop) { signal(loop); }, c->loop_);
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return c->error("Couldn't connect to the sound server");
    if (pa_threaded_mainloop_start(c->loop_) < 0) return Error("Couldn't start the PulseAudio client.", "PulseAudio");
    Lock lock(c->loop_);
    const double deadline = hostNow() + kConnectTimeoutSeconds;
    for (;;) {
        pa_context_state_t st = pa_context_get_state(c->context_);
        if (st == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(st) || hostNow() > deadline) return c->error("Couldn't connect to the sound server");
        pa_threaded_mainloop_wait(c->loop_);
    }
    return c;
}

// Must run without the lock and off the loop's thread, because stopping joins that thread. Once it
// has ended the context can be released without locking, and this comes before freeing the loop
// whose API it uses. The null checks cover an open() that failed early.
PulseConnection::~PulseConnection() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

// The code is the context's most recent error, so call this right after the failure.
Error PulseConnection::error(const std::string& what) const {
    int code = context_ ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
    return Error(what + ": " + pa_strerror(code) + ".", "PulseAudio", code);
}

void PulseConnection::await(pa_operation* op) {
    // A null operation means the request couldn't be started; the caller's result then keeps its
    // initial value.
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
}

// The stream's state callback must signal this loop, or the wait won't notice the change.
Status PulseConnection::awaitReady(pa_stream* stream, double deadline, const std::string& what) {
    for (;;) {
        pa_stream_state_t st = pa_stream_get_state(stream);
        if (st == PA_STREAM_READY) return {};
        if (!PA_STREAM_IS_GOOD(st) || hostNow() > deadline) return error(what);
        pa_threaded_mainloop_wait(loop_);
    }
}

}  // namespace travo::platform
