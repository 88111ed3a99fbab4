// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text caret of the focused element through AT-SPI2 (libatspi), and where the focused element
// is when it is a password field (its role, never its text).
//
// libatspi keeps process-wide state and dispatches the accessibility bus on one GLib main
// context. This source runs that context on a thread of its own ("travo-atspi"): it follows focus
// and caret-moved events there, and every query is handed to that thread and waited for. Each
// accessibility call gives up after 0.1 s, so a hung application only delays the caller.
//
// Only one instance should exist per process (libatspi is initialised once).
// Thread-safety: focusedCaret may be called from any one thread at a time.

#include <memory>
#include <optional>

#include "Capture/InputSources.h"

namespace travo::atspi {

class AtspiCaretSource final : public CaretSource {
public:
    // Null when the accessibility bus can't be reached (no session bus, no at-spi-bus-launcher).
    // `origin`: where global (0, 0) lies in the screen coordinates AT-SPI reports (the root
    // window's); carets come back in global points.
    static std::unique_ptr<AtspiCaretSource> create(Point origin = {});
    // Whether the accessibility bus is reachable from this process now.
    static bool accessibilityBusReachable();
    ~AtspiCaretSource() override;

    std::optional<Rect> focusedCaret() override;
    // The focused element's extents when its role is password text.
    std::optional<Rect> focusedPasswordField() override;

private:
    struct Worker;
    AtspiCaretSource() = default;
    std::shared_ptr<Worker> worker_;
    Point origin_;
};

}  // namespace travo::atspi
