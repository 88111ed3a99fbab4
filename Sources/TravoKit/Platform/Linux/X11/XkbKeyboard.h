// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X server's keyboard as xkbcommon reads it: the key layout used for shortcut labels, and a
// running modifier state fed from recorded key events.
//
// Thread-safety: one thread at a time.

#include <cstdint>
#include <memory>

#include <xcb/xcb.h>

#include "Base/Error.h"
#include "Capture/InputSources.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace travo::x11 {

class XkbKeyboard {
public:
    // Reads the core keyboard's keymap and current state from `connection`.
    static Result<std::unique_ptr<XkbKeyboard>> open(xcb_connection_t* connection);
    ~XkbKeyboard();

    // What every key types at its base level in the current keyboard group.
    KeyLayout layout() const;
    // Follows a recorded key press or release.
    void updateKey(uint32_t keyCode, bool down);
    // The `modifier` bits now active: Control, Alt (option), Shift, Super (command).
    uint32_t modifiers() const;
    // Keys that only change modifiers (Shift, Control, Alt, Super, Caps Lock, Num Lock,
    // level shifts, group switches).
    bool isModifierKey(uint32_t keyCode) const;

private:
    XkbKeyboard() = default;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

// The layout of the keyboard of the display named `displayName` (empty: $DISPLAY); an empty
// layout when it cannot be read.
KeyLayout currentKeyLayout(const std::string& displayName = {});

}  // namespace travo::x11
