#pragma once
// The fallback input source for X servers without RECORD: polls the pointer every 4 ms on its
// own thread and connection, and reports moves, drags and presses and releases of buttons 1 to 3.
// It cannot see keys or scroll ticks (a wheel press is over before any poll), so the recorder
// logs no keys with it and says so through tracksKeys.
//
// Thread-safety: start and stop from one thread; the handler runs on the poll thread.

#include <atomic>
#include <string>
#include <thread>

#include "Capture/InputSources.h"

namespace travo::x11 {

class PointerPollSource final : public InputEventSource {
public:
    explicit PointerPollSource(std::string displayName = {}) : displayName_(std::move(displayName)) {}
    ~PointerPollSource() override;

    Status start(Handler handler) override;
    void stop() override;
    bool deliversKeys() const override { return false; }

private:
    std::string displayName_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace travo::x11
