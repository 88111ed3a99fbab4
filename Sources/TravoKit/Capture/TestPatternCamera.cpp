// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestPatternCamera.h"

#include <atomic>
#include <cmath>
#include <thread>

#include <pthread.h>
#include <time.h>

#include "Base/HostClock.h"
#include "Media/TestPattern.h"

namespace travo {

namespace {

// Plays a generated picture as a live camera. A stream owns one thread that sleeps until the next
// due time, asks whether a frame is wanted, pulls one from the pattern and passes it to the
// callbacks, until stop() clears the shared atomic flag and joins the thread. One source offers
// just this camera; the other lists it after the cameras of a wrapped source and picks between the
// two by device id. Due times are absolute monotonic times, so hostNow() has to count on that same
// clock.
void sleepUntil(double hostTime) {
    timespec ts{};
    ts.tv_sec = time_t(std::floor(hostTime));
    ts.tv_nsec = long((hostTime - std::floor(hostTime)) * 1e9);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

class TestPatternStream final : public CameraStream {
public:
    TestPatternStream(std::unique_ptr<TestPattern> pattern, int fps, CameraStreamCallbacks callbacks)
        : pattern_(std::move(pattern)), fps_(fps), callbacks_(std::move(callbacks)) {}
    // The thread uses pattern_ and callbacks_, so it must be joined before the members are
    // destroyed.
    ~TestPatternStream() override { stop(); }

    Status start() override {
        // A thread that ended by itself after an error stays joinable until stop() joins it, so a
        // new start takes effect only after stop().
        if (thread_.joinable()) return {};
        // Set before the thread exists; otherwise run() could read false and return at once.
        running_ = true;
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "travo-testcam");
            run();
        });
        return {};
    }

    void stop() override {
        // The sleep is not interrupted, so the join can wait about one frame period (33 ms at 30
        // fps) plus any callback in progress. Once it returns, no callback runs.
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        const double period = 1.0 / fps_;
        double due = hostNow();
        while (running_) {
            sleepUntil(due);
            if (!running_) break;
            // Counting from the previous due time, not from now, keeps small delays from adding
            // up. It also comes before the skip below, so a skipped frame still waits for its next
            // slot instead of spinning.
            due += period;
            // A sleeper that fell far behind (a suspended process) starts afresh instead of
            // bursting out the frames it missed.
            if (hostNow() > due + 5 * period) due = hostNow() + period;
            // A refused frame is never generated, so the pattern does not advance for it.
            if (callbacks_.wantsFrame && !callbacks_.wantsFrame()) continue;
            auto frame = pattern_->next();
            if (!frame) {
                if (callbacks_.onStop) callbacks_.onStop(frame.error());
                return;
            }
            frame->time = hostNow();
            if (callbacks_.onFrame) callbacks_.onFrame(std::move(*frame));
        }
    }

    std::unique_ptr<TestPattern> pattern_;
    int fps_;
    CameraStreamCallbacks callbacks_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class TestPatternCameraSource final : public CameraSource {
public:
    TestPatternCameraSource(int width, int height, int fps) : width_(width), height_(height), fps_(fps) {}

    Result<std::vector<CameraDevice>> cameras() override {
        return std::vector<CameraDevice>{{kTestPatternCameraID, "Test pattern"}};
    }
    bool accessAllowed() override { return true; }
    Result<std::unique_ptr<CameraStream>> openStream(const CameraDevice&, CameraStreamCallbacks callbacks) override {
        auto pattern = TestPattern::create(width_, height_, fps_);
        if (!pattern) return pattern.error();
        return std::unique_ptr<CameraStream>(new TestPatternStream(std::move(*pattern), fps_, std::move(callbacks)));
    }

private:
    int width_, height_, fps_;
};

class WithTestPattern final : public CameraSource {
public:
    explicit WithTestPattern(std::shared_ptr<CameraSource> real)
        : real_(std::move(real)), pattern_(makeTestPatternCameraSource()) {}

    Result<std::vector<CameraDevice>> cameras() override {
        std::vector<CameraDevice> list;
        if (real_) {
            auto found = real_->cameras();
            if (!found) return found.error();
            list = std::move(*found);
        }
        list.push_back({kTestPatternCameraID, "Test pattern"});
        return list;
    }
    // Without a real source only the pattern is left, and it needs no permission.
    bool accessAllowed() override { return !real_ || real_->accessAllowed(); }
    Result<std::unique_ptr<CameraStream>> openStream(const CameraDevice& device, CameraStreamCallbacks callbacks) override {
        // Tested before real_, so the pattern opens even when there is no real source.
        if (device.id == kTestPatternCameraID) return pattern_->openStream(device, std::move(callbacks));
        if (!real_) return Error("No camera is connected.", "Camera");
        return real_->openStream(device, std::move(callbacks));
    }
    Result<std::unique_ptr<DeviceWatch>> watchDevices(std::function<void()> changed) override {
        if (!real_) return CameraSource::watchDevices(std::move(changed));
        return real_->watchDevices(std::move(changed));
    }

private:
    std::shared_ptr<CameraSource> real_;
    std::shared_ptr<CameraSource> pattern_;
};

}  // namespace

std::shared_ptr<CameraSource> makeTestPatternCameraSource(int width, int height, int fps) {
    return std::make_shared<TestPatternCameraSource>(width, height, fps);
}

std::shared_ptr<CameraSource> withTestPattern(std::shared_ptr<CameraSource> real) {
    return std::make_shared<WithTestPattern>(std::move(real));
}

}  // namespace travo
