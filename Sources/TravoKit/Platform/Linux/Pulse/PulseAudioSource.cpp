// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseAudioSource.h"

#include <atomic>
#include <functional>

#include <pulse/pulseaudio.h>

#include "Base/HostClock.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/Pulse/PulseConnection.h"

namespace travo::platform {

namespace {

// Records system sound and microphones, lists microphones and watches for changes, with a new
// server connection for each request. A query runs under the main-loop lock: it starts an
// operation, sleeps in await() and is woken by a callback that fills a struct on the caller's
// stack. Opening a stream settles only the source name and sample format, then hands the
// connection to the stream object; recording begins with start(). From then on buffers and stop
// notices arrive on the loop's thread, and tearing down the connection ends them.
struct ServerNames {
    std::string defaultSink, defaultSource;
};

// The caller must hold the main-loop lock. Both names stay empty when the server reports none or
// the query fails, so callers test for empty.
ServerNames serverNames(PulseConnection& c) {
    ServerNames names;
    struct Ctx {
        ServerNames* names;
        pa_threaded_mainloop* loop;
    } ctx{&names, c.loop()};
    // The callback writes through a pointer to this stack frame, which is valid because await()
    // returns only when the operation is no longer running.
    c.await(pa_context_get_server_info(
        c.context(),
        [](pa_context*, const pa_server_info* info, void* p) {
            auto* ctx = static_cast<Ctx*>(p);
            if (info) {
                ctx->names->defaultSink = info->default_sink_name ? info->default_sink_name : "";
                ctx->names->defaultSource = info->default_source_name ? info->default_source_name : "";
            }
            pa_threaded_mainloop_signal(ctx->loop, 0);
        },
        &ctx));
    return names;
}

// Needs the lock held, like serverNames(). Returns nothing when no source has this name.
std::optional<pa_sample_spec> sourceSpec(PulseConnection& c, const std::string& name) {
    struct Ctx {
        std::optional<pa_sample_spec> sampleSpec;
        pa_threaded_mainloop* loop;
    } ctx{std::nullopt, c.loop()};
    c.await(pa_context_get_source_info_by_name(
        c.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* p) {
            auto* ctx = static_cast<Ctx*>(p);
            // The server calls back once for the match and again with eol set and no info; only
            // the first carries a format.
            if (info && eol == 0) ctx->sampleSpec = info->sample_spec;
            pa_threaded_mainloop_signal(ctx->loop, 0);
        },
        &ctx));
    return ctx.sampleSpec;
}

// Owns its connection, so stopping one stream can't disturb another. State and read callbacks run
// on the loop's thread with the lock held, the same lock that start() and stop() take.
class PulseStream final : public AudioStream {
public:
    PulseStream(std::unique_ptr<PulseConnection> conn, std::string source, pa_sample_spec sampleSpec,
                AudioStreamCallbacks cb)
        : conn_(std::move(conn)), source_(std::move(source)), spec_(sampleSpec), callbacks_(std::move(cb)) {
        format_.sampleRate = sampleSpec.rate;
        format_.channels = sampleSpec.channels;
        format_.sampleType = SampleType::float32;
        format_.interleaved = true;
    }
    ~PulseStream() override { stop(); }

    // Blocks until the stream is ready or has failed. A failure in here is returned as a Status
    // and doesn't reach onStop, because running_ is still false.
    Status start() override {
        PulseConnection::Lock lock(conn_->loop());
        stream_ = pa_stream_new(conn_->context(), "Zentrope capture", &spec_, nullptr);
        if (!stream_) return conn_->error("Couldn't open " + source_);
        pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
        pa_stream_set_read_callback(stream_, &PulseStream::onRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // The requested chunk size, in bytes of this stream's format: at 48000 Hz stereo float,
        // 480 frames of 8 bytes make 3840.
        attr.fragsize = uint32_t(pa_usec_to_bytes(10000, &spec_));  // 10 ms
        // DONT_MOVE ties the stream to the chosen source: when that source goes away the stream
        // ends, and onState reports it, instead of carrying on with another device. The two timing
        // flags keep the latency that onRead asks for up to date between server reports.
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0)
            return conn_->error("Couldn't record from " + source_);
        for (;;) {
            pa_stream_state_t st = pa_stream_get_state(stream_);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st)) return conn_->error("Couldn't record from " + source_);
            // Releases the lock while asleep; onState signals at each state change, and the loop
            // then looks at the state again.
            pa_threaded_mainloop_wait(conn_->loop());
        }
        running_ = true;
        return {};
    }

    // Can be called repeatedly: the first call drops conn_ and later ones return at once. It must
    // not run inside a stream callback, since closing the connection waits for the loop thread to
    // finish.
    void stop() override {
        if (!conn_) return;
        {
            PulseConnection::Lock lock(conn_->loop());
            running_ = false;
            if (stream_) {
                // Callbacks are removed before disconnecting, so a deliberate stop isn't reported
                // through onStop.
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
        }
        // Outside the lock's scope on purpose: the destructor joins the loop thread, which needs
        // that lock to finish, and Lock must unlock a loop that still exists.
        conn_.reset();
    }

private:
    static void onState(pa_stream* s, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        pa_stream_state_t st = pa_stream_get_state(s);
        // Clearing running_ first means onStop is called at most once for a started stream.
        if (me->running_ && (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)) {
            me->running_ = false;
            if (me->callbacks_.onStop) me->callbacks_.onStop(me->conn_->error(me->source_ + " stopped"));
        }
        pa_threaded_mainloop_signal(me->conn_->loop(), 0);
    }

    // Drains every chunk that is queued, since one callback may stand for several.
    static void onRead(pa_stream* s, size_t, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes means the queue is empty, and nothing may be dropped then. A hole has a
            // null pointer but a size above zero, so it gets past this test.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            const double now = hostNow();
            pa_usec_t latency = 0;
            int negative = 0;
            // Latency comes in microseconds with its sign apart. With now at 100.000 s and 25000
            // reported, the chunk is stamped 99.975; a negative latency moves the stamp after now.
            // Without timing data yet, the delay counts as 0.
            double delay = pa_stream_get_latency(s, &latency, &negative) == 0 ? double(latency) * 1e-6 : 0;
            if (negative) delay = -delay;
            if (data && me->running_ && me->callbacks_.onBuffer) {
                AudioSampleBuffer b;
                // The latency covers everything recorded but not yet read, this chunk included:
                // its first frame was captured that long ago.
                b.time = now - delay;
                b.format = me->format_;
                // Points into the stream's own buffer, which is valid only until pa_stream_drop
                // below, so the receiver must finish with it or copy it before returning.
                b.planes = {static_cast<const uint8_t*>(data)};
                b.frameCount = int64_t(bytes / me->format_.bytesPerFrame());
                b.dataLength = bytes;
                me->callbacks_.onBuffer(b);
            }
            pa_stream_drop(s);  // a hole (data == null) is dropped too
        }
    }

    std::unique_ptr<PulseConnection> conn_;
    std::string source_;
    pa_sample_spec spec_;
    AudioStreamCallbacks callbacks_;
    AudioFormat format_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> running_{false};
};

// Calls changed_ on the loop's thread with the lock held, so the callback should be brief and must
// not destroy the watch.
class PulseDeviceWatch final : public DeviceWatch {
public:
    PulseDeviceWatch(std::unique_ptr<PulseConnection> conn, std::function<void()> changed)
        : conn_(std::move(conn)), changed_(std::move(changed)) {}
    // The connection is closed here by hand because changed_ is declared after conn_ and would
    // otherwise be destroyed while the loop could still call it.
    ~PulseDeviceWatch() override {
        {
            PulseConnection::Lock lock(conn_->loop());
            pa_context_set_subscribe_callback(conn_->context(), nullptr, nullptr);
        }
        conn_.reset();  // stops the main loop: no callback after this
    }
    // The event callback is installed before the subscription is requested, so no event falls
    // between the two.
    Status subscribe() {
        PulseConnection::Lock lock(conn_->loop());
        pa_context_set_subscribe_callback(
            conn_->context(),
            [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
                // Only sources coming and going change the list (not their volume or state).
                const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                // The type packs facility and kind together: a removed source (0x21) splits into
                // 0x01 and 0x20 and passes, while a changed one (0x11) is ignored. Monitor sources
                // pass too, so a new output can also trigger the callback.
                if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE &&
                    kind != PA_SUBSCRIPTION_EVENT_CHANGE)
                    static_cast<PulseDeviceWatch*>(self)->changed_();
            },
            this);
        struct Ctx {
            bool ok = false;
            pa_threaded_mainloop* loop;
        } ctx{false, conn_->loop()};
        conn_->await(pa_context_subscribe(
            conn_->context(), PA_SUBSCRIPTION_MASK_SOURCE,
            [](pa_context*, int success, void* p) {
                auto* ctx = static_cast<Ctx*>(p);
                ctx->ok = success != 0;
                pa_threaded_mainloop_signal(ctx->loop, 0);
            },
            &ctx));
        if (!ctx.ok) return conn_->error("Couldn't watch the sound server's microphones");
        return {};
    }

private:
    std::unique_ptr<PulseConnection> conn_;
    std::function<void()> changed_;
};

}  // namespace

// The stream asks for 48 kHz stereo float whatever the sink runs at; the server converts.
Result<std::unique_ptr<AudioStream>> PulseAudioSource::openSystemSound(AudioStreamCallbacks callbacks) {
    auto conn = PulseConnection::open();
    if (!conn) return conn.error();
    std::string source;
    {
        PulseConnection::Lock lock((*conn)->loop());
        ServerNames names = serverNames(**conn);
        if (names.defaultSink.empty()) return Error("The sound server has no output to record from.", "PulseAudio");
        // PulseAudio names a sink's monitor source after the sink, so sink "a" is recorded from
        // "a.monitor".
        source = names.defaultSink + ".monitor";
    }
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    return std::unique_ptr<AudioStream>(new PulseStream(std::move(*conn), source, sampleSpec, std::move(callbacks)));
}

// No ID, or the ID "default", means the server's default source at this moment; a later change of
// default isn't followed.
Result<std::unique_ptr<AudioStream>> PulseAudioSource::openMicrophone(const std::optional<std::string>& deviceID,
                                                                      AudioStreamCallbacks callbacks) {
    auto conn = PulseConnection::open();
    if (!conn) return conn.error();
    std::string source;
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    {
        PulseConnection::Lock lock((*conn)->loop());
        source = deviceID && *deviceID != "default" ? *deviceID : serverNames(**conn).defaultSource;
        if (source.empty()) return Error("There is no microphone to record from.", "PulseAudio");
        // Also serves as the check that the source exists, so a missing device fails here and not
        // in start(). Only rate and channels are taken over: a 16-bit 44100 Hz mono microphone is
        // still delivered as float.
        auto native = sourceSpec(**conn, source);
        if (!native) return Error("The microphone \"" + source + "\" isn't available.", "PulseAudio");
        // The device's own rate and channel count; the audio track converts.
        sampleSpec.rate = native->rate;
        sampleSpec.channels = native->channels;
    }
    return std::unique_ptr<AudioStream>(new PulseStream(std::move(*conn), source, sampleSpec, std::move(callbacks)));
}

Result<std::vector<AudioDevice>> PulseAudioSource::microphones() {
    auto conn = PulseConnection::open();
    if (!conn) return conn.error();
    struct Ctx {
        std::vector<AudioDevice> list;
        pa_threaded_mainloop* loop;
    } ctx{{}, (*conn)->loop()};
    PulseConnection::Lock lock((*conn)->loop());
    const std::string defaultSource = serverNames(**conn).defaultSource;
    (*conn)->await(pa_context_get_source_info_list(
        (*conn)->context(),
        [](pa_context*, const pa_source_info* info, int eol, void* p) {
            auto* ctx = static_cast<Ctx*>(p);
            // A source with a valid monitor_of_sink records an output, so it is left out of the
            // microphones.
            if (info && eol == 0 && info->monitor_of_sink == PA_INVALID_INDEX)
                ctx->list.push_back({info->name, info->description ? info->description : info->name});
            pa_threaded_mainloop_signal(ctx->loop, 0);
        },
        &ctx));
    // If the default source is a monitor or unknown, no entry is marked.
    for (auto& m : ctx.list) m.isDefault = m.id == defaultSource;
    return ctx.list;
}

// If subscribing fails, the watch is destroyed on return and its connection closes with it.
Result<std::unique_ptr<DeviceWatch>> PulseAudioSource::watchMicrophones(std::function<void()> changed) {
    auto conn = PulseConnection::open();
    if (!conn) return conn.error();
    auto watch = std::make_unique<PulseDeviceWatch>(std::move(*conn), std::move(changed));
    if (Status st = watch->subscribe(); !st) return st.error();
    return std::unique_ptr<DeviceWatch>(std::move(watch));
}

std::shared_ptr<AudioSource> makePulseAudioSource() { return std::make_shared<PulseAudioSource>(); }

}  // namespace travo::platform
