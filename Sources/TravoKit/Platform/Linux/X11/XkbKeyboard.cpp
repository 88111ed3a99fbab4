// SPDX-License-Identifier: GPL-3.0-or-later
#include <X11/Xlib-xcb.h>

#include "XUndefs.h"
#include "XkbKeyboard.h"

#include <map>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "XDisplay.h"

namespace travo::x11 {

Result<std::unique_ptr<XkbKeyboard>> XkbKeyboard::open(xcb_connection_t* connection) {
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return Error("the X server has no XKB extension", "X11");
    int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return Error("the X server has no core keyboard", "X11");
    std::unique_ptr<XkbKeyboard> k(new XkbKeyboard());
    k->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!k->context_) return Error("xkbcommon could not start", "X11");
    k->keymap_ = xkb_x11_keymap_new_from_device(k->context_, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!k->keymap_) return Error("the keyboard map could not be read", "X11");
    k->state_ = xkb_x11_state_new_from_device(k->keymap_, connection, device);
    if (!k->state_) return Error("the keyboard state could not be read", "X11");
    return k;
}

XkbKeyboard::~XkbKeyboard() {
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

namespace {

std::string keysymText(xkb_keysym_t sym) {
    char buffer[16] = {};
    int n = xkb_keysym_to_utf8(sym, buffer, sizeof buffer);
    return n > 1 ? std::string(buffer) : std::string();  // n counts the terminating zero
}

// Whether a keyboard group types Latin letters at the base level (a US, German or French layout
// does; a Russian or Greek one does not).
bool typesLatinLetters(xkb_keymap* keymap, xkb_layout_index_t group) {
    int letters = 0;
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap); ++kc) {
        if (group >= xkb_keymap_num_layouts_for_key(keymap, kc)) continue;
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, kc, group, 0, &syms) == 1 && syms[0] >= XKB_KEY_a &&
            syms[0] <= XKB_KEY_z)
            ++letters;
    }
    return letters >= 20;
}

}  // namespace

KeyLayout XkbKeyboard::layout() const {
    KeyLayout layout;
    // Shortcut labels name keys as a Latin layout does: with a non-Latin group active, use the
    // first group that types Latin letters, as shortcuts themselves do in most applications.
    xkb_layout_index_t group = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    if (!typesLatinLetters(keymap_, group)) {
        for (xkb_layout_index_t g = 0; g < xkb_keymap_num_layouts(keymap_); ++g) {
            if (typesLatinLetters(keymap_, g)) {
                group = g;
                break;
            }
        }
    }
    auto keys = std::make_shared<std::map<uint32_t, KeyLayout::Key>>();
    auto positions = std::make_shared<std::map<std::string, uint32_t>>();
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_); kc <= xkb_keymap_max_keycode(keymap_); ++kc) {
        if (const char* name = xkb_keymap_key_get_name(keymap_, kc)) positions->emplace(name, kc);
        xkb_layout_index_t layoutsOfKey = xkb_keymap_num_layouts_for_key(keymap_, kc);
        if (layoutsOfKey == 0) continue;
        // A key defined in fewer groups than the keyboard falls back to its first group, as the
        // server does when typing.
        xkb_layout_index_t g = group < layoutsOfKey ? group : 0;
        const xkb_keysym_t* syms = nullptr;
        int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, g, 0, &syms);
        if (n != 1) continue;
        KeyLayout::Key key;
        key.keysym = syms[0];
        key.text = keysymText(syms[0]);
        key.upper = keysymText(xkb_keysym_to_upper(syms[0]));
        (*keys)[kc] = std::move(key);
    }
    layout.keys = std::move(keys);
    layout.positions = std::move(positions);
    layout.layoutIndex = group;
    return layout;
}

void XkbKeyboard::updateKey(uint32_t keyCode, bool down) {
    xkb_state_update_key(state_, keyCode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
}

uint32_t XkbKeyboard::modifiers() const {
    auto active = [&](const char* name) {
        return xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    uint32_t m = 0;
    if (active(XKB_MOD_NAME_CTRL)) m |= modifier::control;
    if (active(XKB_MOD_NAME_ALT)) m |= modifier::option;
    if (active(XKB_MOD_NAME_SHIFT)) m |= modifier::shift;
    if (active(XKB_MOD_NAME_LOGO)) m |= modifier::command;
    return m;
}

bool XkbKeyboard::isModifierKey(uint32_t keyCode) const {
    xkb_layout_index_t group = xkb_state_key_get_layout(state_, keyCode);
    if (group == XKB_LAYOUT_INVALID) return false;
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(keymap_, keyCode, group, 0, &syms);
    if (n < 1) return false;
    xkb_keysym_t s = syms[0];
    return (s >= XKB_KEY_Shift_L && s <= XKB_KEY_Hyper_R) ||           // Shift, Control, Caps, Meta, Alt, Super, Hyper
           (s >= XKB_KEY_ISO_Lock && s <= XKB_KEY_ISO_Level5_Lock) ||  // level and group shifts
           s == XKB_KEY_Mode_switch || s == XKB_KEY_Num_Lock;
}

KeyLayout currentKeyLayout(const std::string& displayName) {
    DisplayPtr display = openDisplay(displayName);
    if (!display) return {};
    auto keyboard = XkbKeyboard::open(XGetXCBConnection(display.get()));
    if (!keyboard) return {};
    return (*keyboard)->layout();
}

}  // namespace travo::x11
