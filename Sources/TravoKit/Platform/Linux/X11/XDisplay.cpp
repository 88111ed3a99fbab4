// SPDX-License-Identifier: GPL-3.0-or-later
#include <X11/Xlib.h>

#include "XUndefs.h"
#include "XDisplay.h"

#include <mutex>
#include <atomic>
#include <map>

#include "Base/Log.h"

namespace travo::x11 {

namespace {

// Xlib's answer to a lost connection is to end the process, which would take the recording being
// written with it. Our connections get an exit handler that returns instead: Xlib marks the
// connection dead, its calls fail from then on, and the capture stream (which watches its own
// XCB connection) ends the recording through the usual failure path, saving what it has.
// Connections opened by others keep Xlib's behaviour.
std::mutex ourDisplaysLock;
// Our open connections, each with whether its loss has been told already.
std::map<Display*, bool>& ourDisplays() {
    static std::map<Display*, bool> displays;
    return displays;
}
// The connection this thread is closing: XCloseDisplay talks to the server one last time.
thread_local Display* closing = nullptr;
XIOErrorHandler previousHandler = nullptr;

// Runs on the thread whose call found the connection gone. Xlib takes the display's user lock
// for that thread before calling the handlers (it expects to exit with it held); release it, so
// that other threads using or closing this display get failing calls instead of waiting forever.
void lostConnection(Display* display, void*) { XUnlockDisplay(display); }

int ioError(Display* display) {
    {
        if (display == closing) return 0;
        std::lock_guard<std::mutex> lock(ourDisplaysLock);
        auto it = ourDisplays().find(display);
        if (it != ourDisplays().end()) {
            static std::atomic<bool> told{false};
            if (!it->second && !told.exchange(true)) log::warning("the connection to the X display was lost");
            it->second = true;
            return 0;  // then lostConnection, which returns
        }
    }
    return previousHandler ? previousHandler(display) : 0;  // then that display's own exit handler
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        previousHandler = XSetIOErrorHandler(ioError);
        if (previousHandler == ioError) previousHandler = nullptr;
    });
}

}  // namespace

void DisplayCloser::operator()(_XDisplay* d) const {
    if (!d) return;
    {
        std::lock_guard<std::mutex> lock(ourDisplaysLock);
        ourDisplays().erase(d);
    }
    closing = d;
    XCloseDisplay(d);
    closing = nullptr;
}

DisplayPtr openDisplay(const std::string& name) {
    installHandler();
    Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!d) return nullptr;
    XSetIOErrorExitHandler(d, lostConnection, nullptr);
    std::lock_guard<std::mutex> lock(ourDisplaysLock);
    ourDisplays()[d] = false;
    return DisplayPtr(d);
}

}  // namespace travo::x11
