// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A camera for tests: it lists the devices the test chooses and delivers real test-pattern
// pictures (FFmpeg) one by one, stamped at the times the test chooses, through the same
// CameraSource interface as a real camera.

#include <atomic>
#include <gtest/gtest.h>

#include "Capture/CameraSource.h"
#include "Media/TestPattern.h"

namespace travo::test {

// A camera whose frames the test hands out one by one, at the times it chooses.
class PushCamera final : public CameraSource {
public:
    std::vector<CameraDevice> devices{{"cam-a", "Desk camera"}, {"cam-b", "Document camera"}};
    bool allowed = true;
    std::atomic<int> opened{0};
    CameraDevice openedDevice;

    Result<std::vector<CameraDevice>> cameras() override { return devices; }
    bool accessAllowed() override { return allowed; }
    Result<std::unique_ptr<CameraStream>> openStream(const CameraDevice& device, CameraStreamCallbacks cb) override {
        ++opened;
        openedDevice = device;
        callbacks = std::move(cb);
        return std::unique_ptr<CameraStream>(new Stream());
    }

    // Delivers the next test-pattern picture stamped `hostTime`, as the stream's thread would.
    void push(double hostTime) {
        if (!pattern) pattern = TestPattern::create(320, 240, 30).value();
        auto frame = pattern->next();
        ASSERT_TRUE(frame);
        frame->time = hostTime;
        callbacks.onFrame(std::move(*frame));
    }
    void vanish() { callbacks.onStop(Error("it was disconnected", "Camera")); }

private:
    struct Stream final : CameraStream {
        Status start() override { return {}; }
        void stop() override {}
    };
    CameraStreamCallbacks callbacks;
    std::unique_ptr<TestPattern> pattern;
};

}  // namespace travo::test
