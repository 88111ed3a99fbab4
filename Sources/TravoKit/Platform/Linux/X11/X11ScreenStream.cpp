// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11ScreenStream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "Image/PlanePool.h"
#include "Image/Yuv420Conversion.h"
#include "X11Listing.h"
#include "XShmPool.h"
#include "XcbConnection.h"

namespace travo::platform {

namespace {

// An unchanged screen still gets a frame this often, so that players and the editor find a recent
// frame (and a key frame soon after) wherever they seek.
constexpr double kStillFrameSeconds = 1.0;
// Changed rectangles kept apart before they are merged into their bounding box: each is one grab
// request (all sent before the first reply is read) and one conversion.
constexpr size_t kMaxChangedRects = 32;
// Above this share of the picture, one full grab and conversion is cheaper than copying the kept
// picture and converting the changed parts.
constexpr double kFullGrabShare = 0.5;

// A rectangle of the captured picture, in its pixels.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    int64_t area() const { return int64_t(w) * h; }
};

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The rectangle clipped to a W x H picture and grown to even edges, so that every 2 x 2 block a
// chroma sample stands for is converted whole.
std::optional<PixelRect> chromaAligned(int x, int y, int w, int h, int W, int H) {
    int x0 = std::max(0, x) & ~1, y0 = std::max(0, y) & ~1;
    int x1 = std::min(W, (x + w + 1) & ~1), y1 = std::min(H, (y + h + 1) & ~1);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

// Bilinear scaling of BGRA pixels into a rectangle of the destination; used only while a recorded
// window has a different size than the video.
void scaleBGRA(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dstride, int dx, int dy, int dw, int dh) {
    for (int y = 0; y < dh; ++y) {
        double fy = (y + 0.5) * sh / dh - 0.5;
        int y0 = std::clamp(int(std::floor(fy)), 0, sh - 1), y1 = std::min(y0 + 1, sh - 1);
        int wy = int(std::clamp(fy - y0, 0.0, 1.0) * 256);
        uint8_t* out = dst + size_t(dy + y) * dstride + size_t(dx) * 4;
        for (int x = 0; x < dw; ++x) {
            double fx = (x + 0.5) * sw / dw - 0.5;
            int x0 = std::clamp(int(std::floor(fx)), 0, sw - 1), x1 = std::min(x0 + 1, sw - 1);
            int wx = int(std::clamp(fx - x0, 0.0, 1.0) * 256);
            const uint8_t* a = src + size_t(y0) * sstride + size_t(x0) * 4;
            const uint8_t* b = src + size_t(y0) * sstride + size_t(x1) * 4;
            const uint8_t* c = src + size_t(y1) * sstride + size_t(x0) * 4;
            const uint8_t* d = src + size_t(y1) * sstride + size_t(x1) * 4;
            for (int k = 0; k < 4; ++k) {
                int top = a[k] * (256 - wx) + b[k] * wx;
                int bottom = c[k] * (256 - wx) + d[k] * wx;
                out[x * 4 + k] = uint8_t((top * (256 - wy) + bottom * wy) >> 16);
            }
        }
    }
}

class X11ScreenStream final : public ScreenStream {
public:
    X11ScreenStream(CaptureFilter filter, StreamConfiguration config, ScreenStreamCallbacks callbacks)
        : filter_(std::move(filter)), config_(std::move(config)), callbacks_(std::move(callbacks)) {}
    ~X11ScreenStream() override { stop(); }

    Status start() override {
        auto conn = XcbConnection::open();
        if (!conn) return conn.error();
        conn_ = std::shared_ptr<XcbConnection>(std::move(*conn));
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(conn_->get(), &xcb_shm_id);
        if (!shm || !shm->present) return Error("The X server has no shared-memory extension (MIT-SHM).", "X11");
        auto ms = monitors(*conn_);
        origin_ = rootOrigin(ms);
        pool_ = std::make_shared<ShmPool>(conn_);
        const size_t bytes = size_t(config_.width) * size_t(config_.height) * 4;
        // Display grabs asked for as 4:2:0 are converted on this thread as soon as they arrive,
        // which frees their segment at once: one is enough. BGRA frames travel in their segment.
        convertsToYuv_ = filter_.kind == CaptureFilter::Kind::display &&
                         config_.pixelFormat == StreamPixelFormat::yuv420VideoRange;
        const int segments = convertsToYuv_ ? 1 : std::max(2, config_.queueDepth);
        for (int i = 0; i < segments; ++i)
            if (Status st = pool_->add(bytes); !st) return st;
        if (convertsToYuv_)
            planes_ = PlanePool::make(BufferFormat::yuv420, config_.width, config_.height, std::max(2, config_.queueDepth));

        if (filter_.kind == CaptureFilter::Kind::window) {
            if (Status st = setUpWindow(); !st) return st;
            trackDamage(filter_.window.id);
        } else {
            if (!std::any_of(ms.begin(), ms.end(), [&](const Monitor& m) { return m.id == filter_.display.id; }))
                return Error(ErrorKind::targetGone);
            trackDamage(conn_->root());
        }
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return {};
    }

    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (conn_ && damage_) {
            xcb_damage_destroy(conn_->get(), damage_);
            xcb_xfixes_destroy_region(conn_->get(), region_);
            damage_ = 0;
            region_ = 0;
        }
        if (conn_ && pixmap_) {
            xcb_free_pixmap(conn_->get(), pixmap_);
            pixmap_ = 0;
        }
        if (conn_ && filter_.kind == CaptureFilter::Kind::window && redirected_) {
            xcb_composite_unredirect_window(conn_->get(), filter_.window.id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            redirected_ = false;
        }
        if (conn_) xcb_flush(conn_->get());
        kept_.reset();
        temp_.reset();
        pool_.reset();
        planes_.reset();
        conn_.reset();
    }

private:
    Status setUpWindow() {
        auto* c = conn_->get();
        const xcb_query_extension_reply_t* comp = xcb_get_extension_data(c, &xcb_composite_id);
        if (!comp || !comp->present) return Error("The X server has no Composite extension.", "X11");
        XcbReply<xcb_composite_query_version_reply_t> v(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        xcb_window_t w = filter_.window.id;
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_generic_error_t* err = xcb_request_check(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK,
                                                                                             &mask));
        if (err) {
            std::free(err);
            return Error(ErrorKind::targetGone);
        }
        xcb_composite_redirect_window(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected_ = true;
        return refreshWindow() ? Status{} : Status(Error(ErrorKind::targetGone));
    }

    // Asks the server to say when `drawable` changes (DAMAGE, one event each time its damage
    // stops being empty). Without the extension every tick grabs, as if everything changed.
    void trackDamage(xcb_drawable_t drawable) {
        auto* c = conn_->get();
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!damage || !damage->present || !fixes || !fixes->present) {
            log::info("The X server has no DAMAGE extension: every frame is grabbed, changed or not.");
            return;
        }
        // Both extensions only work for a client that has said which version it speaks.
        XcbReply<xcb_xfixes_query_version_reply_t> fv(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0),
                                                                                     nullptr));
        XcbReply<xcb_damage_query_version_reply_t> dv(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1),
                                                                                     nullptr));
        if (!fv || !dv) return;
        xcb_damage_damage_t id = xcb_generate_id(c);
        if (xcb_generic_error_t* err = xcb_request_check(c, xcb_damage_create_checked(c, id, drawable,
                                                                                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY))) {
            std::free(err);
            log::info("The X server refused to report damage: every frame is grabbed, changed or not.");
            return;
        }
        damage_ = id;
        damageEvent_ = uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
        region_ = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region_, 0, nullptr);
        damaged_ = true;
    }

    // Reads the window's size and depth and names its current pixmap. False when it is gone.
    bool refreshWindow() {
        auto* c = conn_->get();
        xcb_window_t w = filter_.window.id;
        XcbReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!geo) return false;
        winW_ = geo->width;
        winH_ = geo->height;
        depth_ = geo->depth;
        if (pixmap_) xcb_free_pixmap(c, pixmap_);
        pixmap_ = xcb_generate_id(c);
        xcb_generic_error_t* err = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, w, pixmap_));
        if (err) {
            // Unmapped (minimised) windows have no pixmap; frames pause until it is mapped again.
            std::free(err);
            pixmap_ = 0;
        }
        wholeChanged_ = true;
        return true;
    }

    void stopWith(const Error& error) {
        running_ = false;
        if (callbacks_.onStop) callbacks_.onStop(error);
    }

    // Reads the events that arrived; returns false when the recorded window was destroyed.
    bool pollEvents() {
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_->get())) {
            uint8_t type = e->response_type & 0x7f;
            if (damage_ && type == damageEvent_) {
                damaged_ = true;
            } else if (type == XCB_DESTROY_NOTIFY) {
                std::free(e);
                return false;
            } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY) {
                changed = true;
            } else if (type == XCB_UNMAP_NOTIFY) {
                if (pixmap_) xcb_free_pixmap(conn_->get(), pixmap_);
                pixmap_ = 0;
            }
            std::free(e);
        }
        if (changed && !refreshWindow()) return false;
        return true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "travo-x11grab");
        const double period = 1.0 / std::max(1, config_.fps);
        double next = hostNow();
        int64_t tick = 0;
        while (running_) {
            timespec ts{time_t(next), long((next - std::floor(next)) * 1e9)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            if (!running_) break;
            const double now = hostNow();
            next += period;
            if (next < now - period) next = now;  // fell behind: skip the missed ticks
            if (conn_->hasError()) {
                stopWith(Error("The connection to the X display was lost.", "X11"));
                return;
            }
            bool ok = filter_.kind == CaptureFilter::Kind::window ? grabWindow(now) : grabDisplay(now, ++tick);
            if (!ok) {
                stopWith(Error(ErrorKind::targetGone));
                return;
            }
        }
    }

    // Whether an unchanged picture is to be sent again now: once a second, and when the consumer
    // needs a frame (a key frame is due).
    bool stillFrameDue(double now) const {
        if (!kept_) return true;
        const double tick = 1.0 / std::max(1, config_.fps);
        if (now + tick / 2 >= lastSent_ + kStillFrameSeconds) return true;
        if (!callbacks_.frameDue) return false;
        const double due = callbacks_.frameDue();
        if (now >= due) return true;
        // Also the tick before: a fragmented movie measures a fragment by its frames, the last
        // lasting one nominal frame, so a still screen's fragment would otherwise run on past
        // its key frame to the next one (twice as long, and twice as much lost in a crash).
        const double before = due - 1.5 * tick;
        return now >= before && lastSent_ < before;
    }

    // Collects the damage reported since the last look into changed_ (picture pixels), given the
    // picture's top-left corner on the root window.
    void collectDamage(int originX, int originY) {
        if (!damage_) {
            wholeChanged_ = true;
            return;
        }
        if (!damaged_) return;
        damaged_ = false;
        auto* c = conn_->get();
        // Moves the damage so far into region_ and empties it: what changes from here on sends a
        // new event, so nothing falls between this look and the next.
        xcb_damage_subtract(c, damage_, XCB_NONE, region_);
        XcbReply<xcb_xfixes_fetch_region_reply_t> r(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_),
                                                                                  nullptr));
        if (!r) {
            wholeChanged_ = true;
            return;
        }
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(r.get());
        const int n = xcb_xfixes_fetch_region_rectangles_length(r.get());
        for (int i = 0; i < n; ++i) {
            auto a = chromaAligned(rects[i].x - originX, rects[i].y - originY, rects[i].width, rects[i].height,
                                   config_.width, config_.height);
            if (a) changed_.push_back(*a);
        }
        if (changed_.size() > kMaxChangedRects) {
            PixelRect all = changed_.front();
            for (const auto& p : changed_) all = unite(all, p);
            changed_.assign(1, all);
        }
    }

    // Sends the kept picture again, stamped now.
    void resend(double now) {
        ScreenFrame f = *kept_;
        f.image.time = now;
        f.repeated = true;
        lastSent_ = now;
        if (callbacks_.onFrame) callbacks_.onFrame(std::move(f));
    }

    // Tells the consumer that nothing changed: a frame without a picture.
    void sendIdle(double now) {
        ScreenFrame f;
        f.status = FrameStatus::idle;
        f.image.time = now;
        if (callbacks_.onFrame) callbacks_.onFrame(std::move(f));
    }

    bool grabDisplay(double now, int64_t tick) {
        // Twice a second, check that the monitor is still there (unplugged, or removed by xrandr).
        if (tick % std::max(1, config_.fps / 2) == 0) {
            auto ms = monitors(*conn_);
            if (!std::any_of(ms.begin(), ms.end(), [&](const Monitor& m) { return m.id == filter_.display.id; }))
                return false;
        }
        Rect src = config_.sourceRect.value_or(Rect(0, 0, filter_.display.frame.width(), filter_.display.frame.height()));
        double s = filter_.pointPixelScale;
        int x = int(std::lround((filter_.display.frame.minX() + src.minX()) * s + origin_.x));
        int y = int(std::lround((filter_.display.frame.minY() + src.minY()) * s + origin_.y));
        if (!pollEvents()) return false;
        collectDamage(x, y);
        const bool changed = wholeChanged_ || !changed_.empty();
        if (!changed && !stillFrameDue(now)) {
            sendIdle(now);
            return true;
        }
        if (callbacks_.wantsFrame && !callbacks_.wantsFrame()) return true;  // it would be dropped
        if (!changed) {
            resend(now);
            return true;
        }
        ShmBuffer* buffer = pool_->acquire();
        if (!buffer) return true;  // every buffer is still in use downstream: drop this grab
        auto keeper = keeperFor(pool_, buffer);
        std::optional<PlanePool::Buffer> yuv;
        if (convertsToYuv_ && !(yuv = planes_->tryAcquire())) return true;  // likewise
        auto* c = conn_->get();
        if (yuv && kept_ && !wholeChanged_) {
            int64_t area = 0;
            for (const auto& r : changed_) area += r.area();
            if (area < int64_t(kFullGrabShare * config_.width * config_.height)) {
                if (!grabChangedParts(*yuv, *buffer, x, y)) return false;
                keeper.reset();
                deliverYuv(*yuv, now);
                return true;
            }
        }
        xcb_generic_error_t* err = nullptr;
        XcbReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, conn_->root(), int16_t(x), int16_t(y), uint16_t(config_.width),
                              uint16_t(config_.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, buffer->seg, 0),
            &err));
        if (err) {
            std::free(err);
            return false;  // the area left the screen
        }
        wholeChanged_ = false;
        changed_.clear();
        if (yuv) {
            const PixelBuffer& p = yuv->pixels;
            convertBgraToYuv420(buffer->data, config_.width * 4, config_.width, config_.height,
                                {p.planes[0], p.planes[1], p.planes[2], p.strides[0], p.strides[1], p.strides[2]});
            keeper.reset();  // the segment is free for the next grab
            deliverYuv(*yuv, now);
            return true;
        }
        deliver(buffer, std::move(keeper), now, false, Rect(0, 0, config_.width / s, config_.height / s), 1);
        return true;
    }

    // Makes `out` the kept picture with the changed rectangles grabbed anew: every grab request
    // is sent before the first reply is read, each into its own part of the segment. False when
    // the area left the screen.
    bool grabChangedParts(const PlanePool::Buffer& out, ShmBuffer& segment, int originX, int originY) {
        const PixelBuffer& p = out.pixels;
        const SourceFrame& from = kept_->image;
        for (int i = 0; i < 3; ++i) {
            const int rows = i == 0 ? p.height : (p.height + 1) / 2;
            std::memcpy(p.planes[i], from.planes[i], size_t(p.strides[i]) * size_t(rows));
        }
        auto* c = conn_->get();
        struct Part {
            PixelRect rect;
            size_t offset;
            xcb_shm_get_image_cookie_t cookie;
        };
        std::vector<Part> parts;
        size_t offset = 0;
        for (const auto& r : changed_) {
            const size_t bytes = size_t(r.area()) * 4;
            if (offset + bytes > segment.size) break;  // the rest waits for the next tick
            parts.push_back({r, offset,
                             xcb_shm_get_image(c, conn_->root(), int16_t(originX + r.x), int16_t(originY + r.y),
                                               uint16_t(r.w), uint16_t(r.h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                               segment.seg, uint32_t(offset))});
            offset += (bytes + 63) & ~size_t(63);
        }
        bool ok = true;
        for (const auto& part : parts) {
            xcb_generic_error_t* err = nullptr;
            XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, part.cookie, &err));
            if (err) {
                std::free(err);
                ok = false;
                continue;
            }
            const PixelRect& r = part.rect;
            convertBgraToYuv420(segment.data + part.offset, r.w * 4, r.w, r.h,
                                {p.planes[0] + size_t(r.y) * p.strides[0] + r.x,
                                 p.planes[1] + size_t(r.y / 2) * p.strides[1] + r.x / 2,
                                 p.planes[2] + size_t(r.y / 2) * p.strides[2] + r.x / 2, p.strides[0], p.strides[1],
                                 p.strides[2]});
        }
        changed_.erase(changed_.begin(), changed_.begin() + long(parts.size()));
        return ok;
    }

    bool grabWindow(double now) {
        if (!pollEvents()) return false;
        if (!pixmap_) return true;
        if (!damage_) wholeChanged_ = true;
        if (damaged_) {
            // Only whether the window changed matters: its frames are grabbed whole.
            xcb_damage_subtract(conn_->get(), damage_, XCB_NONE, XCB_NONE);
            damaged_ = false;
            wholeChanged_ = true;
        }
        if (!wholeChanged_ && !stillFrameDue(now)) {
            sendIdle(now);
            return true;
        }
        if (callbacks_.wantsFrame && !callbacks_.wantsFrame()) return true;
        if (!wholeChanged_) {
            resend(now);
            return true;
        }
        ShmBuffer* buffer = pool_->acquire();
        if (!buffer) return true;
        auto keeper = keeperFor(pool_, buffer);
        auto* c = conn_->get();
        const int W = config_.width, H = config_.height;
        const bool direct = winW_ >= W && winW_ <= W + 1 && winH_ >= H && winH_ <= H + 1;
        xcb_generic_error_t* err = nullptr;
        if (direct) {
            XcbReply<xcb_shm_get_image_reply_t> r(
                xcb_shm_get_image_reply(c,
                                        xcb_shm_get_image(c, pixmap_, 0, 0, uint16_t(W), uint16_t(H), ~0u,
                                                          XCB_IMAGE_FORMAT_Z_PIXMAP, buffer->seg, 0),
                                        &err));
        } else {
            size_t bytes = size_t(winW_) * size_t(winH_) * 4;
            if (!temp_ || tempSize_ < bytes) {
                temp_ = std::make_shared<ShmPool>(conn_);
                if (!temp_->add(bytes)) return true;
                tempSize_ = bytes;
                tempBuffer_ = temp_->acquire();
            }
            XcbReply<xcb_shm_get_image_reply_t> r(
                xcb_shm_get_image_reply(c,
                                        xcb_shm_get_image(c, pixmap_, 0, 0, uint16_t(winW_), uint16_t(winH_), ~0u,
                                                          XCB_IMAGE_FORMAT_Z_PIXMAP, tempBuffer_->seg, 0),
                                        &err));
        }
        if (err) {
            std::free(err);
            // The pixmap went stale (resize, unmap) or the window is gone: find out which.
            return refreshWindow();
        }
        wholeChanged_ = false;
        const double s = filter_.pointPixelScale;
        if (direct) {
            if (depth_ != 32) opaque(buffer->data, W, H);
            deliver(buffer, std::move(keeper), now, depth_ == 32,
                    Rect(0, 0, std::min(winW_, W) / s, std::min(winH_, H) / s), 1);
            return true;
        }
        const double fit = std::min(double(W) / winW_, double(H) / winH_);
        int dw = std::clamp(int(std::lround(winW_ * fit)), 1, W), dh = std::clamp(int(std::lround(winH_ * fit)), 1, H);
        int dx = (W - dw) / 2, dy = (H - dh) / 2;
        std::memset(buffer->data, 0, size_t(W) * H * 4);
        if (depth_ != 32) opaque(tempBuffer_->data, winW_, winH_);
        scaleBGRA(tempBuffer_->data, winW_, winH_, winW_ * 4, buffer->data, W * 4, dx, dy, dw, dh);
        deliver(buffer, std::move(keeper), now, depth_ == 32, Rect(dx / s, dy / s, dw / s, dh / s), double(dw) / winW_);
        return true;
    }

    static void opaque(uint8_t* data, int w, int h) {
        const size_t n = size_t(w) * size_t(h);
        for (size_t i = 0; i < n; ++i) data[i * 4 + 3] = 0xff;
    }

    void send(ScreenFrame&& f) {
        kept_ = f;
        lastSent_ = f.image.time;
        if (callbacks_.onFrame) callbacks_.onFrame(std::move(f));
    }

    void deliver(ShmBuffer* buffer, std::shared_ptr<const void> keeper, double now, bool premultiplied, Rect content,
                 double contentScale) {
        ScreenFrame f;
        f.image.format = PixelFormat::bgra;
        f.image.width = config_.width;
        f.image.height = config_.height;
        f.image.planes = {buffer->data, nullptr, nullptr};
        f.image.strides = {config_.width * 4, 0, 0};
        f.image.premultiplied = premultiplied;
        f.image.time = now;
        f.image.keeper = std::move(keeper);
        f.status = FrameStatus::complete;
        f.scaleFactor = filter_.pointPixelScale;
        if (filter_.kind == CaptureFilter::Kind::window) {
            f.contentRect = content;
            f.contentScale = contentScale;
        }
        send(std::move(f));
    }

    void deliverYuv(const PlanePool::Buffer& yuv, double now) {
        ScreenFrame f;
        f.image.format = PixelFormat::yuv420VideoRange;
        f.image.width = config_.width;
        f.image.height = config_.height;
        f.image.planes = {yuv.pixels.planes[0], yuv.pixels.planes[1], yuv.pixels.planes[2]};
        f.image.strides = yuv.pixels.strides;
        f.image.time = now;
        f.image.keeper = yuv.keeper;
        f.status = FrameStatus::complete;
        f.scaleFactor = filter_.pointPixelScale;
        send(std::move(f));
    }

    CaptureFilter filter_;
    StreamConfiguration config_;
    ScreenStreamCallbacks callbacks_;
    std::shared_ptr<XcbConnection> conn_;
    std::shared_ptr<ShmPool> pool_;
    bool convertsToYuv_ = false;
    std::shared_ptr<PlanePool> planes_;  // when convertsToYuv_
    Point origin_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    // Grab thread only (set up by start before the thread runs):
    xcb_damage_damage_t damage_ = 0;  // none: the server cannot report damage
    xcb_xfixes_region_t region_ = 0;
    uint8_t damageEvent_ = 0;
    bool damaged_ = false;             // a damage event arrived since the last look
    bool wholeChanged_ = true;         // the whole picture is to be grabbed
    std::vector<PixelRect> changed_;   // parts of the picture changed since the kept one
    std::optional<ScreenFrame> kept_;  // the last frame sent; its buffer is never written again
    double lastSent_ = 0;
    // Window capture, grab thread only:
    bool redirected_ = false;
    xcb_pixmap_t pixmap_ = 0;
    int winW_ = 0, winH_ = 0, depth_ = 24;
    std::shared_ptr<ShmPool> temp_;
    ShmBuffer* tempBuffer_ = nullptr;
    size_t tempSize_ = 0;
};

}  // namespace

std::unique_ptr<ScreenStream> makeX11ScreenStream(CaptureFilter filter, StreamConfiguration config,
                                                  ScreenStreamCallbacks callbacks) {
    return std::make_unique<X11ScreenStream>(std::move(filter), std::move(config), std::move(callbacks));
}

}  // namespace travo::platform
