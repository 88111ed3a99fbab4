// SPDX-License-Identifier: GPL-3.0-or-later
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
    // `origin`: the root position of global (0, 0), see rootOrigin().
    explicit PointerPollSource(std::string displayName = {}, Point origin = {})
        : displayName_(std::move(displayName)), origin_(origin) {}
    ~PointerPollSource() override;

    Status start(Handler handler) override;
    void stop() override;
    bool deliversKeys() const override { return false; }

private:
    std::string displayName_;
    Point origin_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace travo::x11
