// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system-wide record shortcut: one key combination held for the whole desktop through the
// desktop platform (DesktopPlatform::grabKey), so its presses reach us whichever window has the
// focus, and the lock keys don't disable it. Command is the Super key, Option is Alt (KeyCombo).
//
// registerCombo() fails (returns false) when another client holds the combination; nothing of
// ours stays grabbed then. Each press (not the key's auto-repeat) calls `action` on the GUI
// thread, posted, never from inside the display's event handling.
//
// Lives on the GUI thread; where the desktop has no global hotkeys nothing registers.

#include <functional>
#include <memory>

#include "KeyCombo.h"
#include "Platform/DesktopPlatform.h"

namespace travo::app {

class GlobalHotkey {
public:
    GlobalHotkey(std::shared_ptr<DesktopPlatform> platform, std::function<void()> action);
    ~GlobalHotkey();
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;

    // Releases the current combination, then grabs `combo`. False when it is taken or cannot be
    // grabbed at all (no display connection, no key at that position).
    bool registerCombo(const KeyCombo& combo);
    void unregister();
    bool isRegistered() const { return grab_ != nullptr; }

private:
    const std::shared_ptr<DesktopPlatform> platform_;
    std::function<void()> action_;
    std::unique_ptr<DesktopPlatform::KeyGrab> grab_;
};

}  // namespace travo::app
