#include "X11ScreenSource.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "Image/PlanePool.h"
#include "Image/Yuv420Conversion.h"
#include "Platform/Linux/LinuxCapture.h"
#include "XcbConnection.h"

namespace travo::platform {

namespace {

struct Monitor {
    uint32_t id;
    Rect rootRect;  // root-window pixels
    std::string name;
    bool primary;
};

std::vector<Monitor> monitors(XcbConnection& c) {
    std::vector<Monitor> out;
    XcbReply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1), nullptr));
    if (r) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            out.push_back({m->name, Rect(m->x, m->y, m->width, m->height), c.atomName(m->name), m->primary != 0});
        }
    }
    if (out.empty())  // no RandR: the whole screen is one display
        out.push_back({1, Rect(0, 0, c.screen()->width_in_pixels, c.screen()->height_in_pixels), "screen", true});
    return out;
}

// The root position of global (0, 0): the main monitor's top-left corner.
Point rootOrigin(const std::vector<Monitor>& ms) {
    for (const auto& m : ms)
        if (m.primary) return m.rootRect.origin;
    for (const auto& m : ms)
        if (m.rootRect.origin == Point{0, 0}) return {0, 0};
    return ms.front().rootRect.origin;
}

std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) return {};
    std::string s(bytes->begin(), bytes->end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

std::string processName(int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The EWMH window type as a layer: 0 for application windows, else where the type would stack.
// An untyped window counts as normal (the EWMH default for managed windows).
int windowLayer(XcbConnection& c, xcb_window_t w) {
    auto types = c.cardinals(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    if (!types || types->empty()) return 0;
    struct Kind {
        const char* name;
        int layer;
    };
    static constexpr Kind kinds[] = {
        {"_NET_WM_WINDOW_TYPE_NORMAL", 0},        {"_NET_WM_WINDOW_TYPE_DIALOG", 0},
        {"_NET_WM_WINDOW_TYPE_UTILITY", 0},       {"_NET_WM_WINDOW_TYPE_TOOLBAR", 0},
        {"_NET_WM_WINDOW_TYPE_SPLASH", 0},        {"_NET_WM_WINDOW_TYPE_DESKTOP", -1},
        {"_NET_WM_WINDOW_TYPE_DOCK", 20},         {"_NET_WM_WINDOW_TYPE_MENU", 24},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", 24}, {"_NET_WM_WINDOW_TYPE_POPUP_MENU", 24},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", 25},      {"_NET_WM_WINDOW_TYPE_NOTIFICATION", 25},
        {"_NET_WM_WINDOW_TYPE_COMBO", 24},        {"_NET_WM_WINDOW_TYPE_DND", 25},
    };
    // The first type the window lists that we know is the one it means.
    for (uint32_t t : *types) {
        std::string name = c.atomName(t);
        for (const auto& k : kinds)
            if (name == k.name) return k.layer;
    }
    return 0;
}

std::optional<ShareableWindow> describeWindow(XcbConnection& c, xcb_window_t w, Point origin) {
    auto* conn = c.get();
    XcbReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr));
    XcbReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> pos(
        xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, c.root(), 0, 0), nullptr));
    if (!attrs || !geo || !pos) return std::nullopt;
    ShareableWindow sw;
    sw.id = w;
    sw.frame = Rect(pos->dst_x - origin.x, pos->dst_y - origin.y, geo->width, geo->height);
    sw.onScreen = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    sw.title = text(c.property(w, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING")));
    if (sw.title.empty()) sw.title = text(c.property(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY));
    if (auto pid = c.cardinals(w, "_NET_WM_PID", XCB_ATOM_CARDINAL); pid && !pid->empty()) sw.pid = (*pid)[0];
    if (auto cls = c.property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        // "instance\0Class\0": the class names the application.
        std::string both(cls->begin(), cls->end());
        size_t nul = both.find('\0');
        if (nul != std::string::npos) sw.appName = text(std::vector<uint8_t>(both.begin() + long(nul) + 1, both.end()));
    }
    if (sw.appName.empty() && sw.pid > 0) sw.appName = processName(sw.pid);
    sw.ownedByUs = sw.pid == int64_t(getpid());
    sw.decoratedFrame = sw.frame;
    if (auto e = c.cardinals(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL); e && e->size() == 4) {
        double left = (*e)[0], right = (*e)[1], top = (*e)[2], bottom = (*e)[3];
        sw.decoratedFrame = Rect(sw.frame.minX() - left, sw.frame.minY() - top, sw.frame.width() + left + right,
                                 sw.frame.height() + top + bottom);
    }
    sw.layer = windowLayer(c, w);
    if (auto opacity = c.cardinals(w, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL); opacity && !opacity->empty())
        sw.alpha = double((*opacity)[0]) / 0xffffffffu;
    return sw;
}

std::vector<xcb_window_t> clientWindows(XcbConnection& c) {
    for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
        if (auto list = c.cardinals(c.root(), name, XCB_ATOM_WINDOW)) {
            std::vector<xcb_window_t> out(list->rbegin(), list->rend());  // front to back
            return out;
        }
    }
    // No EWMH window manager: mapped top-level windows that are not override-redirect.
    std::vector<xcb_window_t> out;
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
    if (!tree) return out;
    xcb_window_t* kids = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        XcbReply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), kids[i]), nullptr));
        if (a && !a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(kids[i]);
    }
    return out;
}

// --- shared-memory frames

struct ShmBuffer {
    uint32_t seg = 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    std::atomic<bool> busy{false};
};

// A set of XShm segments. Frames handed out keep the pool (and the connection it was attached on)
// alive through their keeper, so a stream may stop while frames are still being encoded.
class ShmPool {
public:
    ShmPool(std::shared_ptr<XcbConnection> conn) : conn_(std::move(conn)) {}
    ~ShmPool() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& b : buffers_) {
            xcb_shm_detach(conn_->get(), b->seg);
            shmdt(b->data);
        }
        xcb_flush(conn_->get());
    }

    Status add(size_t size) {
        auto b = std::make_unique<ShmBuffer>();
        int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return Error(std::string("shared memory: ") + std::strerror(errno), "X11");
        void* p = shmat(id, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return Error(std::string("shared memory: ") + std::strerror(errno), "X11");
        }
        b->seg = xcb_generate_id(conn_->get());
        xcb_generic_error_t* err = xcb_request_check(conn_->get(), xcb_shm_attach_checked(conn_->get(), b->seg, uint32_t(id), 0));
        // Marked for removal at once: the segment goes away with its last user, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (err) {
            std::free(err);
            shmdt(p);
            return Error("The X server refused the shared-memory segment (MIT-SHM).", "X11");
        }
        b->data = static_cast<uint8_t*>(p);
        b->size = size;
        std::lock_guard<std::mutex> lock(mutex_);
        buffers_.push_back(std::move(b));
        return {};
    }

    ShmBuffer* acquire() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& b : buffers_) {
            bool expected = false;
            if (b->busy.compare_exchange_strong(expected, true)) return b.get();
        }
        return nullptr;
    }

private:
    std::shared_ptr<XcbConnection> conn_;
    std::mutex mutex_;  // guards buffers_ (the list, not the busy flags)
    std::vector<std::unique_ptr<ShmBuffer>> buffers_;
};

std::shared_ptr<const void> keeperFor(std::shared_ptr<ShmPool> pool, ShmBuffer* buffer) {
    return std::shared_ptr<const void>(buffer, [pool](const void* p) {
        static_cast<ShmBuffer*>(const_cast<void*>(p))->busy.store(false);
    });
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
        } else {
            if (!std::any_of(ms.begin(), ms.end(), [&](const Monitor& m) { return m.id == filter_.display.id; }))
                return Error(ErrorKind::targetGone);
        }
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return {};
    }

    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (conn_ && pixmap_) {
            xcb_free_pixmap(conn_->get(), pixmap_);
            pixmap_ = 0;
        }
        if (conn_ && filter_.kind == CaptureFilter::Kind::window && redirected_) {
            xcb_composite_unredirect_window(conn_->get(), filter_.window.id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            redirected_ = false;
        }
        if (conn_) xcb_flush(conn_->get());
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
        xcb_generic_error_t* err = xcb_request_check(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, &mask));
        if (err) {
            std::free(err);
            return Error(ErrorKind::targetGone);
        }
        xcb_composite_redirect_window(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected_ = true;
        return refreshWindow() ? Status{} : Status(Error(ErrorKind::targetGone));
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
        return true;
    }

    void stopWith(const Error& error) {
        running_ = false;
        if (callbacks_.onStop) callbacks_.onStop(error);
    }

    // Returns false when the stream must end.
    bool pollWindowEvents() {
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_->get())) {
            uint8_t type = e->response_type & 0x7f;
            if (type == XCB_DESTROY_NOTIFY) {
                std::free(e);
                return false;
            }
            if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY) changed = true;
            if (type == XCB_UNMAP_NOTIFY) {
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

    bool grabDisplay(double now, int64_t tick) {
        // Twice a second, check that the monitor is still there (unplugged, or removed by xrandr).
        if (tick % std::max(1, config_.fps / 2) == 0) {
            auto ms = monitors(*conn_);
            if (!std::any_of(ms.begin(), ms.end(), [&](const Monitor& m) { return m.id == filter_.display.id; }))
                return false;
        }
        if (callbacks_.wantsFrame && !callbacks_.wantsFrame()) return true;  // it would be dropped
        ShmBuffer* buffer = pool_->acquire();
        if (!buffer) return true;  // every buffer is still in use downstream: drop this grab
        auto keeper = keeperFor(pool_, buffer);
        std::optional<PlanePool::Buffer> yuv;
        if (convertsToYuv_ && !(yuv = planes_->tryAcquire())) return true;  // likewise
        Rect src = config_.sourceRect.value_or(Rect(0, 0, filter_.display.frame.width(), filter_.display.frame.height()));
        double s = filter_.pointPixelScale;
        int x = int(std::lround((filter_.display.frame.minX() + src.minX()) * s + origin_.x));
        int y = int(std::lround((filter_.display.frame.minY() + src.minY()) * s + origin_.y));
        auto* c = conn_->get();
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

    bool grabWindow(double now) {
        if (!pollWindowEvents()) return false;
        if (!pixmap_) return true;
        if (callbacks_.wantsFrame && !callbacks_.wantsFrame()) return true;
        ShmBuffer* buffer = pool_->acquire();
        if (!buffer) return true;
        auto keeper = keeperFor(pool_, buffer);
        auto* c = conn_->get();
        const int W = config_.width, H = config_.height;
        const bool direct = winW_ >= W && winW_ <= W + 1 && winH_ >= H && winH_ <= H + 1;
        xcb_generic_error_t* err = nullptr;
        if (direct) {
            XcbReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
                c, xcb_shm_get_image(c, pixmap_, 0, 0, uint16_t(W), uint16_t(H), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, buffer->seg, 0),
                &err));
        } else {
            size_t bytes = size_t(winW_) * size_t(winH_) * 4;
            if (!temp_ || tempSize_ < bytes) {
                temp_ = std::make_shared<ShmPool>(conn_);
                if (!temp_->add(bytes)) return true;
                tempSize_ = bytes;
                tempBuffer_ = temp_->acquire();
            }
            XcbReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
                c,
                xcb_shm_get_image(c, pixmap_, 0, 0, uint16_t(winW_), uint16_t(winH_), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                  tempBuffer_->seg, 0),
                &err));
        }
        if (err) {
            std::free(err);
            // The pixmap went stale (resize, unmap) or the window is gone: find out which.
            return refreshWindow();
        }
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
        if (callbacks_.onFrame) callbacks_.onFrame(std::move(f));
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
        if (callbacks_.onFrame) callbacks_.onFrame(std::move(f));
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
    // Window capture, grab thread only:
    bool redirected_ = false;
    xcb_pixmap_t pixmap_ = 0;
    int winW_ = 0, winH_ = 0, depth_ = 24;
    std::shared_ptr<ShmPool> temp_;
    ShmBuffer* tempBuffer_ = nullptr;
    size_t tempSize_ = 0;
};

}  // namespace

Result<ShareableContent> X11ScreenSource::shareableContent() {
    auto conn = XcbConnection::open();
    if (!conn) return conn.error();
    XcbConnection& c = **conn;
    auto ms = monitors(c);
    Point origin = rootOrigin(ms);
    ShareableContent content;
    for (const auto& m : ms) {
        ShareableDisplay d;
        d.id = m.id;
        d.frame = Rect(m.rootRect.minX() - origin.x, m.rootRect.minY() - origin.y, m.rootRect.width(), m.rootRect.height());
        d.scale = 1;
        d.name = m.name;
        d.main = m.rootRect.origin == origin;
        content.displays.push_back(d);
    }
    std::stable_partition(content.displays.begin(), content.displays.end(), [](const ShareableDisplay& d) { return d.main; });
    for (xcb_window_t w : clientWindows(c))
        if (auto sw = describeWindow(c, w, origin)) content.windows.push_back(*sw);
    return content;
}

Result<std::unique_ptr<ScreenStream>> X11ScreenSource::openStream(const CaptureFilter& filter,
                                                                  const StreamConfiguration& config,
                                                                  ScreenStreamCallbacks callbacks) {
    if (config.width <= 0 || config.height <= 0) return Error("empty capture size", "X11");
    return std::unique_ptr<ScreenStream>(new X11ScreenStream(filter, config, std::move(callbacks)));
}

std::shared_ptr<ScreenSource> makeX11ScreenSource() { return std::make_shared<X11ScreenSource>(); }

}  // namespace travo::platform
