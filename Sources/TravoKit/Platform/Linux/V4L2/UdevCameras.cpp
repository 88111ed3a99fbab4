// SPDX-License-Identifier: GPL-3.0-or-later
// Cameras through udev: enumerating the video4linux nodes with their serials and product names,
// and the "travo-udev" thread that watches a udev monitor for cameras coming and going.

#include "UdevCameras.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <libudev.h>

#include "V4L2Device.h"

namespace travo::platform::v4l2 {

namespace {

// Finds camera nodes and reports when they may have changed. Listing asks udev first and falls
// back to the names in /dev when udev yields nothing; both paths keep only nodes with a video
// number and sort by it. Watching runs a thread that sleeps on two descriptors, the udev monitor
// and an eventfd by which the destructor ends it. The deleters let each udev handle be released on
// every return path.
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

// Gives 10 for "/dev/video10", so it sorts after video2, which a text comparison would get wrong.
// Any other name, a missing number or one too large for int gives 1 << 20, which callers treat as
// "not a camera node".
int nodeNumber(const std::string& node) {
    auto name = std::filesystem::path(node).filename().string();
    if (name.rfind("video", 0) != 0) return 1 << 20;
    try {
        return std::stoi(name.substr(5));
    } catch (...) {
        return 1 << 20;
    }
}

class UdevWatch final : public DeviceWatch {
public:
    static Result<std::unique_ptr<DeviceWatch>> start(std::function<void()> changed) {
        std::unique_ptr<UdevWatch> w(new UdevWatch());
        w->udev_.reset(udev_new());
        if (!w->udev_) return Error("Couldn't watch for cameras: udev is unavailable.", kDomain);
        // "udev" selects events sent after udev has processed its rules, not the kernel's raw
        // ones.
        w->monitor_.reset(udev_monitor_new_from_netlink(w->udev_.get(), "udev"));
        if (!w->monitor_) return Error("Couldn't watch for cameras: no udev events.", kDomain);
        // The filter is set before receiving is enabled, so events of other subsystems don't queue
        // up.
        udev_monitor_filter_add_match_subsystem_devtype(w->monitor_.get(), "video4linux", nullptr);
        if (udev_monitor_enable_receiving(w->monitor_.get()) < 0)
            return Error("Couldn't watch for cameras: udev events can't be received.", kDomain);
        w->wake_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (w->wake_.get() < 0) return systemError("Couldn't watch for cameras", errno);
        w->changed_ = std::move(changed);
        UdevWatch* self = w.get();
        // The thread starts last, when everything run() reads is in place. The raw pointer stays
        // valid because moving the unique_ptr leaves the object where it is, and the destructor
        // joins the thread.
        w->thread_ = std::thread([self] {
            pthread_setname_np(pthread_self(), "travo-udev");
            self->run();
        });
        return std::unique_ptr<DeviceWatch>(std::move(w));
    }
    // Wakes the thread and waits for it before the members it uses are destroyed. A watch whose
    // start() failed has no thread to join. Must not be run from within changed_, as a thread
    // can't join itself.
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
            // Checked before the monitor, so a pending device event isn't reported once shutdown
            // has begun.
            if (fds[1].revents) return;
            if (fds[0].revents & POLLIN) {
                // The event has to be received even though its content isn't used, or poll() would
                // return again at once. The action isn't examined, so changed_ runs on this thread
                // for each video4linux event, and a camera with two nodes causes two calls.
                std::unique_ptr<udev_device, DeviceDeleter> d(udev_monitor_receive_device(monitor_.get()));
                if (d && changed_) changed_();
            }
        }
    }
    // Members are destroyed in reverse order, so the monitor goes before the udev context it came
    // from.
    std::unique_ptr<udev, UdevDeleter> udev_;
    std::unique_ptr<udev_monitor, MonitorDeleter> monitor_;
    Fd wake_;
    std::function<void()> changed_;
    std::thread thread_;
};

}  // namespace

// No node is opened here, so a listed one isn't necessarily able to capture.
std::vector<Candidate> candidates() {
    std::vector<Candidate> list;
    std::unique_ptr<udev, UdevDeleter> u(udev_new());
    if (u) {
        std::unique_ptr<udev_enumerate, EnumerateDeleter> e(udev_enumerate_new(u.get()));
        if (e && udev_enumerate_add_match_subsystem(e.get(), "video4linux") >= 0 &&
            udev_enumerate_scan_devices(e.get()) >= 0) {
            udev_list_entry* entry;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
                std::unique_ptr<udev_device, DeviceDeleter> d(udev_device_new_from_syspath(u.get(),
                                                                                           udev_list_entry_get_name(entry)));
                if (!d) continue;
                const char* node = udev_device_get_devnode(d.get());
                // Skips devices without a node in /dev and video4linux nodes of other kinds, such
                // as radios.
                if (!node || nodeNumber(node) == (1 << 20)) continue;
                const char* serial = udev_device_get_property_value(d.get(), "ID_SERIAL");
                const char* product = udev_device_get_property_value(d.get(), "ID_V4L_PRODUCT");
                list.push_back({node, serial ? serial : "", product ? product : "", nodeNumber(node)});
            }
        }
    }
    // Serial and product stay empty on this path, as the directory gives names only. With the
    // error code passed in, a /dev that can't be opened gives an empty list instead of an
    // exception.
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

Result<std::unique_ptr<DeviceWatch>> watchCameras(std::function<void()> changed) {
    return UdevWatch::start(std::move(changed));
}

}  // namespace travo::platform::v4l2
