// SPDX-License-Identifier: GPL-3.0-or-later
#include "PipeWireScreenStream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "Image/PlanePool.h"
#include "Image/Yuv420Conversion.h"

namespace travo::platform {

namespace {

// Room for cursor pictures up to 512 x 512 pixels of 4 bytes after the two headers. The producer
// fixes its own size (GNOME asks for 384 x 384) and a range that misses it loses the metadata.
constexpr int kCursorMetaSmallest = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 64 * 64 * 4);
// A range's upper end is all this sets. A 512 x 512 picture takes 1048576 bytes and GNOME's 384 x
// 384 takes 589824, so both fit; onParam offers the 64 x 64 size as the preferred value.
constexpr int kCursorMetaLargest = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 512 * 512 * 4);
constexpr double kStartTimeoutSeconds = 10;
// How often an unchanged screen is looked at for a frame the consumer needs.
constexpr double kStillCheckSeconds = 0.1;

// Shared by the three ways a producer's end shows up: its node leaving the registry, the stream
// becoming unconnected, and the format being withdrawn. All three then report the same text.
Error kNoLongerShared() {
    return Error("The screen stream ended: the screen or window is no longer shared.", "PipeWire");
}

// Has to run before any other PipeWire call, so both start and the size probe call it first. The
// once flag makes repeated and concurrent calls harmless.
void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// One cursor picture into premultiplied ARGB words. Compositors send premultiplied pixels
// (GNOME's are premultiplied RGBA); the byte order comes with the picture.
std::optional<StreamCursor::Picture> readPicture(const spa_meta_cursor* cursor, size_t metaSize) {
    // Nothing means "keep the picture you have", while a Picture without pixels means "show no
    // cursor"; the returns below keep the two apart. An offset of zero fails the first test, and
    // the second makes sure the whole bitmap header lies inside the metadata before it is read.
    if (cursor->bitmap_offset < sizeof(spa_meta_cursor) || cursor->bitmap_offset + sizeof(spa_meta_bitmap) > metaSize)
        return std::nullopt;  // no new picture
    const auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, const spa_meta_bitmap);
    StreamCursor::Picture picture;
    picture.hotSpotPixels = {double(cursor->hotspot.x), double(cursor->hotspot.y)};
    if (bitmap->format == 0) return std::nullopt;
    if (bitmap->offset < sizeof(spa_meta_bitmap)) return picture;  // an invisible cursor: no pixels
    const int w = int(bitmap->size.width), h = int(bitmap->size.height), stride = bitmap->stride;
    // The stride test also rejects negative strides, which would turn into huge numbers in the
    // size_t casts below. The 1024 limit bounds each side alone; whether the pixels fit is decided
    // by the end check.
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || stride < w * 4) return std::nullopt;
    // The last row counts only its own pixels, since a producer need not pad it. With w = 24, h =
    // 24 and stride = 128 the pixels take 128 * 23 + 96 = 3040 bytes, not 3072.
    const size_t end = cursor->bitmap_offset + bitmap->offset + size_t(stride) * (h - 1) + size_t(w) * 4;
    if (end > metaSize) return std::nullopt;
    // Positions of the four channels within each pixel's bytes. For RGBA the bytes 10 20 30 ff
    // (hex) become the word 0xff102030, whatever the machine's byte order.
    int r, g, b, a;
    switch (bitmap->format) {
    case SPA_VIDEO_FORMAT_RGBA: r = 0, g = 1, b = 2, a = 3; break;
    case SPA_VIDEO_FORMAT_BGRA: b = 0, g = 1, r = 2, a = 3; break;
    case SPA_VIDEO_FORMAT_ARGB: a = 0, r = 1, g = 2, b = 3; break;
    case SPA_VIDEO_FORMAT_ABGR: a = 0, b = 1, g = 2, r = 3; break;
    default: return std::nullopt;
    }
    picture.widthPixels = w;
    picture.heightPixels = h;
    // The result is packed without row padding, so pixel (x, y) is at y * w + x even when the
    // source stride is wider.
    picture.argb.resize(size_t(w) * h);
    const auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, const uint8_t);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = pixels + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + x * 4;
            picture.argb[size_t(y) * w + x] = uint32_t(p[a]) << 24 | uint32_t(p[r]) << 16 | uint32_t(p[g]) << 8 |
                                              uint32_t(p[b]);
        }
    }
    return picture;
}

// A capture stream that runs on its own PipeWire loop thread. start and stop belong to the
// caller's thread and hold the loop lock while they touch PipeWire objects; the on... handlers run
// on the loop thread with that lock held. Pictures go from onProcess through deliver to the
// consumer's onFrame, and failures go through end, either to the waiting start or to onStop.
class PipeWireScreenStream final : public ScreenStream {
public:
    PipeWireScreenStream(PipeWireRemote remote, CaptureFilter filter, StreamConfiguration config,
                         ScreenStreamCallbacks callbacks, std::shared_ptr<StreamCursor> cursor)
        : remote_(remote),
          filter_(std::move(filter)),
          config_(std::move(config)),
          callbacks_(std::move(callbacks)),
          cursor_(std::move(cursor)) {}

    // stop returns at once when nothing runs, so an earlier stop does no harm. Since stop joins
    // the loop thread, the stream must not be destroyed from one of its own callbacks.
    ~PipeWireScreenStream() override { stop(); }

    // Blocks until the producer streams, refuses, or the timeout passes. Each failure after the
    // loop exists goes through stop, so nothing half built stays behind. A second call while the
    // loop exists does nothing.
    Status start() override {
        if (loop_) return Status::success();
        initPipeWire();
        // Only displays are converted; a window stays BGRA even when YUV was asked for, because
        // YUV has no room for its alpha.
        convertsToYuv_ = filter_.kind == CaptureFilter::Kind::display &&
                         config_.pixelFormat == StreamPixelFormat::yuv420VideoRange;
        // At least two buffers, because kept_ holds on to the last picture's buffer until the next
        // one has been filled. With a single buffer tryAcquire would find none free after the
        // first picture.
        planes_ = PlanePool::make(convertsToYuv_ ? BufferFormat::yuv420 : BufferFormat::bgra, config_.width,
                                  config_.height, std::max(2, config_.queueDepth));
        // Done before the loop thread exists, so the first cursor metadata already finds the
        // display's origin and scale in place.
        if (cursor_) cursor_->setPlacement(filter_.display.frame.origin, filter_.pointPixelScale);

        loop_ = pw_thread_loop_new("travo-pipewire", nullptr);
        if (!loop_) return Error("Couldn't start a PipeWire loop.", "PipeWire");
        // No lock is needed up to here: the loop thread isn't running yet, so nothing else can
        // touch the loop or the context.
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (!context_) return fail("Couldn't make a PipeWire context.");
        if (pw_thread_loop_start(loop_) < 0) return fail("Couldn't start a PipeWire loop.");

        // The loop thread is running now. Holding its lock until the stream is connected keeps
        // callbacks from seeing the members below half set.
        pw_thread_loop_lock(loop_);
        if (remote_.fd >= 0) {
            // PipeWire takes over the descriptor it is given and closes it, so it gets a duplicate
            // and remote_.fd stays usable for another stream. The lower limit of 3 keeps the
            // duplicate off the standard input and output numbers.
            int fd = fcntl(remote_.fd, F_DUPFD_CLOEXEC, 3);
            core_ = fd >= 0 ? pw_context_connect_fd(context_, fd, nullptr, 0) : nullptr;
        } else {
            core_ = pw_context_connect(context_, nullptr, 0);
        }
        if (!core_) {
            // Read errno before any other call can change it.
            std::string why = std::strerror(errno);
            // Unlock before fail: it runs stop, which joins the loop thread, and that thread can't
            // finish while this one holds the lock.
            pw_thread_loop_unlock(loop_);
            return fail("Couldn't connect to PipeWire (" + why + "). Is the pipewire service running?");
        }
        // PipeWire keeps a pointer to the event table rather than a copy, so the table must
        // outlive the listener. It is static and shared by all streams; the object itself arrives
        // as the self argument.
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = [](void* self, uint32_t id, int, int res, const char* message) {
                static_cast<PipeWireScreenStream*>(self)->onCoreError(id, res, message);
            };
            return e;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        // A compositor sends a picture only when the screen changed; the consumer may need one all
        // the same (a key frame or a fragment is due), and then gets the last picture again.
        stillTimer_ = pw_loop_add_timer(
            pw_thread_loop_get_loop(loop_),
            [](void* self, uint64_t) { static_cast<PipeWireScreenStream*>(self)->onStillTimer(); }, this);
        // The first expiry and the interval are both 0.1 s, counted from now. Without a timer the
        // stream still works, but an unchanged screen is not sent again.
        if (stillTimer_) {
            timespec every{0, long(kStillCheckSeconds * 1e9)};
            pw_loop_update_timer(pw_thread_loop_get_loop(loop_), stillTimer_, &every, &every, false);
        }
        // A producer that goes away only leaves the stream paused; its node leaving the registry
        // says that it is gone for good.
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global_remove = [](void* self, uint32_t id) {
                auto* stream = static_cast<PipeWireScreenStream*>(self);
                // Removals of other objects arrive here too and are ignored. If the node goes
                // before the stream has started, end turns this into start's failure.
                if (id == stream->remote_.nodeID) stream->end(kNoLongerShared());
            };
            return e;
        }();
        if (registry_) pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);

        stream_ = pw_stream_new(core_, "Zentrope",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!stream_) {
            pw_thread_loop_unlock(loop_);
            return fail("Couldn't make a PipeWire stream.");
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
                static_cast<PipeWireScreenStream*>(self)->onState(state, error);
            };
            e.param_changed = [](void* self, uint32_t id, const spa_pod* param) {
                static_cast<PipeWireScreenStream*>(self)->onParam(id, param);
            };
            e.process = [](void* self) { static_cast<PipeWireScreenStream*>(self)->onProcess(); };
            return e;
        }();
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

        // The builder writes the pod into this array and params[0] points into it, so the array
        // has to live until pw_stream_connect has returned.
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const spa_rectangle defaultSize{uint32_t(config_.width), uint32_t(config_.height)};
        const spa_rectangle minSize{1, 1}, maxSize{16384, 16384};
        // The rate is a wish, not a demand: at 60 fps it offers 60/1 within 0/1 to 1000/1, where
        // 0/1 stands for a variable rate. An fps of zero or less is offered as 1.
        const spa_fraction rate{uint32_t(std::max(1, config_.fps)), 1}, minRate{0, 1}, maxRate{1000, 1};
        const spa_pod* params[1];
        // In an enum choice the first value is the default and the rest are the alternatives,
        // which is why BGRx appears twice and the count is 3. Both formats have blue, green and
        // red at the same bytes, so deliver needs only one way to read them.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
        // MAP_BUFFERS makes PipeWire map the memory, so that the data pointer tested in hasPicture
        // and read in deliver is set.
        int rc = pw_stream_connect(stream_, PW_DIRECTION_INPUT, remote_.nodeID,
                                   pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        // Must come before the wait below: the loop thread needs this lock to run the callbacks
        // that set streaming_ or failure_.
        pw_thread_loop_unlock(loop_);
        if (rc < 0) return fail(std::string("Couldn't connect the screen stream: ") + spa_strerror(rc));

        // Wait until the producer streams (or refuses), so a failure is the start's own.
        std::unique_lock<std::mutex> lock(stateLock_);
        bool settled = stateChanged_.wait_for(lock, std::chrono::duration<double>(kStartTimeoutSeconds),
                                              [this] { return streaming_ || failure_; });
        // A recorded failure wins even if streaming_ was set after it.
        if (failure_) {
            Error e = *failure_;
            // Let go of stateLock_ before stop. The loop thread may be inside end, holding the
            // loop lock and waiting for stateLock_, and stop waits for the loop lock.
            lock.unlock();
            stop();
            return e;
        }
        if (!settled) {
            lock.unlock();
            stop();
            return Error("The screen stream didn't start within " + std::to_string(int(kStartTimeoutSeconds)) + " seconds.",
                         "PipeWire");
        }
        return Status::success();
    }

    // Takes apart whatever start managed to build, in reverse order of dependence, so it also
    // serves a start that failed halfway. Must not be called from the loop thread or with the loop
    // lock held, because it joins that thread.
    void stop() override {
        if (!loop_) return;
        // Set before waiting for the lock, so that an end that reaches its check from now on
        // doesn't report onStop for a stop the caller asked for.
        stopped_ = true;
        pw_thread_loop_lock(loop_);
        if (stillTimer_) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), stillTimer_);
            stillTimer_ = nullptr;
        }
        // Gives the last picture's buffer back. Done under the loop lock because deliver and
        // onStillTimer use kept_ on the loop thread.
        kept_.reset();
        if (stream_) {
            // The listener goes first; otherwise disconnecting would reach onState as
            // "unconnected" and look like the end of sharing.
            spa_hook_remove(&streamListener_);
            pw_stream_disconnect(stream_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
            registry_ = nullptr;
        }
        // The stream and the registry belong to this connection, so they are gone by the time it
        // closes.
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
        // Stopping joins the loop thread, which needs the lock to leave its loop.
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        // After the thread has ended and before the loop is destroyed, since the context lives on
        // that loop.
        if (context_) pw_context_destroy(context_);
        context_ = nullptr;
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

    // The pixels the last delivered picture showed; read after its frame was delivered.
    Size shownSize() const { return shownSize_; }

private:
    // For start only, once loop_ is set. The caller must have released the loop lock and
    // stateLock_, since stop needs the first and may have to wait for a callback that needs the
    // second.
    Error fail(const std::string& message) {
        stop();
        return Error(message, "PipeWire");
    }

    // Loop thread. Before the stream streams a failure is start's; afterwards it ends the stream.
    void end(const Error& error) {
        {
            std::lock_guard<std::mutex> lock(stateLock_);
            if (!streaming_) {
                // Keep the first failure; later ones are often only its consequences.
                if (!failure_) failure_ = error;
                stateChanged_.notify_all();
                return;
            }
        }
        // One lost producer can be noticed by several handlers, for example the registry and the
        // stream state. The exchange lets only the first of them through, so onStop runs at most
        // once, and it runs without stateLock_ held.
        if (stopped_ || ended_.exchange(true)) return;
        if (callbacks_.onStop) callbacks_.onStop(error);
    }

    void onCoreError(uint32_t id, int res, const char* message) {
        // Errors on other objects of the connection don't end the stream here; the stream's own
        // errors arrive through onState.
        if (id != PW_ID_CORE) return;
        if (res == -EPIPE)
            end(Error("The connection to PipeWire was lost (the pipewire service stopped).", "PipeWire"));
        else end(Error(std::string("PipeWire: ") + (message ? message : spa_strerror(res)), "PipeWire"));
    }

    void onState(pw_stream_state state, const char* error) {
        switch (state) {
        // streaming_ never goes back to false. A later pause therefore changes nothing, and any
        // later error goes to onStop instead of start.
        case PW_STREAM_STATE_STREAMING: {
            std::lock_guard<std::mutex> lock(stateLock_);
            streaming_ = true;
            stateChanged_.notify_all();
            break;
        }
        case PW_STREAM_STATE_ERROR:
            end(Error(std::string("The screen stream failed: ") + (error ? error : "unknown error"), "PipeWire"));
            break;
        case PW_STREAM_STATE_UNCONNECTED: end(kNoLongerShared()); break;
        default: break;
        }
    }

    // Runs when a format is agreed, changed or withdrawn. A new format only changes how source
    // rows are read; delivered frames keep the size in config_. The answer tells the producer
    // which buffers and metadata this side wants.
    void onParam(uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format) return;
        if (!param) {
            // The producer's port went away (its node was destroyed): nothing more will come.
            formatGone_ = hadFormat_;
            // A missing format counts as the end only after there was one; before that,
            // negotiation is still going on.
            if (formatGone_) end(kNoLongerShared());
            return;
        }
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        // deliver uses this to decide whether the fourth byte of a pixel is alpha or filler.
        format_ = info.format;
        frameWidth_ = int(info.size.width);
        frameHeight_ = int(info.size.height);
        hadFormat_ = true;
        formatGone_ = false;

        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const spa_pod* params[4];
        // Only memory the processor can read directly, because deliver copies the pixels with
        // ordinary reads. Each type is one bit in the flags.
        params[0] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
                                       SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        // The header carries the time stamp read by stampOf and the corruption flag tested in
        // hasPicture.
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta,
                                                                           SPA_PARAM_Meta, SPA_PARAM_META_type,
                                                                           SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                                                           SPA_POD_Int(sizeof(spa_meta_header))));
        // The arguments are default, minimum and maximum: room for 64 x 64 preferred, the bare
        // cursor header at least, room for 512 x 512 at most.
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(kCursorMetaSmallest, int(sizeof(spa_meta_cursor)), kCursorMetaLargest)));
        // Lets the producer mark the part of the picture that counts; deliver crops to it.
        params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(stream_, params, 4);
    }

    void onProcess() {
        // Take everything queued; the cursor of each counts, only the newest picture is kept.
        pw_buffer* newest = nullptr;
        // Each dequeued buffer must be queued again exactly once, or the producer runs out of
        // them. With picture A, a cursor-only buffer and picture B waiting, the cursor-only one
        // goes back at once, A goes back when B replaces it, and B goes back after delivery.
        while (pw_buffer* b = pw_stream_dequeue_buffer(stream_)) {
            const double stamp = stampOf(b->buffer);
            readCursor(b->buffer, stamp);
            if (!hasPicture(b->buffer)) {
                pw_stream_queue_buffer(stream_, b);
                continue;
            }
            if (newest) pw_stream_queue_buffer(stream_, newest);
            newest = b;
        }
        if (!newest) return;
        // deliver copies the pixels into a pool buffer, so the producer can have its own buffer
        // back right after this call.
        deliver(newest->buffer, stampOf(newest->buffer));
        pw_stream_queue_buffer(stream_, newest);
    }

    // The producer's time in seconds when it lies within one second of the host clock, else the
    // host's time now. A pts of 5000250000000 ns is 5000.25 s: it is used when the clock says
    // 5000.30, but not when it says 5002.
    static double stampOf(spa_buffer* buffer) {
        const double now = hostNow();
        auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header,
                                                                               sizeof(spa_meta_header)));
        if (header && header->pts > 0) {
            const double pts = double(header->pts) * 1e-9;
            if (std::abs(pts - now) <= 1) return pts;
        }
        return now;
    }

    // deliver reads the first data block, its chunk and the frame size without testing them again,
    // so this must be true first. A chunk of size 0 marks a buffer that brings only metadata, such
    // as a cursor move.
    bool hasPicture(spa_buffer* buffer) const {
        if (buffer->n_datas < 1 || !hadFormat_) return false;
        const spa_data& d = buffer->datas[0];
        if (!d.data || !d.chunk || d.chunk->size == 0 || d.chunk->offset >= d.maxsize) return false;
        if (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) return false;
        auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header,
                                                                               sizeof(spa_meta_header)));
        return !(header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED));
    }

    void readCursor(spa_buffer* buffer, double stamp) {
        if (!cursor_) return;
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
        // Make sure the whole cursor header is there before any of its fields is read.
        if (!meta || meta->size < sizeof(spa_meta_cursor)) return;
        auto* cursor = static_cast<const spa_meta_cursor*>(meta->data);
        if (!spa_meta_cursor_is_valid(cursor)) return;  // nothing new about the cursor
        std::optional<Point> position = Point{double(cursor->position.x), double(cursor->position.y)};
        // The position is in stream pixels; the placement set in start relates it to the display.
        // The picture is passed as nothing when the metadata brought none. The stamp goes back to
        // whole nanoseconds, so 5000.25 s becomes 5000250000000.
        cursor_->update(position, readPicture(cursor, meta->size), uint64_t(std::llround(stamp * 1e9)));
    }

    // Copies or converts one picture into a pool buffer of the configured size and hands it on.
    // Nothing is scaled: a larger picture is cut off at the right and bottom, a smaller one sits
    // in the top left corner with the rest blanked.
    void deliver(spa_buffer* buffer, double stamp) {
        if (callbacks_.wantsFrame && !callbacks_.wantsFrame()) return;  // it would be dropped
        std::optional<PlanePool::Buffer> out = planes_->tryAcquire();
        if (!out) return;  // every buffer is still downstream: drop
        const spa_data& d = buffer->datas[0];
        // Without a stated stride the rows are taken as tightly packed, 4 bytes to a pixel.
        const int stride = d.chunk->stride > 0 ? d.chunk->stride : frameWidth_ * 4;
        // Where the data ends, counted from the start of the block. With offset 0, a stride of
        // 7680 and 4147200 bytes there are 540 rows, so a 1080-row format is read only halfway.
        const size_t available = std::min<size_t>(d.maxsize, d.chunk->offset + d.chunk->size);
        const uint8_t* base = static_cast<const uint8_t*>(d.data) + d.chunk->offset;
        // Rows the buffer really holds, whatever the format claims.
        const int rows = std::min<int>(frameHeight_, int((available - d.chunk->offset) / std::max(1, stride)));
        // Used as a divisor for window sizes below, so it must not be zero.
        const double s = filter_.pointPixelScale > 0 ? filter_.pointPixelScale : 1;

        // What the picture shows: all of it, or the buffer's crop region (a shared window lies in
        // the corner of a picture as large as the window may grow).
        Rect shown(0, 0, frameWidth_, rows);
        if (auto* crop = static_cast<const spa_meta_region*>(spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop,
                                                                                       sizeof(spa_meta_region)));
            crop && crop->region.size.width > 0 && crop->region.size.height > 0)
            shown = Rect(crop->region.position.x, crop->region.position.y, crop->region.size.width, crop->region.size.height)
                        .intersection(shown);
        // Taken before sourceRect and the configured size narrow it down, because
        // probePipeWireContentSize wants the whole extent shown.
        shownSize_ = Size{shown.width(), shown.height()};
        Rect src = shown;  // stream pixels to read
        // sourceRect is in points and counts from the corner of what is shown. At scale 2 a
        // rectangle at (100, 50) starts 200 pixels across and 100 down. Only its corner is used;
        // the size is the configured one, already in pixels. The intersection cuts it off at the
        // picture's edge.
        if (filter_.kind == CaptureFilter::Kind::display && config_.sourceRect) {
            const Rect& r = *config_.sourceRect;
            src = Rect(shown.minX() + std::lround(r.minX() * s), shown.minY() + std::lround(r.minY() * s),
                       config_.width, config_.height)
                      .intersection(shown);
        }
        const int sx = int(src.minX()), sy = int(src.minY());
        const int w = std::min(int(src.width()), config_.width), h = std::min(int(src.height()), config_.height);
        if (w <= 0 || h <= 0) return;
        const uint8_t* first = base + size_t(sy) * stride + size_t(sx) * 4;
        const PixelBuffer& p = out->pixels;

        // The image has the configured size even when w or h is smaller. The keeper holds the pool
        // buffer until the last copy of the frame is gone.
        ScreenFrame f;
        f.image.width = config_.width;
        f.image.height = config_.height;
        f.image.time = stamp;
        f.image.keeper = out->keeper;
        f.status = FrameStatus::complete;
        f.scaleFactor = s;
        if (convertsToYuv_) {
            if (w < config_.width || h < config_.height) {  // a smaller picture than asked: black around it
                // Pool buffers are reused, so without this the border would show an older picture.
                // In video range black is luma 16 with both chroma planes at 128. Chroma rows
                // round up: 1081 rows of luma have 541 of chroma.
                for (int y = 0; y < config_.height; ++y)
                    std::memset(p.planes[0] + size_t(y) * p.strides[0], 16, p.strides[0]);
                for (int y = 0; y < (config_.height + 1) / 2; ++y) {
                    std::memset(p.planes[1] + size_t(y) * p.strides[1], 128, p.strides[1]);
                    std::memset(p.planes[2] + size_t(y) * p.strides[2], 128, p.strides[2]);
                }
            }
            convertBgraToYuv420(first, stride, w, h,
                                {p.planes[0], p.planes[1], p.planes[2], p.strides[0], p.strides[1], p.strides[2]});
            f.image.format = PixelFormat::yuv420VideoRange;
            f.image.planes = {p.planes[0], p.planes[1], p.planes[2]};
            f.image.strides = p.strides;
        } else {
            // In BGRx the fourth byte has no defined value, so it is set to 0xff below; BGRA keeps
            // the alpha it came with.
            const bool opaque = format_ == SPA_VIDEO_FORMAT_BGRx;
            for (int y = 0; y < config_.height; ++y) {
                uint8_t* row = p.planes[0] + size_t(y) * p.strides[0];
                // Rows and columns the picture doesn't reach are cleared, since the reused buffer
                // may still hold older pixels there.
                if (y >= h) {
                    std::memset(row, 0, size_t(config_.width) * 4);
                    continue;
                }
                std::memcpy(row, first + size_t(y) * stride, size_t(w) * 4);
                if (w < config_.width) std::memset(row + size_t(w) * 4, 0, size_t(config_.width - w) * 4);
                if (opaque)
                    for (int x = 0; x < w; ++x) row[x * 4 + 3] = 0xff;
            }
            f.image.format = PixelFormat::bgra;
            f.image.planes = {p.planes[0], nullptr, nullptr};
            f.image.strides = {p.strides[0], 0, 0};
            // Compositors send window pictures premultiplied.
            f.image.premultiplied = !opaque;
            // In points, and only the part that was really filled: 1600 x 1200 pixels at scale 2
            // give 800 x 600. The pixels were copied one to one, hence a content scale of 1.
            if (filter_.kind == CaptureFilter::Kind::window) {
                f.contentRect = Rect(0, 0, w / s, h / s);
                f.contentScale = 1;
            }
        }
        // The copy shares the pixels through the keeper and must be made before f is moved away.
        // Assigning it also lets go of the picture kept until now.
        kept_ = f;
        lastSent_ = hostNow();
        if (callbacks_.onFrame) callbacks_.onFrame(std::move(f));
    }

    // Loop thread: the last picture again, stamped now, once the consumer needs a frame and the
    // compositor has sent none for a while.
    void onStillTimer() {
        if (!kept_ || !callbacks_.frameDue || !callbacks_.onFrame) return;
        const double now = hostNow();
        // Both must hold: the consumer's due time has come and nothing was sent for 0.1 s. With a
        // frame due at 19.98 and the last one sent at 19.95, a tick at 20.00 sends nothing, but
        // one at 20.10 does.
        if (now < callbacks_.frameDue() || now - lastSent_ < kStillCheckSeconds) return;
        if (callbacks_.wantsFrame && !callbacks_.wantsFrame()) return;
        // Work on a copy, so kept_ keeps its own time and can be sent again and again. No pixels
        // are copied; the copy points to the same buffer.
        ScreenFrame again = *kept_;
        again.image.time = now;
        again.repeated = true;
        lastSent_ = now;
        callbacks_.onFrame(std::move(again));
    }

    // The members up to cursor_ are fixed at construction, so both threads may read them without a
    // lock.
    const PipeWireRemote remote_;
    const CaptureFilter filter_;
    const StreamConfiguration config_;
    const ScreenStreamCallbacks callbacks_;
    const std::shared_ptr<StreamCursor> cursor_;

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_registry* registry_ = nullptr;
    // While a listener is attached PipeWire links these hooks into its own lists, so they have to
    // stay at the same address and be removed before the object goes.
    spa_hook registryListener_{};
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    // Written on the thread that calls stop and read on the loop thread in end, hence atomic.
    std::atomic<bool> stopped_{false};
    std::atomic<bool> ended_{false};

    // Loop thread only (set before the first frame).
    bool convertsToYuv_ = false;
    std::shared_ptr<PlanePool> planes_;
    uint32_t format_ = 0;
    int frameWidth_ = 0, frameHeight_ = 0;
    Size shownSize_;  // pixels the last picture showed
    bool hadFormat_ = false, formatGone_ = false;
    // The last picture sent (holding one of the pool's buffers) and when; the timer that sends it
    // again.
    std::optional<ScreenFrame> kept_;
    // On the hostNow clock, like the due times it is compared with; set for new pictures and
    // repeated ones alike.
    double lastSent_ = 0;
    spa_source* stillTimer_ = nullptr;

    // Guarded by stateLock_: how the start went.
    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool streaming_ = false;
    std::optional<Error> failure_;
};

}  // namespace

// Only builds the stream; nothing connects to PipeWire until the caller runs start.
Result<std::unique_ptr<ScreenStream>> openPipeWireScreenStream(const PipeWireRemote& remote, const CaptureFilter& filter,
                                                               const StreamConfiguration& config,
                                                               ScreenStreamCallbacks callbacks,
                                                               std::shared_ptr<StreamCursor> cursor) {
    if (config.width <= 0 || config.height <= 0) return Error("empty capture size", "PipeWire");
    return std::unique_ptr<ScreenStream>(new PipeWireScreenStream(remote, filter, config, std::move(callbacks),
                                                                  std::move(cursor)));
}

// Finds out how much of the stream's picture is really in use by running a short capture and
// reading the crop of its first picture. It can take start's own timeout plus timeoutSeconds.
Result<Size> probePipeWireContentSize(const PipeWireRemote& remote, Size streamSize, double timeoutSeconds) {
    if (streamSize.width < 1 || streamSize.height < 1) return Error("empty capture size", "PipeWire");
    CaptureFilter filter;
    filter.kind = CaptureFilter::Kind::display;
    filter.display.id = 1;
    filter.display.frame = Rect(0, 0, streamSize.width, streamSize.height);
    StreamConfiguration config;
    config.width = int(streamSize.width);
    config.height = int(streamSize.height);
    // BGRA spares the colour conversion; the pixels themselves are never looked at.
    config.pixelFormat = StreamPixelFormat::bgra;
    config.queueDepth = 2;
    // The callback refers to these locals, so the stream must be finished before they go. It is
    // declared after them and therefore destroyed first, also on the early return.
    std::mutex lock;
    std::condition_variable arrived;
    std::optional<Size> shown;
    PipeWireScreenStream* stream = nullptr;
    ScreenStreamCallbacks callbacks;
    // Called on the stream's loop thread, after `stream` is set (no picture comes before start).
    callbacks.onFrame = [&](ScreenFrame&&) {
        std::lock_guard<std::mutex> g(lock);
        // Only the first picture counts. The size is read on the loop thread, where deliver has
        // just set it.
        if (!shown) shown = stream->shownSize();
        arrived.notify_all();
    };
    auto owned = std::make_unique<PipeWireScreenStream>(remote, filter, config, std::move(callbacks), nullptr);
    stream = owned.get();
    if (Status started = owned->start(); !started) return started.error();
    {
        std::unique_lock<std::mutex> g(lock);
        arrived.wait_for(g, std::chrono::duration<double>(timeoutSeconds), [&] { return shown.has_value(); });
    }
    // Joins the loop thread, so shown can be read below without the lock.
    owned->stop();
    if (!shown || shown->width < 1 || shown->height < 1) return Error("The screen stream sent no picture.", "PipeWire");
    return *shown;
}

// Binds the node, asks for its formats and returns the first size it names. Everything set up here
// is taken down again before any result is returned.
Result<Size> probePipeWireVideoSize(const PipeWireRemote& remote, double timeoutSeconds) {
    // The node's own list of formats, read through the registry: no link is made, so the
    // producer's stream is left exactly as it was (a consumer that connects and leaves can change
    // what the producer offers the next one).
    initPipeWire();
    // Shared between this thread and the callbacks on the loop thread; once the loop runs, the
    // loop lock guards it.
    struct Probe {
        pw_thread_loop* loop = nullptr;
        pw_registry* registry = nullptr;
        pw_proxy* node = nullptr;
        uint32_t nodeID = 0;
        spa_hook registryListener{}, nodeListener{};
        std::optional<Size> size;
    } probe;
    probe.nodeID = remote.nodeID;
    probe.loop = pw_thread_loop_new("travo-pw-probe", nullptr);
    if (!probe.loop) return Error("Couldn't start a PipeWire loop.", "PipeWire");
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(probe.loop), nullptr, 0);
    if (!context || pw_thread_loop_start(probe.loop) < 0) {
        if (context) pw_context_destroy(context);
        pw_thread_loop_destroy(probe.loop);
        return Error("Couldn't start a PipeWire loop.", "PipeWire");
    }
    pw_thread_loop_lock(probe.loop);
    pw_core* core = nullptr;
    if (remote.fd >= 0) {
        int fd = fcntl(remote.fd, F_DUPFD_CLOEXEC, 3);
        core = fd >= 0 ? pw_context_connect_fd(context, fd, nullptr, 0) : nullptr;
    } else {
        core = pw_context_connect(context, nullptr, 0);
    }
    if (core) {
        static const pw_node_events nodeEvents = [] {
            pw_node_events e{};
            e.version = PW_VERSION_NODE_EVENTS;
            e.param = [](void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
                auto* p = static_cast<Probe*>(data);
                // The node may list several formats; the first usable size stays and later answers
                // are ignored.
                if (id != SPA_PARAM_EnumFormat || !param || p->size) return;
                const spa_pod_prop* prop = spa_pod_find_prop(param, nullptr, SPA_FORMAT_VIDEO_size);
                if (!prop) return;
                uint32_t count = 0, choice = 0;
                // A plain value comes back as one entry, a range or list with its default first.
                // For a default of 2560 x 1440 within 1 x 1 to 16384 x 16384 this yields 2560 x
                // 1440.
                const spa_pod* value = spa_pod_get_values(&prop->value, &count, &choice);
                if (!value || count < 1 || value->type != SPA_TYPE_Rectangle) return;
                const auto* r = static_cast<const spa_rectangle*>(SPA_POD_BODY_CONST(value));
                if (r->width == 0 || r->height == 0) return;
                p->size = Size{double(r->width), double(r->height)};
                // Wakes the timed wait below; false means not to wait for the woken thread to
                // confirm.
                pw_thread_loop_signal(p->loop, false);
            };
            return e;
        }();
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict*) {
                auto* p = static_cast<Probe*>(data);
                // The registry announces each existing object to a new listener, so a node that
                // was there before is found too. It is bound only once.
                if (id != p->nodeID || p->node || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
                p->node = static_cast<pw_proxy*>(pw_registry_bind(p->registry, id, type, PW_VERSION_NODE, 0));
                if (!p->node) return;
                // Listen before asking, so that no answer is missed.
                pw_proxy_add_object_listener(p->node, &p->nodeListener, &nodeEvents, p);
                pw_node_enum_params(reinterpret_cast<pw_node*>(p->node), 0, SPA_PARAM_EnumFormat, 0, UINT32_MAX, nullptr);
            };
            return e;
        }();
        probe.registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        if (probe.registry) pw_registry_add_listener(probe.registry, &probe.registryListener, &registryEvents, &probe);
        // A fixed deadline, because a wait can end without a size having arrived. If 2 s were
        // allowed and 0.5 s have passed, the next wait lasts at most 1.5 s.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (!probe.size) {
            const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            timespec abstime{};
            pw_thread_loop_get_time(probe.loop, &abstime, int64_t(left * 1e9));
            // Gives up the loop lock while waiting, which is what lets the callbacks run and fill
            // in probe.size.
            pw_thread_loop_timed_wait_full(probe.loop, &abstime);
        }
        // The hooks and the data pointer lead to this function's stack, so the listeners must be
        // gone before it returns. The proxies go before the connection they belong to.
        if (probe.node) {
            spa_hook_remove(&probe.nodeListener);
            pw_proxy_destroy(probe.node);
        }
        if (probe.registry) {
            spa_hook_remove(&probe.registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(probe.registry));
        }
        pw_core_disconnect(core);
    }
    // As in stop: unlock, join the thread, then destroy the context and finally its loop.
    pw_thread_loop_unlock(probe.loop);
    pw_thread_loop_stop(probe.loop);
    pw_context_destroy(context);
    pw_thread_loop_destroy(probe.loop);
    // Checked only now so that a failed connection takes the same cleanup path; the pointer is
    // just tested, not used.
    if (!core) return Error("Couldn't connect to PipeWire. Is the pipewire service running?", "PipeWire");
    if (probe.size) return *probe.size;
    return Error("The screen stream didn't say its size.", "PipeWire");
}

// The list holds just the one display that this source was set up with, and no windows.
Result<CapturableContent> PipeWireScreenSource::capturableContent() {
    CapturableContent content;
    content.displays.push_back(display_);
    return content;
}

Result<std::unique_ptr<ScreenStream>> PipeWireScreenSource::openStream(const CaptureFilter& filter,
                                                                       const StreamConfiguration& config,
                                                                       ScreenStreamCallbacks callbacks) {
    // Any other target can't be served from this remote, so it is reported as gone.
    if (filter.kind != CaptureFilter::Kind::display || filter.display.id != display_.id)
        return Error(ErrorKind::targetGone);
    // remote_ can serve more than one stream because start duplicates the descriptor. Each stream
    // opened here reports to the same cursor_.
    return openPipeWireScreenStream(remote_, filter, config, std::move(callbacks), cursor_);
}

}  // namespace travo::platform
