// SPDX-License-Identifier: GPL-3.0-or-later
#include <X11/Xlib.h>

#include "XUndefs.h"
#include "PointerPollSource.h"

#include <chrono>
#include <pthread.h>

#include "Base/HostClock.h"
#include "XDisplay.h"

namespace travo::x11 {

namespace {
// Samples the X pointer on a thread of its own and derives events by comparing each sample with
// the previous one. start opens a display connection and moves it into the thread, which keeps it
// until the loop ends; stop raises quit_ and joins, so no handler call follows its return.
constexpr auto kInterval = std::chrono::milliseconds(4);  // the recorder keeps one move per 4 ms anyway
}

PointerPollSource::~PointerPollSource() { stop(); }

Status PointerPollSource::start(Handler handler) {
    // The thread stays joinable until stop has joined it, so a restart needs a stop first.
    if (thread_.joinable()) return Error("the pointer source is already running", "X11");
    DisplayPtr display = openDisplay(displayName_);
    if (!display) return Error("can't open the X display for the pointer", "X11");
    // An earlier stop left this true, and the new loop would end at once.
    quit_ = false;
    thread_ = std::thread([this, handler = std::move(handler), display = std::move(display)] {
        Display* d = display.get();
        Window rootWindow = DefaultRootWindow(d);
        int lastX = -1, lastY = -1;
        unsigned lastMask = 0;
        bool first = true;
        auto next = std::chrono::steady_clock::now();
        while (!quit_) {
            Window root = 0, child = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            // False when the pointer is on another screen. The sample is then skipped and the last
            // state kept, so differences show up at the next successful query.
            if (XQueryPointer(d, rootWindow, &root, &child, &x, &y, &wx, &wy, &mask)) {
                InputEvent e;
                e.timestampNanos = uint64_t(hostNow() * 1e9);
                e.location = {x - origin_.x, y - origin_.y};
                // The first sample only sets the baseline: a button already held at the start
                // yields no press.
                if (!first && (x != lastX || y != lastY)) {
                    e.type = (mask & Button1Mask)   ? InputEventType::leftDragged
                             : (mask & Button3Mask) ? InputEventType::rightDragged
                             : (mask & Button2Mask) ? InputEventType::otherDragged
                                                    : InputEventType::pointerMoved;
                    handler(e);
                }
                if (!first) {
                    struct Button {
                        unsigned mask;
                        InputEventType down, up;
                    };
                    const Button buttons[] = {{Button1Mask, InputEventType::leftDown, InputEventType::leftUp},
                                              {Button3Mask, InputEventType::rightDown, InputEventType::rightUp},
                                              {Button2Mask, InputEventType::otherDown, InputEventType::otherUp}};
                    for (const auto& b : buttons) {
                        // XOR leaves the buttons that changed: from Button1Mask to Button1Mask |
                        // Button3Mask only Button3Mask remains, giving one rightDown.
                        if ((mask ^ lastMask) & b.mask) {
                            e.type = (mask & b.mask) ? b.down : b.up;
                            handler(e);
                        }
                    }
                }
                first = false;
                lastX = x, lastY = y, lastMask = mask;
            }
            next += kInterval;
            auto now = std::chrono::steady_clock::now();
            // After a slow handler the schedule restarts from now instead of catching up in a
            // burst: a poll due at 4 ms but reached at 15 ms runs at once, the next at 19 ms.
            if (next < now) next = now;
            std::this_thread::sleep_until(next);
        }
    });
    pthread_setname_np(thread_.native_handle(), "travo-ptrpoll");
    return Status::success();
}

void PointerPollSource::stop() {
    quit_ = true;
    // Waits for the current sleep or handler call to finish. The handler must not call stop, as
    // the poll thread would be joining itself.
    if (thread_.joinable()) thread_.join();
}

}  // namespace travo::x11
