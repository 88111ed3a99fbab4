#include "Shell/GlobalHotkey.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QTimer>
#include <xcb/xcb.h>


namespace travo::app {

namespace {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : 0;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The X modifier masks carrying Num Lock, Super and Alt on this server, from its modifier map.
struct ModifierMasks {
    uint16_t numLock = XCB_MOD_MASK_2;
    uint16_t super = XCB_MOD_MASK_4;
    uint16_t alt = XCB_MOD_MASK_1;
};

ModifierMasks readModifierMasks(xcb_connection_t* c) {
    ModifierMasks masks;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_modifier_mapping_reply_t> modmap(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    Reply<xcb_get_keyboard_mapping_reply_t> keymap(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr), &std::free);
    if (!modmap || !keymap) return masks;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modmap.get());
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keymap.get());
    const int perCode = keymap->keysyms_per_keycode;
    const int perModifier = modmap->keycodes_per_modifier;
    auto symsOf = [&](xcb_keycode_t code) {
        std::vector<xcb_keysym_t> out;
        if (code < first || code >= first + count) return out;
        for (int i = 0; i < perCode; ++i) out.push_back(syms[(code - first) * perCode + i]);
        return out;
    };
    bool foundNumLock = false, foundSuper = false, foundAlt = false;
    // Modifiers 3 to 7 are Mod1...Mod5; Shift, Lock and Control are fixed.
    for (int mod = 3; mod < 8; ++mod) {
        for (int k = 0; k < perModifier; ++k) {
            for (xcb_keysym_t sym : symsOf(codes[mod * perModifier + k])) {
                const uint16_t mask = uint16_t(1u << mod);
                if (sym == 0xff7f && !foundNumLock) masks.numLock = mask, foundNumLock = true;
                if ((sym == 0xffeb || sym == 0xffec) && !foundSuper) masks.super = mask, foundSuper = true;
                if ((sym == 0xffe9 || sym == 0xffea) && !foundAlt) masks.alt = mask, foundAlt = true;
            }
        }
    }
    return masks;
}

std::vector<uint16_t> lockVariants(uint16_t numLock) {
    return {0, XCB_MOD_MASK_LOCK, numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock)};
}

}  // namespace

GlobalHotkey::GlobalHotkey(std::function<void()> action) : action_(std::move(action)) {
    if (qtConnection()) {
        qGuiApp->installNativeEventFilter(this);
        installed_ = true;
    }
}

GlobalHotkey::~GlobalHotkey() {
    unregister();
    if (installed_ && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

void GlobalHotkey::unregister() {
    xcb_connection_t* c = qtConnection();
    if (!grabbed_ || !c) {
        grabbed_.reset();
        return;
    }
    const xcb_window_t root = rootWindow(c);
    for (uint16_t variant : lockVariants(numLockMask_))
        xcb_ungrab_key(c, xcb_keycode_t(grabbed_->keycode), root, uint16_t(grabbed_->modifiers | variant));
    xcb_flush(c);
    grabbed_.reset();
}

bool GlobalHotkey::registerCombo(const KeyCombo& combo) {
    unregister();
    xcb_connection_t* c = qtConnection();
    if (!c) return false;
    auto keycode = combo.xKeyCode(KeyCombo::currentLayout());
    if (!keycode || *keycode > 255) return false;
    const ModifierMasks masks = readModifierMasks(c);
    uint16_t modifiers = 0;
    if (combo.modifiers & KeyCombo::command) modifiers |= masks.super;
    if (combo.modifiers & KeyCombo::shift) modifiers |= XCB_MOD_MASK_SHIFT;
    if (combo.modifiers & KeyCombo::option) modifiers |= masks.alt;
    if (combo.modifiers & KeyCombo::control) modifiers |= XCB_MOD_MASK_CONTROL;

    const xcb_window_t root = rootWindow(c);
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t variant : lockVariants(masks.numLock))
        cookies.push_back(xcb_grab_key_checked(c, 1, root, uint16_t(modifiers | variant), xcb_keycode_t(*keycode),
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    std::vector<uint16_t> held;
    const auto variants = lockVariants(masks.numLock);
    for (size_t i = 0; i < cookies.size(); ++i) {
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookies[i]), &std::free);
        if (error) {
            ok = false;  // BadAccess: another client holds it; anything else: can't grab either
        } else {
            held.push_back(variants[i]);
        }
    }
    if (!ok) {
        for (uint16_t variant : held) xcb_ungrab_key(c, xcb_keycode_t(*keycode), root, uint16_t(modifiers | variant));
        xcb_flush(c);
        return false;
    }
    numLockMask_ = masks.numLock;
    grabbed_ = Grab{*keycode, modifiers};
    return true;
}

bool GlobalHotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!grabbed_ || eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    const uint16_t locks = uint16_t(XCB_MOD_MASK_LOCK | numLockMask_);
    if (key->detail != grabbed_->keycode || (key->state & ~locks & 0xff) != grabbed_->modifiers) return false;
    // Our own overlays may hold the keyboard (the picker does, for Esc and Return): the press then
    // comes to their window instead of through the root grab, and still is the hotkey.
    if (type == XCB_KEY_RELEASE) {
        lastReleaseTime_ = key->time;
        return true;
    }
    // X's auto-repeat sends a release and a press with the same time stamp while the key is held.
    if (lastReleaseTime_ != 0 && key->time == lastReleaseTime_) return true;
    QTimer::singleShot(0, qGuiApp, [action = action_] {
        if (action) action();
    });
    return true;
}

}  // namespace travo::app
