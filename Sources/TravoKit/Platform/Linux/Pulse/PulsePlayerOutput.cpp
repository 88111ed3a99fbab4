// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulsePlayerOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

#include "Base/HostClock.h"
#include "Platform/Linux/Pulse/PulseConnection.h"

namespace travo::platform {

namespace {

constexpr double kWriteTimeoutSeconds = 2;  // a server that stops taking sound is an error, not a hang

using Lock = PulseConnection::Lock;

// One playback stream on its own connection; every call into the stream happens under the
// main-loop lock.
class PulsePlayerOutput final : public PlayerAudioOutput {
public:
    static Result<std::unique_ptr<PlayerAudioOutput>> open(const std::string& name) {
        auto conn = PulseConnection::open();
        if (!conn) return conn.error();
        std::unique_ptr<PulsePlayerOutput> o(new PulsePlayerOutput(std::move(*conn)));
        pa_threaded_mainloop* loop = o->conn_->loop();
        Lock lock(loop);
        const double deadline = hostNow() + PulseConnection::kConnectTimeoutSeconds;
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_FLOAT32LE;
        sampleFormat.rate = Player::kSampleRate;
        sampleFormat.channels = 2;
        o->stream_ = pa_stream_new(o->conn_->context(), name.c_str(), &sampleFormat, nullptr);
        if (!o->stream_) return o->conn_->error("Couldn't open a sound stream");
        pa_stream_set_state_callback(
            o->stream_, [](pa_stream*, void* l) { PulseConnection::signal(l); }, loop);
        pa_stream_set_write_callback(
            o->stream_, [](pa_stream*, size_t, void* l) { PulseConnection::signal(l); }, loop);
        const uint32_t frameBytes = 2 * sizeof(float);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = 1920 * frameBytes;  // 40 ms queued in the server: pauses and seeks are heard at once
        attr.prebuf = uint32_t(-1);
        attr.minreq = 480 * frameBytes;
        attr.fragsize = uint32_t(-1);
        auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(o->stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return o->conn_->error("Couldn't open a sound stream");
        if (Status ready = o->conn_->awaitReady(o->stream_, deadline, "Couldn't open a sound stream"); !ready)
            return ready.error();
        return std::unique_ptr<PlayerAudioOutput>(std::move(o));
    }

    ~PulsePlayerOutput() override {
        // The loop stops first, so no callback runs while the stream goes; the connection closes last.
        pa_threaded_mainloop_stop(conn_->loop());
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

    Status write(const float* interleaved, int frames) override {
        Lock lock(conn_->loop());
        auto bytes = reinterpret_cast<const uint8_t*>(interleaved);
        size_t left = size_t(frames) * 2 * sizeof(float);
        const double deadline = hostNow() + kWriteTimeoutSeconds;
        while (left > 0) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return conn_->error("The sound stream ended");
            size_t room = pa_stream_writable_size(stream_);
            if (room == size_t(-1)) return conn_->error("The sound stream failed");
            if (room == 0) {
                // The server may ask for no more than it holds back before starting (its
                // pre-buffer): start it by hand, or the first samples wait for the next timing
                // update, about a second.
                if (!triggered_) {
                    triggered_ = true;
                    if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr)) pa_operation_unref(op);
                }
                if (hostNow() > deadline) return Error("The sound server stopped taking sound.", "PulseAudio");
                pa_threaded_mainloop_wait(conn_->loop());
                continue;
            }
            size_t n = std::min(room, left) / (2 * sizeof(float)) * (2 * sizeof(float));
            if (n == 0) n = std::min(room, left);
            if (pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return conn_->error("Couldn't write sound");
            bytes += n;
            left -= n;
        }
        // Fresh timing reports every 20 ms keep the latency estimate close.
        double now = hostNow();
        if (now - lastUpdate_ > 0.02) {
            lastUpdate_ = now;
            if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
        }
        return {};
    }

    double latencySeconds() override {
        // Worked out from the last timing report rather than pa_stream_get_latency: its
        // interpolation between the server's reports (one a second) came out as 0 on a null
        // sink while 40 ms were queued, which put the picture that far ahead of the sound.
        Lock lock(conn_->loop());
        const pa_timing_info* ti = pa_stream_get_timing_info(stream_);
        if (!ti || ti->write_index_corrupt || ti->read_index_corrupt) return 0;
        const double bytesPerSecond = double(Player::kSampleRate) * 2 * sizeof(float);
        double played = double(ti->read_index) / bytesPerSecond - double(ti->sink_usec) * 1e-6;
        if (ti->playing) played += double(pa_timeval_age(&ti->timestamp)) * 1e-6;
        double written = double(ti->write_index) / bytesPerSecond;
        return std::max(0.0, written - played);
    }

    void flush() override {
        Lock lock(conn_->loop());
        triggered_ = false;
        conn_->await(pa_stream_flush(
            stream_, [](pa_stream*, int, void* l) { PulseConnection::signal(l); }, conn_->loop()));
    }

private:
    explicit PulsePlayerOutput(std::unique_ptr<PulseConnection> conn) : conn_(std::move(conn)) {}

    const std::unique_ptr<PulseConnection> conn_;
    pa_stream* stream_ = nullptr;
    bool triggered_ = false;  // playback was started since the stream opened or was flushed
    double lastUpdate_ = 0;   // host time of the last timing request
};

}  // namespace

Result<std::unique_ptr<PlayerAudioOutput>> makePulsePlayerOutput(const std::string& name) {
    return PulsePlayerOutput::open(name);
}

}  // namespace travo::platform
