#pragma once
// The system-wide record shortcut: one key combination grabbed on the X root window, so its
// presses reach us whichever window has the focus. The combination is grabbed four times, plain
// and with Num Lock, Caps Lock and both, so the lock keys don't disable it. Command is the Super
// key, Option is Alt (KeyCombo).
//
// registerCombo() fails (returns false) when another client holds any of the four grabs (the X
// server answers BadAccess); nothing of ours stays grabbed then. Each press (not the key's
// auto-repeat) calls `action` on the GUI thread, posted, never from inside the X event handling.
//
// Lives on the GUI thread of a Qt application on the xcb platform; elsewhere nothing registers.

#include <cstdint>
#include <functional>
#include <optional>

#include <QAbstractNativeEventFilter>

#include "KeyCombo.h"

namespace travo::app {

class GlobalHotkey : public QAbstractNativeEventFilter {
public:
    explicit GlobalHotkey(std::function<void()> action);
    ~GlobalHotkey() override;
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;

    // Releases the current combination, then grabs `combo`. False when it is taken or cannot be
    // grabbed at all (no X server, no key at that position).
    bool registerCombo(const KeyCombo& combo);
    void unregister();
    bool isRegistered() const { return grabbed_.has_value(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        uint32_t keycode = 0;
        uint16_t modifiers = 0;  // X modifier mask without the lock keys
    };
    std::function<void()> action_;
    std::optional<Grab> grabbed_;
    uint16_t numLockMask_ = 0;
    uint32_t lastReleaseTime_ = 0;
    bool installed_ = false;
};

}  // namespace travo::app
