// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A global hotkey: a key code and a modifier mask, in the stored form the settings keep
// ({"keyCode": n, "modifiers": m}).
//
// The key code names a key by its position on the keyboard, in the classic virtual key code
// numbering (23 is the key that types 5 on a US layout, 0 the one that types A, 49 Space), so
// that a stored hotkey means the same physical keys whatever the layout. On X11 a code becomes
// an X key code through the key's XKB position name (keyCode 0 = "AC01"); its label comes from
// what the current X keyboard layout types there. The mask keeps the classic bits of the stored
// form: Super 0x100, Shift 0x200, Alt 0x800, Control 0x1000.
//
// A plain value; keyName() and label() read the desktop's keyboard layout (the layout source the
// desktop platform installs at start) unless given a layout, so call them on the GUI thread or
// with a layout read once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

#include "Capture/InputSources.h"

namespace travo::app {

struct KeyCombo {
    static constexpr uint32_t super = 0x100;
    static constexpr uint32_t shift = 0x200;
    static constexpr uint32_t alt = 0x800;
    static constexpr uint32_t control = 0x1000;

    // The default hotkey, Alt+Super+R: no Linux desktop binds it (GNOME, Plasma and Xfce leave
    // Alt+Super to a few accessibility keys), applications leave Super to the desktop, and
    // the left hand presses it alone (Super and Alt side by side, R above them).
    uint32_t keyCode = 15;
    uint32_t modifiers = alt | super;

    // The default pause hotkey, Alt+Super+P: the record hotkey's modifiers, on a key no desktop
    // binds with them either (GNOME's Alt+Super keys are 8, =, -, S and the arrows).
    static KeyCombo defaultPause() { return {35, alt | super}; }

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;

    // "⌃", "⌥", "⇧", "⌘" for the modifiers present, in that order, then keyName(keyCode).
    std::string label() const;
    std::string label(const KeyLayout& layout) const;

    // The fixed names of the special keys ("↩", "⇥", "Space", "⌫", "esc", arrows, "F1"...
    // "F12"); any other key is what the layout types there without modifiers, upper-cased; "?"
    // when there is no keyboard layout data or the layout types nothing there.
    static std::string keyName(uint32_t keyCode);
    static std::string keyName(uint32_t keyCode, const KeyLayout& layout);

    // A combo from a key press while the user records a new shortcut: `xKeyCode` is the event's
    // X key code (QKeyEvent::nativeScanCode on X11); Super, Shift, Alt and Control give the four
    // bits. Nothing unless Super, Alt or Control is held, or when the key has no code.
    static std::optional<KeyCombo> fromKeyEvent(uint32_t xKeyCode, bool superHeld, bool shiftHeld, bool altHeld,
                                                bool controlHeld, const KeyLayout& layout);

    // The X key code of this combo's key in `layout`, for grabbing it; nothing when the layout
    // has no key at that position.
    std::optional<uint32_t> xKeyCode(const KeyLayout& layout) const;

    // Where keyName(code) and label() read the keyboard layout; none: an empty layout.
    static void setLayoutSource(std::function<KeyLayout()> source);
    static KeyLayout currentLayout();

    // {"keyCode":n,"modifiers":m}, compact, in that key order.
    QByteArray toJson() const;
    // Both keys required, each an unsigned 32-bit integer.
    static std::optional<KeyCombo> fromJson(const QByteArray& json);
};

}  // namespace travo::app
