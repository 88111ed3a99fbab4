#include "PulsePlayerOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

#include "Base/HostClock.h"

namespace travo::platform {

namespace {

constexpr double kConnectTimeoutSeconds = 5;
constexpr double kWriteTimeoutSeconds = 2;  // a server that stops taking sound is an error, not a hang

struct MainloopLock {
    explicit MainloopLock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
};

// One playback stream on its own connection and threaded main loop; every call into the
// context or the stream happens under the main-loop lock.
class PulsePlayerOutput final : public PlayerAudioOutput {
public:
    static Result<std::unique_ptr<PlayerAudioOutput>> open(const std::string& name) {
        std::unique_ptr<PulsePlayerOutput> o(new PulsePlayerOutput());
        o->loop_ = pa_threaded_mainloop_new();
        if (!o->loop_) return Error("Couldn't start the PulseAudio client.", "PulseAudio");
        o->context_ = pa_context_new(pa_threaded_mainloop_get_api(o->loop_), "Zentrope");
        pa_context_set_state_callback(o->context_, &PulsePlayerOutput::signal, o->loop_);
        if (pa_context_connect(o->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return o->error("Couldn't connect to the sound server");
        if (pa_threaded_mainloop_start(o->loop_) < 0) return Error("Couldn't start the PulseAudio client.", "PulseAudio");
        MainloopLock lock(o->loop_);
        const double deadline = hostNow() + kConnectTimeoutSeconds;
        for (;;) {
            pa_context_state_t st = pa_context_get_state(o->context_);
            if (st == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(st) || hostNow() > deadline) return o->error("Couldn't connect to the sound server");
            pa_threaded_mainloop_wait(o->loop_);
        }
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_FLOAT32LE;
        sampleFormat.rate = Player::kSampleRate;
        sampleFormat.channels = 2;
        o->stream_ = pa_stream_new(o->context_, name.c_str(), &sampleFormat, nullptr);
        if (!o->stream_) return o->error("Couldn't open a sound stream");
        pa_stream_set_state_callback(o->stream_, [](pa_stream*, void* l) { signal(nullptr, l); }, o->loop_);
        pa_stream_set_write_callback(o->stream_, [](pa_stream*, size_t, void* l) { signal(nullptr, l); }, o->loop_);
        const uint32_t frameBytes = 2 * sizeof(float);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = 1920 * frameBytes;  // 40 ms queued in the server: pauses and seeks are heard at once
        attr.prebuf = uint32_t(-1);
        attr.minreq = 480 * frameBytes;
        attr.fragsize = uint32_t(-1);
        auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(o->stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return o->error("Couldn't open a sound stream");
        for (;;) {
            pa_stream_state_t st = pa_stream_get_state(o->stream_);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st) || hostNow() > deadline) return o->error("Couldn't open a sound stream");
            pa_threaded_mainloop_wait(o->loop_);
        }
        return std::unique_ptr<PlayerAudioOutput>(std::move(o));
    }

    ~PulsePlayerOutput() override {
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
    }

    Status write(const float* interleaved, int frames) override {
        MainloopLock lock(loop_);
        auto bytes = reinterpret_cast<const uint8_t*>(interleaved);
        size_t left = size_t(frames) * 2 * sizeof(float);
        const double deadline = hostNow() + kWriteTimeoutSeconds;
        while (left > 0) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return error("The sound stream ended");
            size_t room = pa_stream_writable_size(stream_);
            if (room == size_t(-1)) return error("The sound stream failed");
            if (room == 0) {
                // The server may ask for no more than it holds back before starting (its
                // pre-buffer): start it by hand, or the first samples wait for the next timing
                // update, about a second.
                if (!triggered_) {
                    triggered_ = true;
                    if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr)) pa_operation_unref(op);
                }
                if (hostNow() > deadline) return Error("The sound server stopped taking sound.", "PulseAudio");
                pa_threaded_mainloop_wait(loop_);
                continue;
            }
            size_t n = std::min(room, left) / (2 * sizeof(float)) * (2 * sizeof(float));
            if (n == 0) n = std::min(room, left);
            if (pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return error("Couldn't write sound");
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
        MainloopLock lock(loop_);
        const pa_timing_info* ti = pa_stream_get_timing_info(stream_);
        if (!ti || ti->write_index_corrupt || ti->read_index_corrupt) return 0;
        const double bytesPerSecond = double(Player::kSampleRate) * 2 * sizeof(float);
        double played = double(ti->read_index) / bytesPerSecond - double(ti->sink_usec) * 1e-6;
        if (ti->playing) played += double(pa_timeval_age(&ti->timestamp)) * 1e-6;
        double written = double(ti->write_index) / bytesPerSecond;
        return std::max(0.0, written - played);
    }

    void flush() override {
        MainloopLock lock(loop_);
        triggered_ = false;
        pa_operation* op = pa_stream_flush(stream_, [](pa_stream*, int, void* l) { signal(nullptr, l); }, loop_);
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(op);
    }

private:
    PulsePlayerOutput() = default;

    static void signal(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    Error error(const std::string& what) const {
        int code = context_ ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
        return Error(what + ": " + pa_strerror(code) + ".", "PulseAudio", code);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool triggered_ = false;  // playback was started since the stream opened or was flushed
    double lastUpdate_ = 0;   // host time of the last timing request
};

}  // namespace

Result<std::unique_ptr<PlayerAudioOutput>> makePulsePlayerOutput(const std::string& name) {
    return PulsePlayerOutput::open(name);
}

}  // namespace travo::platform
