// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One connection to the PulseAudio server (or PipeWire's PulseAudio service) with its own
// threaded main loop: what every recorder, watcher and player of ours opens first.
//
// Thread-safety: every call into the context, and into streams made on it, happens with the
// main loop locked (Lock); callbacks run on the loop's thread with it locked, and wake waiters
// with pa_threaded_mainloop_signal (signal()).

#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

#include "Base/Error.h"

namespace travo::platform {

class PulseConnection {
public:
    // How long opening waits for the server (and a stream made on it) to be ready.
    static constexpr double kConnectTimeoutSeconds = 5;

    // Connects (never spawning a server) and waits until the context is ready: fails with "Couldn't
    // connect to the sound server: <reason>." when there is none or it does not answer in time.
    static Result<std::unique_ptr<PulseConnection>> open();
    ~PulseConnection();  // stops the loop, then disconnects
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    struct Lock {
        explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        pa_threaded_mainloop* loop;
    };

    // A state or completion callback that wakes whoever waits on `loop` (passed as userdata).
    static void signal(void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    // "<what>: <the context's last error>." as an error of the PulseAudio domain.
    Error error(const std::string& what) const;

    // Waits (locked) for an operation started under the lock, then releases it.
    void await(pa_operation* op);

    // Waits (locked) until `stream` is ready, or fails with "<what>: <reason>." once it failed or
    // `deadline` (host time) has passed.
    Status awaitReady(pa_stream* stream, double deadline, const std::string& what);

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

private:
    PulseConnection() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace travo::platform
