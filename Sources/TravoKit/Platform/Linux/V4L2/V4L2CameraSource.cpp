#include "V4L2CameraSource.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <libudev.h>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "Media/CameraFrameDecoder.h"

namespace travo::platform {

namespace {

constexpr const char* kDomain = "Camera";
constexpr int kBufferCount = 4;
constexpr int kWantedFps = 30;

// An open file descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do rc = ::ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

Error systemError(const std::string& what, int code) { return Error(what + " (" + std::strerror(code) + ").", kDomain, code); }

Result<Fd> openNode(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    const int code = errno;
    if (code == ENOENT || code == ENODEV || code == ENXIO)
        return systemError("There's no camera at " + path + " any more", code);
    if (code == EACCES || code == EPERM)
        return systemError("Zentrope may not open the camera " + path +
                               "; add your user to the \"video\" group and log in again",
                           code);
    return systemError("Couldn't open the camera " + path, code);
}

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
};
struct EnumerateDeleter {
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
struct DeviceDeleter {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
struct MonitorDeleter {
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};

struct Candidate {
    std::string node;
    std::string serial;   // ID_SERIAL, may be empty
    std::string product;  // ID_V4L_PRODUCT, may be empty
    int number = 0;       // N of /dev/videoN
};

int nodeNumber(const std::string& node) {
    auto name = std::filesystem::path(node).filename().string();
    if (name.rfind("video", 0) != 0) return 1 << 20;
    try {
        return std::stoi(name.substr(5));
    } catch (...) {
        return 1 << 20;
    }
}

// The video4linux nodes udev knows, else (no udev database, e.g. in a container) /dev/video*.
std::vector<Candidate> candidates() {
    std::vector<Candidate> list;
    std::unique_ptr<udev, UdevDeleter> u(udev_new());
    if (u) {
        std::unique_ptr<udev_enumerate, EnumerateDeleter> e(udev_enumerate_new(u.get()));
        if (e && udev_enumerate_add_match_subsystem(e.get(), "video4linux") >= 0 &&
            udev_enumerate_scan_devices(e.get()) >= 0) {
            udev_list_entry* entry;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
                std::unique_ptr<udev_device, DeviceDeleter> d(
                    udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
                if (!d) continue;
                const char* node = udev_device_get_devnode(d.get());
                if (!node || nodeNumber(node) == (1 << 20)) continue;
                const char* serial = udev_device_get_property_value(d.get(), "ID_SERIAL");
                const char* product = udev_device_get_property_value(d.get(), "ID_V4L_PRODUCT");
                list.push_back({node, serial ? serial : "", product ? product : "", nodeNumber(node)});
            }
        }
    }
    if (list.empty()) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            std::string node = entry.path().string();
            if (nodeNumber(node) != (1 << 20)) list.push_back({node, "", "", nodeNumber(node)});
        }
    }
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
    return list;
}

using Mode = V4L2Mode;

double maxFpsOf(int fd, uint32_t fourcc, uint32_t w, uint32_t h) {
    v4l2_frmivalenum iv{};
    iv.pixel_format = fourcc;
    iv.width = w;
    iv.height = h;
    double best = 0;
    for (iv.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
        const v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
        if (f.numerator > 0) best = std::max(best, double(f.denominator) / f.numerator);
        if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return best > 0 ? best : kWantedFps;  // drivers that don't say: assume they keep up
}

std::vector<Mode> modes(int fd) {
    std::vector<Mode> list;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        if (desc.pixelformat != V4L2_PIX_FMT_MJPEG && desc.pixelformat != V4L2_PIX_FMT_YUYV) continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                list.push_back({desc.pixelformat, size.discrete.width, size.discrete.height,
                                maxFpsOf(fd, desc.pixelformat, size.discrete.width, size.discrete.height)});
            } else {
                // Stepwise or continuous: 1080p when it fits, and the largest.
                const auto& s = size.stepwise;
                if (s.min_width <= 1920 && s.max_width >= 1920 && s.min_height <= 1080 && s.max_height >= 1080)
                    list.push_back({desc.pixelformat, 1920, 1080, maxFpsOf(fd, desc.pixelformat, 1920, 1080)});
                list.push_back({desc.pixelformat, s.max_width, s.max_height,
                                maxFpsOf(fd, desc.pixelformat, s.max_width, s.max_height)});
                break;
            }
        }
    }
    return list;
}

class V4L2Stream final : public CameraStream {
public:
    V4L2Stream(Fd fd, std::string node, uint32_t width, uint32_t height, std::unique_ptr<CameraFrameDecoder> decoder,
               CameraStreamCallbacks callbacks)
        : fd_(std::move(fd)),
          node_(std::move(node)),
          width_(width),
          height_(height),
          decoder_(std::move(decoder)),
          callbacks_(std::move(callbacks)) {}
    ~V4L2Stream() override { stop(); }

    Status start() override {
        if (thread_.joinable()) return {};
        v4l2_requestbuffers req{};
        req.count = kBufferCount;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_.get(), VIDIOC_REQBUFS, &req) < 0) return systemError("The camera " + node_ + " won't stream", errno);
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd_.get(), VIDIOC_QUERYBUF, &buf) < 0) return fail("The camera " + node_ + " won't stream");
            void* p = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), buf.m.offset);
            if (p == MAP_FAILED) return fail("The camera " + node_ + " won't share its buffers");
            buffers_.push_back({p, buf.length});
            if (xioctl(fd_.get(), VIDIOC_QBUF, &buf) < 0) return fail("The camera " + node_ + " won't stream");
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_.get(), VIDIOC_STREAMON, &type) < 0) return fail("The camera " + node_ + " won't start");
        running_ = true;
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "travo-v4l2");
            run();
        });
        return {};
    }

    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        release();
    }

private:
    struct Buffer {
        void* data;
        size_t length;
    };

    Status fail(const std::string& what) {
        int code = errno;
        release();
        return systemError(what, code);
    }

    void release() {
        if (fd_.get() >= 0 && !buffers_.empty()) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_.get(), VIDIOC_STREAMOFF, &type);
        }
        for (auto& b : buffers_) ::munmap(b.data, b.length);
        if (!buffers_.empty() && fd_.get() >= 0) {
            v4l2_requestbuffers req{};
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            xioctl(fd_.get(), VIDIOC_REQBUFS, &req);
        }
        buffers_.clear();
    }

    void ended(const Error& error) {
        running_ = false;
        if (callbacks_.onStop) callbacks_.onStop(error);
    }

    void run() {
        while (running_) {
            pollfd p{fd_.get(), POLLIN, 0};
            int rc = ::poll(&p, 1, 200);
            if (rc < 0) {
                if (errno == EINTR) continue;
                return ended(systemError("polling " + node_ + " failed", errno));
            }
            if (rc == 0) continue;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return ended(Error("it was disconnected", kDomain));
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_.get(), VIDIOC_DQBUF, &buf) < 0) {
                if (errno == EAGAIN) continue;
                if (errno == ENODEV || errno == EIO) return ended(Error("it was disconnected", kDomain));
                return ended(systemError("reading " + node_ + " failed", errno));
            }
            const bool monotonic = (buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            const double time =
                monotonic ? double(buf.timestamp.tv_sec) + double(buf.timestamp.tv_usec) * 1e-6 : hostNow();
            const bool usable = !(buf.flags & V4L2_BUF_FLAG_ERROR) && buf.index < buffers_.size() && buf.bytesused > 0;
            if (usable && (!callbacks_.wantsFrame || callbacks_.wantsFrame())) {
                auto frame = decoder_->decode(static_cast<const uint8_t*>(buffers_[buf.index].data), buf.bytesused, time);
                if (frame && callbacks_.onFrame) callbacks_.onFrame(std::move(*frame));
                else if (!frame) log::debug("camera " + node_ + ": " + frame.error().message);
            }
            if (xioctl(fd_.get(), VIDIOC_QBUF, &buf) < 0) {
                if (errno == ENODEV || errno == EIO) return ended(Error("it was disconnected", kDomain));
                return ended(systemError("reading " + node_ + " failed", errno));
            }
        }
    }

    Fd fd_;
    std::string node_;
    uint32_t width_, height_;
    std::unique_ptr<CameraFrameDecoder> decoder_;
    CameraStreamCallbacks callbacks_;
    std::vector<Buffer> buffers_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class UdevWatch final : public DeviceWatch {
public:
    static Result<std::unique_ptr<DeviceWatch>> start(std::function<void()> changed) {
        std::unique_ptr<UdevWatch> w(new UdevWatch());
        w->udev_.reset(udev_new());
        if (!w->udev_) return Error("Couldn't watch for cameras: udev is unavailable.", kDomain);
        w->monitor_.reset(udev_monitor_new_from_netlink(w->udev_.get(), "udev"));
        if (!w->monitor_) return Error("Couldn't watch for cameras: no udev events.", kDomain);
        udev_monitor_filter_add_match_subsystem_devtype(w->monitor_.get(), "video4linux", nullptr);
        if (udev_monitor_enable_receiving(w->monitor_.get()) < 0)
            return Error("Couldn't watch for cameras: udev events can't be received.", kDomain);
        w->wake_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (w->wake_.get() < 0) return systemError("Couldn't watch for cameras", errno);
        w->changed_ = std::move(changed);
        UdevWatch* self = w.get();
        w->thread_ = std::thread([self] {
            pthread_setname_np(pthread_self(), "travo-udev");
            self->run();
        });
        return std::unique_ptr<DeviceWatch>(std::move(w));
    }
    ~UdevWatch() override {
        if (thread_.joinable()) {
            uint64_t one = 1;
            (void)!::write(wake_.get(), &one, sizeof one);
            thread_.join();
        }
    }

private:
    UdevWatch() = default;
    void run() {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_.get()), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (fds[0].revents & POLLIN) {
                std::unique_ptr<udev_device, DeviceDeleter> d(udev_monitor_receive_device(monitor_.get()));
                if (d && changed_) changed_();
            }
        }
    }
    std::unique_ptr<udev, UdevDeleter> udev_;
    std::unique_ptr<udev_monitor, MonitorDeleter> monitor_;
    Fd wake_;
    std::function<void()> changed_;
    std::thread thread_;
};

}  // namespace

std::optional<V4L2Mode> chooseV4L2Mode(const std::vector<V4L2Mode>& list) {
    // Motion-JPEG wins ties: less to carry over USB.
    auto better = [](const Mode& a, const Mode& b) {
        if (a.area() != b.area()) return a.area() > b.area();
        if (std::min(a.maxFps, double(kWantedFps)) != std::min(b.maxFps, double(kWantedFps)))
            return a.maxFps > b.maxFps;
        return a.fourcc == V4L2_PIX_FMT_MJPEG && b.fourcc != V4L2_PIX_FMT_MJPEG;
    };
    std::optional<Mode> best;
    for (const auto& m : list)
        if (m.width == 1920 && m.height == 1080 && m.maxFps >= 15 && (!best || better(m, *best))) best = m;
    if (best) return best;
    for (const auto& m : list)
        if (m.maxFps >= 24 && (!best || better(m, *best))) best = m;
    if (best) return best;
    for (const auto& m : list)
        if (!best || better(m, *best)) best = m;
    return best;
}

Result<V4L2Node> probeV4L2Node(const std::string& path) {
    auto fd = openNode(path);
    if (!fd) return fd.error();
    v4l2_capability cap{};
    if (xioctl(fd->get(), VIDIOC_QUERYCAP, &cap) < 0)
        return Error(path + " isn't a camera (it is no Video4Linux device).", kDomain, errno);
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    V4L2Node node;
    node.path = path;
    node.card = reinterpret_cast<const char*>(cap.card);
    node.driver = reinterpret_cast<const char*>(cap.driver);
    node.captures = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    return node;
}

Result<std::vector<CameraDevice>> V4L2CameraSource::cameras() {
    std::vector<CameraDevice> list;
    std::map<std::string, int> seen;
    for (const auto& c : candidates()) {
        auto node = probeV4L2Node(c.node);
        if (!node || !node->captures) continue;
        std::string id = c.serial.empty() || seen.count(c.serial) ? c.node : c.serial;
        seen[c.serial]++;
        list.push_back({id, node->card.empty() ? (c.product.empty() ? c.node : c.product) : node->card});
    }
    return list;
}

bool V4L2CameraSource::accessAllowed() {
    auto list = candidates();
    if (list.empty()) return true;
    for (const auto& c : list) {
        int fd = ::open(c.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EACCES && errno != EPERM) return true;  // gone or busy: not a question of access
    }
    return false;
}

std::optional<std::string> V4L2CameraSource::nodeFor(const std::string& id) {
    for (const auto& c : candidates())
        if (c.serial == id || c.node == id) return c.node;
    if (id.rfind("/dev/", 0) == 0) return id;
    return std::nullopt;
}

Result<std::unique_ptr<CameraStream>> V4L2CameraSource::openStream(const CameraDevice& device,
                                                                  CameraStreamCallbacks callbacks) {
    auto path = nodeFor(device.id);
    if (!path) return Error("The camera \"" + device.name + "\" isn't connected any more.", kDomain);
    auto probed = probeV4L2Node(*path);
    if (!probed) return probed.error();
    if (!probed->captures) return Error(*path + " isn't a camera (it captures no video).", kDomain);
    auto fd = openNode(*path);
    if (!fd) return fd.error();
    auto mode = chooseV4L2Mode(modes(fd->get()));
    if (!mode) return Error("The camera " + *path + " offers neither Motion-JPEG nor YUYV pictures.", kDomain);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = mode->width;
    fmt.fmt.pix.height = mode->height;
    fmt.fmt.pix.pixelformat = mode->fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd->get(), VIDIOC_S_FMT, &fmt) < 0) return systemError("The camera " + *path + " refused its picture size", errno);
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = {1, uint32_t(kWantedFps)};
    xioctl(fd->get(), VIDIOC_S_PARM, &parm);  // a camera with a fixed rate keeps its own
    const auto input = fmt.fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG ? CameraFrameDecoder::Input::mjpeg
                                                                     : CameraFrameDecoder::Input::yuyv;
    auto decoder = CameraFrameDecoder::create(input, int(fmt.fmt.pix.width), int(fmt.fmt.pix.height),
                                              int(fmt.fmt.pix.bytesperline));
    if (!decoder) return decoder.error();
    log::info("camera " + *path + ": " + std::to_string(fmt.fmt.pix.width) + "x" + std::to_string(fmt.fmt.pix.height) +
              (input == CameraFrameDecoder::Input::mjpeg ? " Motion-JPEG" : " YUYV"));
    return std::unique_ptr<CameraStream>(new V4L2Stream(std::move(*fd), *path, fmt.fmt.pix.width, fmt.fmt.pix.height,
                                                        std::move(*decoder), std::move(callbacks)));
}

Result<std::unique_ptr<DeviceWatch>> V4L2CameraSource::watchDevices(std::function<void()> changed) {
    return UdevWatch::start(std::move(changed));
}

}  // namespace travo::platform

namespace travo::platform {
std::shared_ptr<CameraSource> makeV4L2CameraSource() { return std::make_shared<V4L2CameraSource>(); }
}  // namespace travo::platform
