// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaylandSupport.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>

#include "Platform/Linux/Wayland/PipeWireScreenStream.h"
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

namespace fs = std::filesystem;

namespace travo::test {

namespace {

// Polls every 20 ms. The clock is checked between calls, so a slow done() can run past the
// deadline. The last call after the loop catches a condition that came true during the final
// sleep.
bool waitUntil(double seconds, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Unset and set-but-empty both come back as "", so a caller can't tell them apart.
std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// For example, 2 s and 5 ns give 2000000005. The widening to uint64_t comes before the
// multiplication, so the seconds can't overflow a narrower type.
uint64_t monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

}  // namespace

// --- TestPipeWire

std::unique_ptr<TestPipeWire> TestPipeWire::start() {
    // The order matters: the bus comes first because environment() hands out its address, then the
    // daemon, then the session manager that connects to it. Each step is waited for, and a failure
    // returns null after the partly built object is destroyed.
    std::unique_ptr<TestPipeWire> p(new TestPipeWire());
    p->bus_ = TestSessionBus::start();
    if (!p->bus_) return nullptr;
    // The directory serves as XDG_RUNTIME_DIR, which by convention is open to its owner alone;
    // replace drops any wider permissions it was created with.
    fs::permissions(p->dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
    auto env = p->environment();
    p->pipewire_ = ChildProcess::spawn({"pipewire"}, env, p->dir_.path() / "pipewire.log");
    // The socket's appearance is the sign that clients can connect, and wireplumber below is the
    // first of them.
    if (!waitUntil(10, [&] { return fs::exists(p->dir_.path() / "pipewire-0"); })) {
        ADD_FAILURE() << "pipewire did not start: " << readText(p->dir_.path() / "pipewire.log");
        return nullptr;
    }
    p->wireplumber_ = ChildProcess::spawn({"wireplumber"}, env, p->dir_.path() / "wireplumber.log");
    // Saved before the overwrite so that the destructor can put it back. The variable is set in
    // the test process itself because TestProducer connects from here without naming a remote, and
    // so finds this daemon by its environment.
    p->previousRuntime_ = envOr("PIPEWIRE_RUNTIME_DIR");
    setenv("PIPEWIRE_RUNTIME_DIR", p->dir_.path().c_str(), 1);
    // The session manager is ready once it has registered its client with the daemon.
    if (!waitUntil(10, [&] {
            // The pipeline's status is grep's: 0 once the client list mentions wireplumber. A
            // pw-cli that can't connect yet prints nothing to match, which counts as not ready.
            return runCommand("PIPEWIRE_RUNTIME_DIR='" + p->dir_.path().string() +
                              "' pw-cli ls Client 2>/dev/null | grep -qi wireplumber")
                       .status == 0;
        })) {
        ADD_FAILURE() << "wireplumber did not start: " << readText(p->dir_.path() / "wireplumber.log");
        return nullptr;
    }
    return p;
}

// Reads just dir_ and bus_, so start() can use it before either daemon runs. Without a bus the
// address is empty.
std::map<std::string, std::string> TestPipeWire::environment() const {
    return {{"XDG_RUNTIME_DIR", dir_.path().string()},
            {"PIPEWIRE_RUNTIME_DIR", dir_.path().string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_ ? bus_->address() : ""}};
}

// Leaves the session manager, the bus and the environment variable as they are. The destructor
// calls stop() on the same process again.
void TestPipeWire::killDaemon() { pipewire_.stop(0); }

// The session manager goes first, while the daemon it is connected to still runs.
TestPipeWire::~TestPipeWire() {
    wireplumber_.stop();
    pipewire_.stop();
    // An empty saved value is treated as a variable that was not set, in line with envOr().
    if (previousRuntime_.empty()) unsetenv("PIPEWIRE_RUNTIME_DIR");
    else setenv("PIPEWIRE_RUNTIME_DIR", previousRuntime_.c_str(), 1);
}

// --- TestProducer

struct ProducerEvents {
    // PipeWire calls plain function pointers with the user data given at registration; these
    // static functions turn it back into the producer.
    static void process(void* self) { static_cast<TestProducer*>(self)->process(); }
    // Once a format is agreed, answers with the buffers and metadata the stream wants. A null
    // param means the format was cleared, and other parameter ids need no answer.
    static void paramChanged(void* self, uint32_t id, const spa_pod* param) {
        auto* p = static_cast<TestProducer*>(self);
        if (id != SPA_PARAM_Format || !param) return;
        uint8_t storage[1024];
        // The pods are built inside this stack array and params points into it, so they have to be
        // handed over before the function returns.
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        // Room for a cursor picture of up to 64 x 64 RGBA pixels, 16384 bytes, after the two
        // headers. process() compares the size it really got before it writes a picture.
        const int cursorMeta = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 64 * 64 * 4);
        const spa_pod* params[3];
        // Asks for 4 buffers and accepts 2 to 8, each with one block of tightly packed 4-byte
        // pixels. At 1280 x 720 that is a stride of 5120 and a size of 3686400 bytes. MemFd memory
        // can be mapped, which process() needs to paint.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(p->width_ * p->height_ * 4), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(p->width_ * 4),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta,
                                                                           SPA_PARAM_Meta, SPA_PARAM_META_type,
                                                                           SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                                                           SPA_POD_Int(sizeof(spa_meta_header))));
        // Built last so that it can be left out by count: without cursor metadata the update below
        // passes 2 of the 3 entries.
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                                                           SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
                                                                           SPA_PARAM_META_size, SPA_POD_Int(cursorMeta)));
        pw_stream_update_params(p->stream_, params, p->cursorMetadata_ ? 3 : 2);
    }
    // Publishes the node id that start() waits for on another thread, and runs the frame timer
    // just while the stream is streaming.
    static void stateChanged(void* self, pw_stream_state, pw_stream_state state, const char*) {
        auto* p = static_cast<TestProducer*>(self);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            p->nodeID_ = pw_stream_get_node_id(p->stream_);
        auto* source = static_cast<spa_source*>(p->timer_);
        // end() clears timer_ before it destroys the stream, so a state change caused by the
        // destruction finds no timer to update.
        if (!source) return;
        // fps_ has to be at least 1. The split keeps tv_nsec below one second: 30 fps gives {0,
        // 33333333}, 1 fps gives {1, 0}.
        const long period = 1000000000L / p->fps_;
        timespec interval{period / 1000000000L, period % 1000000000L};
        // The first interval is the delay to the first tick and the second the repeat; false makes
        // them relative to now. Null values in the other branch disarm the timer.
        if (state == PW_STREAM_STATE_STREAMING)
            pw_loop_update_timer(pw_thread_loop_get_loop(p->loop_), source, &interval, &interval, false);
        else pw_loop_update_timer(pw_thread_loop_get_loop(p->loop_), source, nullptr, nullptr, false);
    }
    // The stream is connected as a driver, so nothing else starts its cycles: each tick triggers
    // one, which leads to process().
    static void tick(void* self, uint64_t) {
        auto* p = static_cast<TestProducer*>(self);
        if (p->stream_) pw_stream_trigger_process(p->stream_);
    }
};

// Draws a square RGBA cursor picture: a triangle for shape 0, a disc for other values. Green grows
// with x and blue with y, so a flipped, shifted or channel-swapped copy differs. In shape 0, pixel
// (2, 5) is {250, 22, 35, 255}; pixels outside the figure are all zero.
std::vector<uint8_t> TestProducer::picture(int shape) {
    std::vector<uint8_t> rgba(kPictureSize * kPictureSize * 4);
    for (int y = 0; y < kPictureSize; ++y)
        for (int x = 0; x < kPictureSize; ++x) {
            uint8_t* p = &rgba[(y * kPictureSize + x) * 4];
            // Shape 0 takes the diagonal and what lies below it. The disc is centred on (8, 8):
            // (14, 8) gives 36 and is inside, (15, 8) gives 49 and is outside.
            bool inside = shape == 0 ? x <= y : (x - 8) * (x - 8) + (y - 8) * (y - 8) < 40;
            uint8_t a = inside ? 255 : 0;
            p[0] = inside ? uint8_t(shape == 0 ? 250 : 10) : 0;
            p[1] = inside ? uint8_t(20 + x) : 0;
            p[2] = inside ? uint8_t(30 + y) : 0;
            p[3] = a;
        }
    return rgba;
}

// Needs a PipeWire daemon that this process's environment points to. The stream is built under the
// loop's lock, then the lock is released for the wait, because the callbacks that deliver the node
// id run on the loop's thread.
std::unique_ptr<TestProducer> TestProducer::start(int width, int height, int fps, Script script, bool cursorMetadata) {
    pw_init(nullptr, nullptr);
    std::unique_ptr<TestProducer> p(new TestProducer());
    p->cursorMetadata_ = cursorMetadata;
    p->width_ = width;
    p->height_ = height;
    p->fps_ = fps;
    p->script_ = std::move(script);
    p->loop_ = pw_thread_loop_new("test-producer", nullptr);
    p->context_ = pw_context_new(pw_thread_loop_get_loop(p->loop_), nullptr, 0);
    pw_thread_loop_start(p->loop_);
    // The loop's thread is already running, so from here on the PipeWire objects are shared with
    // it and may be touched only with the lock held.
    pw_thread_loop_lock(p->loop_);
    p->core_ = pw_context_connect(p->context_, nullptr, 0);
    if (!p->core_) {
        // Has to come before the return: the return destroys p, and the destructor joins the
        // loop's thread, which can't finish while this thread holds the lock.
        pw_thread_loop_unlock(p->loop_);
        ADD_FAILURE() << "the producer can't connect to PipeWire";
        return nullptr;
    }
    p->stream_ = pw_stream_new(p->core_, "zentrope-test-screen",
                               pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                 PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    // Static because the stream keeps a pointer to the table instead of copying it. Callbacks not
    // set here stay null and are skipped.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = ProducerEvents::stateChanged;
        e.param_changed = ProducerEvents::paramChanged;
        e.process = ProducerEvents::process;
        return e;
    }();
    // Raw zeroed bytes stand in for a spa_hook. The stream links to them, so they have to outlive
    // it: the destructor destroys the stream in its body, before the members go.
    p->listener_.reset(new uint8_t[sizeof(spa_hook)]());
    // The raw pointer stays valid when the unique_ptr is returned, because the object itself does
    // not move.
    pw_stream_add_listener(p->stream_, reinterpret_cast<spa_hook*>(p->listener_.get()), &events, p.get());
    // The timer is created disarmed; stateChanged() arms it when the stream begins to stream.
    p->timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(p->loop_), ProducerEvents::tick, p.get());

    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    // Size, rate and pixel format are single values, not ranges, so a consumer either takes
    // exactly this format or negotiation fails.
    const spa_rectangle size{uint32_t(width), uint32_t(height)};
    const spa_fraction rate{uint32_t(fps), 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&rate)));
    // DRIVER lets tick() start the cycles, and MAP_BUFFERS gives process() a mapped pointer.
    // Without the real-time flag, process() runs on the loop's thread, like the timer and the
    // state callback.
    int rc = pw_stream_connect(p->stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                               pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(p->loop_);
    if (rc < 0) {
        ADD_FAILURE() << "the producer stream can't connect";
        return nullptr;
    }
    // 0xffffffff means that no node id has arrived. Connecting is asynchronous, so a good return
    // code above does not yet give an id that a consumer could open.
    if (!waitUntil(10, [&] { return p->nodeID_.load() != 0xffffffffu; })) {
        ADD_FAILURE() << "the producer stream never got a node";
        return nullptr;
    }
    return p;
}

// Fills one buffer with the scripted frame and queues it. With no free buffer the tick is skipped
// and sent_ stays as it is, so the script sees consecutive indexes without gaps.
void TestProducer::process() {
    pw_buffer* b = pw_stream_dequeue_buffer(stream_);
    if (!b) return;
    spa_buffer* buf = b->buffer;
    // The count of frames queued so far is the index of this one: the first call asks for
    // script_(0).
    const int index = sent_.load();
    Frame frame = script_(index);
    spa_data& d = buf->datas[0];
    // An unmapped buffer is left unpainted, yet it is still queued and counted below.
    if (d.data) {
        auto* pixels = static_cast<uint32_t*>(d.data);
        const size_t n = size_t(width_) * height_;
        // The whole frame is one colour. On a little-endian machine the lowest byte of the value
        // is blue, so 0x00ff0000 is red.
        for (size_t i = 0; i < n; ++i) pixels[i] = frame.bgrx;
        // The chunk tells the consumer which part of the block is valid, so it is filled in again
        // for each buffer.
        d.chunk->offset = 0;
        d.chunk->stride = width_ * 4;
        d.chunk->size = uint32_t(n * 4);
        d.chunk->flags = 0;
    }
    if (auto* h = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
        // The timestamp is in nanoseconds of CLOCK_MONOTONIC, so a receiver can compare it with
        // its own reading of that clock.
        h->pts = int64_t(monotonicNanos());
        h->flags = 0;
        h->seq = uint64_t(index);
        h->dts_offset = 0;
    }
    // When paramChanged() left the cursor metadata out, there is nothing to find here and the
    // frame goes out without any cursor information.
    if (spa_meta* m = spa_buffer_find_meta(buf, SPA_META_Cursor); m && m->size >= sizeof(spa_meta_cursor)) {
        auto* c = static_cast<spa_meta_cursor*>(m->data);
        // An id of 0 tells the receiver that the metadata holds no cursor.
        c->id = frame.cursor.hasCursor ? 1 : 0;
        c->flags = 0;
        c->position = {frame.cursor.x, frame.cursor.y};
        c->hotspot = frame.cursor.hotSpotLost ? spa_point{0, 0} : spa_point{kHotSpotX, kHotSpotY};
        // Offset 0 means that no picture comes with this frame, just a position; the block below
        // changes it when there is one to send.
        c->bitmap_offset = 0;
        const size_t pictureBytes = size_t(kPictureSize) * kPictureSize * 4;
        // A picture is sent when the shape changes: with shapes 0, 0, 1 the second frame brings
        // none and the third does. lastShape_ is updated inside the block, so a picture that did
        // not fit is not recorded as sent.
        if (frame.cursor.shape != lastShape_ &&
            m->size >= sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + pictureBytes) {
            lastShape_ = frame.cursor.shape;
            c->bitmap_offset = sizeof(spa_meta_cursor);
            // The layout is cursor header, bitmap header, pixels. Each offset counts from its own
            // structure: bitmap_offset from c, and bm->offset from bm.
            auto* bm = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
            bm->format = SPA_VIDEO_FORMAT_RGBA;
            bm->size = {uint32_t(kPictureSize), uint32_t(kPictureSize)};
            bm->stride = kPictureSize * 4;
            bm->offset = sizeof(spa_meta_bitmap);
            if (frame.cursor.shape == kHiddenShape) {
                // What GNOME's compositor sends for a hidden pointer: one clear pixel, hot spot 0.
                c->hotspot = {0, 0};
                bm->size = {1, 1};
                bm->stride = 4;
                std::memset(SPA_PTROFF(bm, bm->offset, uint8_t), 0, 4);
            } else {
                // The copy fits because the condition above required room for both headers and a
                // full picture.
                std::vector<uint8_t> rgba = picture(frame.cursor.shape);
                std::memcpy(SPA_PTROFF(bm, bm->offset, uint8_t), rgba.data(), rgba.size());
            }
        }
    }
    pw_stream_queue_buffer(stream_, b);
    // Counted after the buffer is queued, so a reader of sent_ does not count a frame still being
    // filled.
    ++sent_;
}

// Stops the stream but keeps the loop and the connection. Clearing the pointers lets it be called
// again, as the destructor does after a test has already ended the stream.
void TestProducer::end() {
    if (!loop_) return;
    pw_thread_loop_lock(loop_);
    // The timer goes before the stream, so that no tick can trigger a stream that is gone.
    if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), static_cast<spa_source*>(timer_));
    timer_ = nullptr;
    if (stream_) pw_stream_destroy(stream_);
    stream_ = nullptr;
    pw_thread_loop_unlock(loop_);
}

// Takes things down in dependency order: timer and stream, connection, loop thread, context, loop.
// It copes with a start() that stopped halfway, since each pointer is checked before use.
TestProducer::~TestProducer() {
    end();
    if (!loop_) return;
    pw_thread_loop_lock(loop_);
    if (core_) pw_core_disconnect(core_);
    core_ = nullptr;
    pw_thread_loop_unlock(loop_);
    // Called without the lock, because it waits for the loop's thread, which needs the lock to
    // leave its loop. With the thread gone, the context can be destroyed without locking.
    pw_thread_loop_stop(loop_);
    if (context_) pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

}  // namespace travo::test

// --- GNOME headless

#include <gio/gio.h>
#include <linux/input-event-codes.h>

namespace travo::test {

// Starts PipeWire with its session bus, for the shell a system bus too, then the compositor with
// one virtual monitor of width x height pixels. A scale other than 1 is applied last, over the
// running compositor's own D-Bus interface.
std::unique_ptr<TestGnome> TestGnome::start(int width, int height, double scale, Desktop desktop) {
    std::unique_ptr<TestGnome> g(new TestGnome());
    g->desktop_ = desktop;
    g->pipewire_ = TestPipeWire::start();
    if (!g->pipewire_) return nullptr;
    auto env = g->pipewire_->environment();
    // Emptied so that the compositor does not pick up the display of the session the tests run in.
    env["WAYLAND_DISPLAY"] = "";
    env["DISPLAY"] = "";
    const fs::path dir = g->pipewire_->runtimeDir();
    if (desktop == Desktop::shell) {
        // The shell asks the system bus for accounts, power, networks and the like, and carries on
        // without them; it only needs a bus to be there. Nothing on this one is privileged.
        const fs::path socket = dir / "system-bus";
        writeText(dir / "system-bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>system</type><listen>unix:path=" +
                      socket.string() +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                      "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        g->systemBusDaemon_ = ChildProcess::spawn({"dbus-daemon", "--config-file=" + (dir / "system-bus.conf").string(),
                                                   "--nofork", "--nopidfile"},
                                                  {}, dir / "system-bus.log");
        // The shell is started with this address, so the socket has to exist first.
        if (!waitUntil(10, [&] { return fs::exists(socket); })) {
            ADD_FAILURE() << "the system bus did not start: " << readText(dir / "system-bus.log");
            return nullptr;
        }
        g->systemBus_ = "unix:path=" + socket.string();
        env["DBUS_SYSTEM_BUS_ADDRESS"] = g->systemBus_;
        env["XDG_SESSION_TYPE"] = "wayland";
        env["XDG_CURRENT_DESKTOP"] = "GNOME";
        env["GSETTINGS_BACKEND"] = "memory";
    }
    if (scale != 1) {
        // Scaling in the logical layout is an experimental feature of this compositor, read from
        // its settings at start.
        writeText(dir / "mutter-config" / "glib-2.0" / "settings" / "keyfile",
                  "[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n");
        // Replaces the memory back end chosen above for the shell, which would not read the file.
        // The keyfile back end looks under XDG_CONFIG_HOME for the path just written.
        env["GSETTINGS_BACKEND"] = "keyfile";
        env["XDG_CONFIG_HOME"] = (dir / "mutter-config").string();
    }
    // The display name is repeated in clientEnvironment() and in the readiness check below; the
    // three have to stay the same.
    g->mutter_ = ChildProcess::spawn({desktop == Desktop::shell ? "gnome-shell" : "mutter", "--headless", "--wayland",
                                      "--no-x11", "--wayland-display", "zentrope-test", "--virtual-monitor",
                                      std::to_string(width) + "x" + std::to_string(height)},
                                     env, dir / "mutter.log");
    // The shell loads its whole interface before it serves the screen cast.
    if (!waitUntil(desktop == Desktop::shell ? 90 : 20, [&] {
            // The Wayland socket alone is not enough, because MutterScreenCast needs the D-Bus
            // interface as well. The cheap file test comes first, so no command is run before the
            // socket exists.
            return fs::exists(dir / "zentrope-test") &&
                   runCommand("DBUS_SESSION_BUS_ADDRESS='" + env["DBUS_SESSION_BUS_ADDRESS"] +
                              "' gdbus introspect --session --dest org.gnome.Mutter.ScreenCast --object-path "
                              "/org/gnome/Mutter/ScreenCast 2>/dev/null | grep -q CreateSession")
                           .status == 0;
        })) {
        ADD_FAILURE() << "mutter did not start: " << readText(dir / "mutter.log");
        return nullptr;
    }
    if (scale != 1) {
        char scaleText[32];
        // Written with one decimal, so 2 becomes "2.0". Scales with more decimals are rounded: the
        // text can't carry 1.25.
        std::snprintf(scaleText, sizeof scaleText, "%.1f", scale);
        const std::string mode = std::to_string(width) + "x" + std::to_string(height) + "@60.000";
        const std::string call =
            "gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path "
            "/org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.";
        // The compositor accepts a configuration only with the serial of its current state, so
        // that is read first, cut from a reply that begins "(uint32 N,". The address is exported
        // so that both gdbus calls see it.
        CommandResult applied = runCommand("export DBUS_SESSION_BUS_ADDRESS='" + env["DBUS_SESSION_BUS_ADDRESS"] +
                                           "'; serial=$(" + call +
                                           "GetCurrentState | sed -n 's/^(uint32 \\([0-9]*\\),.*/\\1/p'); " + call +
                                           "ApplyMonitorsConfig \"$serial\" 1 \"[(0, 0, " + std::string(scaleText) +
                                           ", 0, true, [('Meta-0', '" + mode + "', @a{sv} {})])]\" '@a{sv} {}' 2>&1");
        if (applied.status != 0) {
            ADD_FAILURE() << "the monitor's scale wasn't set: " << applied.out;
            return nullptr;
        }
    }
    return g;
}

// What a program needs to appear on this desktop. The empty DISPLAY and the fixed GDK back end
// keep toolkits from falling back to an X11 display.
std::map<std::string, std::string> TestGnome::clientEnvironment() const {
    auto env = pipewire_->environment();
    // Set only for the full shell; with plain mutter there is no private system bus to name.
    if (!systemBus_.empty()) env["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_;
    env["WAYLAND_DISPLAY"] = "zentrope-test";
    env["GDK_BACKEND"] = "wayland";
    env["DISPLAY"] = "";
    return env;
}

// Values in extraEnv win over the desktop's own. Each launch is given the same client.log.
ChildProcess TestGnome::launch(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& extraEnv) const {
    auto env = clientEnvironment();
    for (const auto& [k, v] : extraEnv) env[k] = v;
    return ChildProcess::spawn(argv, env, runtimeDir() / "client.log");
}

// Brings up the permission store, GNOME's back end and then the portal itself, each waited for by
// its bus name before the next starts. The portal comes last because it relies on the other two.
bool TestGnome::startPortal() {
    const fs::path dir = runtimeDir();
    auto env = clientEnvironment();
    // The portal picks its back end by the desktop's name; the permission store (where the
    // restore tokens live) and dconf keep their files here, not in the user's home.
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    env["XDG_SESSION_TYPE"] = "wayland";
    env["XDG_DATA_HOME"] = (dir / "data").string();
    env["XDG_CONFIG_HOME"] = (dir / "config").string();
    env["XDG_CACHE_HOME"] = (dir / "cache").string();
    env["GSETTINGS_BACKEND"] = "memory";
    // No accessibility bus: its launcher is started on demand and can keep a starting portal
    // waiting on a busy machine.
    env["GTK_A11Y"] = "none";
    env["NO_AT_BRIDGE"] = "1";
    const std::string bus = env["DBUS_SESSION_BUS_ADDRESS"];
    // Asks the bus daemon itself, which answers without starting the service. A direct call to the
    // name could launch an activated copy outside the control of this object.
    auto owned = [&](const char* name) {
        return runCommand("DBUS_SESSION_BUS_ADDRESS='" + bus +
                          "' gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                          "--method org.freedesktop.DBus.NameHasOwner " +
                          name + " 2>/dev/null | grep -q true")
                   .status == 0;
    };
    struct Part {
        // A reference, so that the process started in the loop below lands in the member the
        // destructor stops.
        ChildProcess& process;
        const char* program;
        const char* busName;
        const char* log;
    };
    Part parts[] = {
        {permissionStore_, "/usr/libexec/xdg-permission-store", "org.freedesktop.impl.portal.PermissionStore",
         "permission-store.log"},
        {portalGnome_, "/usr/libexec/xdg-desktop-portal-gnome", "org.freedesktop.impl.portal.desktop.gnome",
         "portal-gnome.log"},
        {portal_, "/usr/libexec/xdg-desktop-portal", "org.freedesktop.portal.Desktop", "portal.log"},
    };
    // The desktop's portal asks the shell for its screenshot, screen-cast and introspection
    // services while it starts, before it takes its name: the shell has to answer first.
    if (desktop_ == Desktop::shell && !waitUntil(60, [&] {
            // The five-second limit keeps one unanswered call from using up the wait: control
            // returns to waitUntil(), which can ask again.
            return runCommand("DBUS_SESSION_BUS_ADDRESS='" + bus +
                              "' gdbus call --session --timeout 5 --dest org.gnome.Shell --object-path /org/gnome/Shell "
                              "--method org.freedesktop.DBus.Properties.Get org.gnome.Shell ShellVersion >/dev/null 2>&1")
                       .status == 0;
        })) {
        // start() sends the compositor's output to mutter.log for the shell too.
        ADD_FAILURE() << "the shell does not answer on the bus: " << readText(dir / "mutter.log");
        return false;
    }
    // What each part says while it starts is kept, so that a part that never comes up tells why.
    env["G_MESSAGES_DEBUG"] = "all";
    for (Part& part : parts) {
        // On a busy machine a part now and then never takes its name (the desktop's portal, with
        // the whole shell still settling); a fresh start has always come up.
        bool up = false;
        std::string why;
        for (int attempt = 0; attempt < 3 && !up; ++attempt) {
            // Ends what an earlier attempt left running, so that two copies don't compete for the
            // same bus name.
            part.process.stop();
            part.process = ChildProcess::spawn({part.program}, env, dir / part.log);
            // The wait also ends when the process exits, so a crash does not cost the full 30
            // seconds. The second owned() then separates the two outcomes: an exited process
            // without its name is not up.
            up = waitUntil(30, [&] { return owned(part.busName) || !part.process.running(); }) && owned(part.busName);
            if (up) break;
            // The log is read now because the next attempt is given the same file.
            why += "\n--- attempt " + std::to_string(attempt + 1) + ": " +
                   (part.process.running() ? "still running, without its name" : "it exited") + "\n" +
                   readText(dir / part.log);
            // A part that hangs leaves little in its log, so its thread stacks are added. The
            // timeout bounds gdb, and head keeps the report to 60 lines.
            if (part.process.running())
                why += runCommand("timeout 20 gdb -q -batch -p " + std::to_string(part.process.pid()) +
                                  " -ex 'thread apply all bt' 2>&1 | grep '^#' | head -60")
                           .out;
        }
        if (!up) {
            ADD_FAILURE() << part.program << " did not start:" << why << "\n--- names on the bus:\n"
                          << runCommand("DBUS_SESSION_BUS_ADDRESS='" + bus +
                                        "' gdbus call --session --dest org.freedesktop.DBus --object-path "
                                        "/org/freedesktop/DBus --method org.freedesktop.DBus.ListNames 2>&1")
                                 .out;
            return false;
        }
    }
    return true;
}

// The reverse of the start order: the portal parts go while the compositor and both buses still
// answer. PipeWire and the session bus belong to pipewire_, which is destroyed after this body.
TestGnome::~TestGnome() {
    portal_.stop();
    portalGnome_.stop();
    permissionStore_.stop();
    mutter_.stop();
    systemBusDaemon_.stop();
}

// --- ScreenWatcher

std::array<int, 3> ScreenWatcher::Picture::rgb(int x, int y) const {
    // A position outside the picture, or an empty picture, gives -1 in each channel, a value that
    // no real pixel has.
    if (x < 0 || y < 0 || x >= width || y >= height || bgra.empty()) return {-1, -1, -1};
    // The pixels are stored as blue, green, red, alpha; the return below swaps them into red,
    // green, blue.
    const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
    return {p[2], p[1], p[0]};
}

// Watches a PipeWire node through the application's own screen stream and keeps the newest frame.
// Width and height are the node's size in pixels, so a scaled monitor is given at its full pixel
// size.
std::unique_ptr<ScreenWatcher> ScreenWatcher::start(uint32_t nodeID, int width, int height) {
    std::unique_ptr<ScreenWatcher> w(new ScreenWatcher());
    CaptureFilter filter;
    filter.display.id = 1;
    filter.display.frame = Rect(0, 0, width, height);
    StreamConfiguration config;
    config.width = width;
    config.height = height;
    config.fps = 30;
    config.pixelFormat = StreamPixelFormat::bgra;
    ScreenStreamCallbacks callbacks;
    // The callback keeps this raw pointer, so the stream has to be stopped before the watcher's
    // members go; the destructor does that.
    ScreenWatcher* self = w.get();
    callbacks.onFrame = [self](ScreenFrame&& f) {
        const SourceFrame& image = f.image;
        Picture p;
        p.width = image.width;
        p.height = image.height;
        p.bgra.resize(size_t(p.width) * p.height * 4);
        // Copied row by row because a source row can be padded: 100 pixels take 400 bytes while
        // the stride may be 448. The copy has no padding, which rgb() relies on.
        for (int y = 0; y < p.height; ++y)
            std::memcpy(&p.bgra[size_t(y) * p.width * 4], image.planes[0] + size_t(y) * image.strides[0],
                        size_t(p.width) * 4);
        // Taken after the pixels are copied, so readers wait for a move and not for the whole
        // copy. Picture and count change together under it.
        std::lock_guard<std::mutex> lock(self->lock_);
        self->latest_ = std::move(p);
        ++self->count_;
    };
    auto stream = platform::openPipeWireScreenStream(platform::PipeWireRemote{-1, nodeID}, filter, config,
                                                     std::move(callbacks), nullptr);
    if (!stream) {
        ADD_FAILURE() << "watcher: " << stream.error().message;
        return nullptr;
    }
    // Stored before start() is called, so the destructor also stops a stream whose start failed.
    w->stream_ = std::move(*stream);
    if (Status s = w->stream_->start(); !s) {
        ADD_FAILURE() << "watcher: " << s.error().message;
        return nullptr;
    }
    return w;
}

// stream_ is null when opening failed in start().
ScreenWatcher::~ScreenWatcher() {
    if (stream_) stream_->stop();
}

// Returns a copy of the whole picture, which later frames don't change. Polling count() first
// avoids copying the same picture again.
ScreenWatcher::Picture ScreenWatcher::latest() const {
    std::lock_guard<std::mutex> lock(lock_);
    return latest_;
}

// Locks separately from latest(), so a frame can arrive between the two calls; the picture is then
// newer than the count, not older.
int ScreenWatcher::count() const {
    std::lock_guard<std::mutex> lock(lock_);
    return count_;
}

namespace {

// Calls a method and waits up to 10 seconds. A failure is recorded in the running test and returns
// null; otherwise the caller owns the reply and must unref it. A method without results still
// returns an empty tuple, so non-null means success. A floating args is consumed by the call.
GVariant* callMutter(GDBusConnection* c, const char* dest, const std::string& path, const char* interface,
                     const char* method, GVariant* args, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(c, dest, path.c_str(), interface, method, args,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) {
        ADD_FAILURE() << method << ": " << (error ? error->message : "?");
        if (error) g_error_free(error);
    }
    return reply;
}

}  // namespace

// Creates a remote-desktop session and a screen-cast session tied to it, records the monitor, then
// starts the pair and waits for the PipeWire node. The input methods need both remoteSession_ and
// stream_ from here.
std::unique_ptr<MutterScreenCast> MutterScreenCast::start() {
    std::unique_ptr<MutterScreenCast> m(new MutterScreenCast());
    GError* error = nullptr;
    // A connection of its own: the compositor ends the sessions when it closes.
    auto* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The address comes from this process's environment, so it has to name the bus the compositor
    // is on. The message-bus flag makes GLib register with the bus, without which method calls
    // would not be routed.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!c) {
        ADD_FAILURE() << "session bus: " << (error ? error->message : "?");
        return nullptr;
    }
    m->connection_ = c;
    const char* rdName = "org.gnome.Mutter.RemoteDesktop";
    const char* scName = "org.gnome.Mutter.ScreenCast";
    GVariant* r = callMutter(c, rdName, "/org/gnome/Mutter/RemoteDesktop", rdName, "CreateSession", nullptr, "(o)");
    if (!r) return nullptr;
    const gchar* path = nullptr;
    // "&o" borrows the string from the reply, so it is copied into the member before the reply is
    // released.
    g_variant_get(r, "(&o)", &path);
    m->remoteSession_ = path;
    g_variant_unref(r);
    r = callMutter(c, rdName, m->remoteSession_, "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"), "(v)");
    if (!r) return nullptr;
    GVariant* idv = nullptr;
    // Properties.Get wraps the value in a variant. Unlike the borrowed path above, idv is a
    // reference of its own and needs its own unref.
    g_variant_get(r, "(v)", &idv);
    std::string sessionID = g_variant_get_string(idv, nullptr);
    g_variant_unref(idv);
    g_variant_unref(r);

    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    // Ties the cast to the remote-desktop session. Pointer positions can then be given relative to
    // the cast's stream, and starting the remote session starts the cast too.
    g_variant_builder_add(&props, "{sv}", "remote-desktop-session-id", g_variant_new_string(sessionID.c_str()));
    r = callMutter(c, scName, "/org/gnome/Mutter/ScreenCast", scName, "CreateSession", g_variant_new("(a{sv})", &props),
                   "(o)");
    if (!r) return nullptr;
    g_variant_get(r, "(&o)", &path);
    m->castSession_ = path;
    g_variant_unref(r);

    GVariantBuilder record;
    g_variant_builder_init(&record, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&record, "{sv}", "cursor-mode", g_variant_new_uint32(2));  // metadata
    r = callMutter(c, scName, m->castSession_, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                   g_variant_new("(sa{sv})", "", &record), "(o)");
    if (!r) return nullptr;
    g_variant_get(r, "(&o)", &path);
    m->stream_ = path;
    g_variant_unref(r);

    // GDBus delivers a signal to the context that was the thread's default at the time of
    // subscribing. A private one lets the loop below collect it without running handlers that
    // belong to the default context.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    uint32_t node = 0;
    // Subscribed before Start, because the signal can arrive while that call is still waiting for
    // its reply. The object path limits it to this stream.
    guint sub = g_dbus_connection_signal_subscribe(
        c, nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", m->stream_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p, gpointer data) {
            g_variant_get(p, "(u)", static_cast<uint32_t*>(data));
        },
        &node, nullptr);
    r = callMutter(c, rdName, m->remoteSession_, "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr, nullptr);
    if (r) g_variant_unref(r);
    // Up to 200 x 25 ms = 5 seconds. The handler runs inside the iteration on this same thread, so
    // node needs no lock.
    for (int i = 0; i < 200 && node == 0; ++i) {
        while (g_main_context_iteration(context, FALSE)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The handler writes to a local variable, so the subscription has to end before this function
    // returns.
    g_dbus_connection_signal_unsubscribe(c, sub);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (node == 0) {
        ADD_FAILURE() << "mutter never announced its PipeWire stream";
        return nullptr;
    }
    m->nodeID_ = node;
    return m;
}

// x and y are positions on the recorded stream, in its pixels. True means the compositor answered
// the call, not that a frame already shows the pointer there.
bool MutterScreenCast::movePointer(double x, double y) {
    GVariant* r = callMutter(static_cast<GDBusConnection*>(connection_), "org.gnome.Mutter.RemoteDesktop",
                             remoteSession_, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerMotionAbsolute",
                             g_variant_new("(sdd)", stream_.c_str(), x, y), nullptr);
    if (r) g_variant_unref(r);
    return r != nullptr;
}

bool MutterScreenCast::pressButton(bool down) {
    GVariant* r = callMutter(static_cast<GDBusConnection*>(connection_), "org.gnome.Mutter.RemoteDesktop",
                             remoteSession_, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerButton",
                             g_variant_new("(ib)", BTN_LEFT, gboolean(down)), nullptr);
    if (r) g_variant_unref(r);
    return r != nullptr;
}

// The pauses let the window under the pointer notice it before the press, and let the press
// register before the release. A failed step ends the click at once.
bool MutterScreenCast::click(double x, double y) {
    if (!movePointer(x, y)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (!pressButton(true)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    return pressButton(false);
}

bool MutterScreenCast::drag(double fromX, double fromY, double toX, double toY) {
    if (!movePointer(fromX, fromY)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (!pressButton(true)) return false;
    constexpr int kSteps = 20;
    // Moves in small steps so that the target sees a drag rather than a jump. It starts at 1
    // because the pointer is already at the start: from 100 to 300 the steps go 110, 120 and so
    // on, and step 20 lands exactly on 300.
    for (int i = 1; i <= kSteps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!movePointer(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps)) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return pressButton(false);
}

// Takes an evdev key code, the KEY_ numbers of linux/input-event-codes.h, not a character: the
// keyboard layout decides what it types.
bool MutterScreenCast::pressKey(int code, bool down) {
    GVariant* r = callMutter(static_cast<GDBusConnection*>(connection_), "org.gnome.Mutter.RemoteDesktop",
                             remoteSession_, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode",
                             g_variant_new("(ub)", uint32_t(code), gboolean(down)), nullptr);
    if (r) g_variant_unref(r);
    return r != nullptr;
}

// Presses the keys in order and releases them in reverse, so a modifier listed first is held
// around the keys after it. An empty list does nothing and returns true.
bool MutterScreenCast::chord(const std::vector<int>& codes) {
    for (int code : codes) {
        if (!pressKey(code, true)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        if (!pressKey(*it, false)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    return true;
}

MutterScreenCast::~MutterScreenCast() {
    auto* c = static_cast<GDBusConnection*>(connection_);
    // start() can fail before a connection exists; there is then no session to stop either.
    if (!c) return;
    if (!remoteSession_.empty()) {
        // Called directly and not through callMutter(), so a compositor that is already gone does
        // not fail the test during cleanup. The error is dropped and the wait is at most 5
        // seconds.
        GVariant* r = g_dbus_connection_call_sync(c, "org.gnome.Mutter.RemoteDesktop", remoteSession_.c_str(),
                                                  "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) g_variant_unref(r);
    }
    // Closed explicitly, because dropping the reference alone would not close the connection if
    // something else still held one.
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
}

}  // namespace travo::test
