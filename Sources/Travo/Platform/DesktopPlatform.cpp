// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/DesktopPlatform.h"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <xcb/xcb.h>

#include "Base/Log.h"
#include "Capture/TestPatternCamera.h"
#include "KeyCombo.h"
#include "Platform/Linux/ATSPI/AtspiCaretSource.h"
#include "Platform/Linux/Desktop/DesktopPicture.h"
#include "Platform/Linux/DesktopInputSources.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/Pulse/PulsePlayerOutput.h"
#include "Platform/Linux/Wayland/CapturePath.h"
#include "Platform/Linux/Wayland/EvdevInput.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"
#include "Platform/Linux/X11/XkbKeyboard.h"
#include "Render/Backgrounds.h"

namespace travo::app {

namespace {

// The X connection Qt's xcb platform holds; none on other platforms.
xcb_connection_t* qtConnection() {
    // qGuiApp is null before the application exists and after it is gone. Callers treat a null
    // connection as "no X here", including the key grab's destructor, which may run that late.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : 0;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
    // The 0 lets the server create the atom if the name is new to it. Waiting for the reply right
    // after the request costs one round trip.
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr), &std::free);
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The X modifier masks carrying Num Lock, Super and Alt on this server, from its modifier map.
struct ModifierMasks {
    // These defaults stay in force, each on its own, when the server does not answer or its map
    // has no such key.
    uint16_t numLock = XCB_MOD_MASK_2;
    uint16_t super = XCB_MOD_MASK_4;
    uint16_t alt = XCB_MOD_MASK_1;
};

// Joins two tables of the server: which keycodes act as each modifier, and which keysyms each
// keycode produces. A modifier whose keys produce one of the wanted keysyms gives the mask for it.
ModifierMasks readModifierMasks(xcb_connection_t* c) {
    ModifierMasks masks;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    // Both ends count: keycodes 8 to 255 make 248, which still fits the byte the request takes.
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_modifier_mapping_reply_t> modmap(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr),
                                                   &std::free);
    Reply<xcb_get_keyboard_mapping_reply_t> keymap(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr), &std::free);
    if (!modmap || !keymap) return masks;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modmap.get());
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keymap.get());
    const int perCode = keymap->keysyms_per_keycode;
    const int perModifier = modmap->keycodes_per_modifier;
    auto symsOf = [&](xcb_keycode_t code) {
        std::vector<xcb_keysym_t> out;
        // Unused slots of the modifier map hold keycode 0, which lies below the lowest real
        // keycode and so yields no symbols. The check also keeps the index below inside the table.
        if (code < first || code >= first + count) return out;
        // The keysyms lie in one flat array, perCode to a key: with first 8 and 7 per key, those
        // of keycode 64 start at index 392.
        for (int i = 0; i < perCode; ++i) out.push_back(syms[(code - first) * perCode + i]);
        return out;
    };
    bool foundNumLock = false, foundSuper = false, foundAlt = false;
    // Modifiers 3 to 7 are Mod1...Mod5; Shift, Lock and Control are fixed.
    for (int mod = 3; mod < 8; ++mod) {
        // The map has eight rows of perModifier keycodes: with 4 to a row, Mod1 (row 3) starts at
        // index 12.
        for (int k = 0; k < perModifier; ++k) {
            for (xcb_keysym_t sym : symsOf(codes[mod * perModifier + k])) {
                // The row number is also the bit number: row 3 gives 8, which is XCB_MOD_MASK_1,
                // and row 4 gives 16, XCB_MOD_MASK_2.
                const uint16_t mask = uint16_t(1u << mod);
                // The first modifier found wins, so a later one that carries the same key does not
                // replace it.
                if (sym == 0xff7f && !foundNumLock) masks.numLock = mask, foundNumLock = true;
                if ((sym == 0xffeb || sym == 0xffec) && !foundSuper) masks.super = mask, foundSuper = true;
                if ((sym == 0xffe9 || sym == 0xffea) && !foundAlt) masks.alt = mask, foundAlt = true;
            }
        }
    }
    return masks;
}

// X matches a grab against the exact modifier state, so a combination grabbed once would go dead
// while Caps Lock or Num Lock is on. With Num Lock on Mod2 the masks are 0, 2, 16 and 18.
std::vector<uint16_t> lockVariants(uint16_t numLock) {
    return {0, XCB_MOD_MASK_LOCK, numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock)};
}

// One combination grabbed on the root window with every lock variant; its presses are read from
// Qt's own event stream, where the X server delivers them.
class X11KeyGrab final : public DesktopPlatform::KeyGrab, public QAbstractNativeEventFilter {
public:
    // Either all lock variants are grabbed and an object owns them, or none is kept and the result
    // is null. Null also comes back without an X connection or when the current layout has no
    // keycode for the key.
    static std::unique_ptr<X11KeyGrab> grab(const KeyCombo& combo, std::function<void()> pressed) {
        xcb_connection_t* c = qtConnection();
        if (!c) return nullptr;
        auto keycode = combo.xKeyCode(KeyCombo::currentLayout());
        // X keycodes are one byte. A larger value would wrap in the casts below, and 256 would
        // become 0, which X reads as "any key".
        if (!keycode || *keycode > 255) return nullptr;
        const ModifierMasks masks = readModifierMasks(c);
        uint16_t modifiers = 0;
        if (combo.modifiers & KeyCombo::super) modifiers |= masks.super;
        if (combo.modifiers & KeyCombo::shift) modifiers |= XCB_MOD_MASK_SHIFT;
        if (combo.modifiers & KeyCombo::alt) modifiers |= masks.alt;
        if (combo.modifiers & KeyCombo::control) modifiers |= XCB_MOD_MASK_CONTROL;

        const xcb_window_t root = rootWindow(c);
        std::vector<xcb_void_cookie_t> cookies;
        // All requests go out before the first answer is awaited, so the four grabs do not cost a
        // round trip each.
        for (uint16_t variant : lockVariants(masks.numLock))
            cookies.push_back(xcb_grab_key_checked(c, 1, root, uint16_t(modifiers | variant), xcb_keycode_t(*keycode),
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        std::vector<uint16_t> held;
        // Built by the same call as the loop above, so variants[i] is the mask that cookies[i]
        // asked for.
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
            // Variants that did succeed are given back; otherwise the key would stay taken under
            // some lock states with no object left to release it.
            for (uint16_t variant : held)
                xcb_ungrab_key(c, xcb_keycode_t(*keycode), root, uint16_t(modifiers | variant));
            xcb_flush(c);
            return nullptr;
        }
        return std::unique_ptr<X11KeyGrab>(new X11KeyGrab(*keycode, modifiers, masks.numLock, std::move(pressed)));
    }

    ~X11KeyGrab() override {
        // The application may already be gone. Without a connection there is nothing to ungrab
        // either, as the server drops a client's grabs when its connection closes.
        if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
        xcb_connection_t* c = qtConnection();
        if (!c) return;
        const xcb_window_t root = rootWindow(c);
        for (uint16_t variant : lockVariants(numLockMask_))
            xcb_ungrab_key(c, xcb_keycode_t(keycode_), root, uint16_t(modifiers_ | variant));
        xcb_flush(c);
    }

    // Returning true swallows the event, so Qt does not deliver the hotkey to a window as well;
    // false lets Qt handle it as usual.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events sent by a client through SendEvent; the lower seven hold
        // the type.
        const uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        // Press and release events share one layout, so this cast serves both.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        const uint16_t locks = uint16_t(XCB_MOD_MASK_LOCK | numLockMask_);
        // Lock keys are taken out before comparing: Control with Num Lock on Mod2 is state 20, and
        // without the lock bits 18 it is 4, plain Control. The 0xff drops the mouse button bits
        // above the modifiers.
        if (key->detail != keycode_ || (key->state & ~locks & 0xff) != modifiers_) return false;
        // Our own overlays may hold the keyboard (the picker does, for Esc and Return): the press then
        // comes to their window instead of through the root grab, and still is the hotkey.
        if (type == XCB_KEY_RELEASE) {
            lastReleaseTime_ = key->time;
            return true;
        }
        // X's auto-repeat sends a release and a press with the same time stamp while the key is held.
        if (lastReleaseTime_ != 0 && key->time == lastReleaseTime_) return true;
        // Runs from the event loop, after the filter has returned, and on a copy of the action, so
        // the action may destroy this grab.
        QTimer::singleShot(0, qGuiApp, [action = pressed_] {
            if (action) action();
        });
        return true;
    }

private:
    X11KeyGrab(uint32_t keycode, uint16_t modifiers, uint16_t numLockMask, std::function<void()> pressed)
        : keycode_(keycode), modifiers_(modifiers), numLockMask_(numLockMask), pressed_(std::move(pressed)) {
        // Reached only from grab(), once every variant is held, so a failed attempt never leaves a
        // filter behind.
        qGuiApp->installNativeEventFilter(this);
    }

    const uint32_t keycode_;
    const uint16_t modifiers_;  // X modifier mask without the lock keys
    const uint16_t numLockMask_;
    const std::function<void()> pressed_;
    uint32_t lastReleaseTime_ = 0;
};

// What both desktops share: sound from PulseAudio (or PipeWire's Pulse server), Video4Linux2
// cameras, the desktop's picture setting, the accessibility bus.
class LinuxPlatform : public DesktopPlatform {
public:
    explicit LinuxPlatform(std::string reason) : reason_(std::move(reason)) {}

    std::shared_ptr<AudioSource> sound() override {
        // Sources are made on first use, and later callers share the same one. The lock keeps two
        // threads from each making their own.
        std::lock_guard<std::mutex> lock(lock_);
        if (!sound_) sound_ = platform::makePulseAudioSource();
        return sound_;
    }
    std::shared_ptr<CameraSource> cameras() override {
        std::lock_guard<std::mutex> lock(lock_);
        // The test pattern is listed after the real cameras: without a webcam the bubble can
        // still be tried.
        if (!cameras_) cameras_ = withTestPattern(platform::makeV4L2CameraSource());
        return cameras_;
    }
    Result<std::unique_ptr<PlayerAudioOutput>> playerOutput() override {
        return platform::makePulsePlayerOutput("Zentrope");
    }
    std::optional<std::filesystem::path> desktopPicture() override { return platform::desktopPictureFile(); }
    // cameras() takes lock_ itself, and std::mutex is not recursive: do not hold the lock here.
    bool cameraAllowed() override { return cameras()->accessAllowed(); }
    bool accessibilityBusReachable() override { return atspi::AtspiCaretSource::accessibilityBusReachable(); }

    // The overlays' questions go to the display Qt's windows are on, whichever way the screen is
    // captured: Qt may run on X (Xwayland) beside a portal capture.
    bool compositing() override {
        // A Wayland compositor always composites.
        if (QGuiApplication::platformName().startsWith("wayland")) return true;
        xcb_connection_t* c = qtConnection();
        if (!c || !rootWindow(c)) return false;
        // By convention a compositing manager owns the selection _NET_WM_CM_Sn of its screen n, so
        // an owner means that one is running. Only screen 0 is asked about.
        const xcb_atom_t atom = internAtom(c, "_NET_WM_CM_S0");
        if (atom == XCB_ATOM_NONE) return false;
        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom),
                                                                                   nullptr),
                                                     &std::free);
        return owner && owner->owner != XCB_NONE;
    }

    QImage grabScreen(const QRect& root) override {
        if (root.isEmpty()) return {};
        xcb_connection_t* c = qtConnection();
        if (!c) return {};
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        // The copy below assumes four bytes per pixel, which other depths need not have.
        if (!screen || (screen->root_depth != 24 && screen->root_depth != 32)) return {};
        Reply<xcb_get_image_reply_t> img(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(root.x()),
                                              int16_t(root.y()), uint16_t(root.width()), uint16_t(root.height()), ~0u),
                                nullptr),
            &std::free);
        // The server refuses a rectangle that reaches outside the root window; that ends here as a
        // null image.
        if (!img) return {};
        int bytes = xcb_get_image_data_length(img.get());
        // QImage would read past a shorter reply: 1920 x 1080 needs 8294400 bytes.
        if (bytes < root.width() * root.height() * 4) return {};
        // 24-bit depth is stored as 32-bit BGRX on every server we meet (little-endian, 32 bpp).
        QImage out(xcb_get_image_data(img.get()), root.width(), root.height(), root.width() * 4, QImage::Format_RGB32);
        // `out` only points into the reply, which is freed on return, so the pixels must be
        // copied.
        return out.copy();
    }

    void syncWithServer() override {
        xcb_connection_t* c = qtConnection();
        if (!c) return;
        // The request serves only as a barrier: the server handles a connection's requests in
        // order, so its reply shows that all earlier ones were processed. The answer is thrown
        // away, and free() accepts null if none came.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

protected:
    const std::string reason_;
    // Guards the making of the shared sources, here and in X11Platform::screen(); it is not held
    // while a source is used.
    std::mutex lock_;
    std::shared_ptr<AudioSource> sound_;
    std::shared_ptr<CameraSource> cameras_;
};

class X11Platform final : public LinuxPlatform {
public:
    using LinuxPlatform::LinuxPlatform;
    Kind kind() const override { return Kind::x11; }
    std::string description() const override { return "x11 (" + reason_ + ")"; }
    std::shared_ptr<ScreenSource> screen() override {
        std::lock_guard<std::mutex> lock(lock_);
        if (!screen_) screen_ = platform::makeX11ScreenSource();
        return screen_;
    }
    InputLoggerFactory inputLogger() override { return platform::inputRecorderFactory(); }
    std::optional<PortalCapture> portalCapture(PortalCapture::Sources, TokenStore) override { return std::nullopt; }
    KeyLayout keyLayout() override { return x11::currentKeyLayout(); }
    bool globalHotkeys() const override { return true; }
    std::unique_ptr<KeyGrab> grabKey(const KeyCombo& combo, std::function<void()> pressed) override {
        return X11KeyGrab::grab(combo, std::move(pressed));
    }
    Status screenAccess() override {
        // Permission is tested by trying a real listing, so a failure carries the listing's own
        // error.
        auto content = screen()->capturableContent();
        if (!content) return content.error();
        return {};
    }

    // The window manager raises and focuses the window when asked through _NET_ACTIVE_WINDOW
    // (source 2: a pager acting for the user).
    void activateWindow(uint32_t id) override {
        xcb_connection_t* c = qtConnection();
        if (!c || id == 0) return;
        xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_atom_t atom = internAtom(c, "_NET_ACTIVE_WINDOW");
        if (atom == XCB_ATOM_NONE || !root) return;
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root window with the substructure masks, which is how a window manager
        // receives requests about windows of other clients. It is a request only: no answer is
        // awaited.
        xcb_send_event(c, 0, root->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        // xcb only queues the event; without the flush it could sit there until something else is
        // sent.
        xcb_flush(c);
    }

private:
    std::shared_ptr<ScreenSource> screen_;
};

class PortalPlatform final : public LinuxPlatform {
public:
    using LinuxPlatform::LinuxPlatform;
    Kind kind() const override { return Kind::portal; }
    std::string description() const override { return "portal (" + reason_ + ")"; }
    // Null means there is no listing: TargetPicker::listWindows() then returns nothing, and show()
    // falls back to Qt's screens.
    std::shared_ptr<ScreenSource> screen() override { return nullptr; }
    InputLoggerFactory inputLogger() override { return nullptr; }
    std::optional<PortalCapture> portalCapture(PortalCapture::Sources sources, TokenStore tokens) override {
        platform::PortalScreenSource::TokenStore store{std::move(tokens.load), std::move(tokens.save)};
        // Each call makes a new source, and the result ties its parts together: the screen, the
        // input logger fed from that source's cursor, and the cancel function.
        auto source = std::make_shared<platform::PortalScreenSource>(sources == PortalCapture::Sources::window
                                                                         ? platform::ScreenCastPortal::Sources::window
                                                                         : platform::ScreenCastPortal::Sources::monitor,
                                                                     std::move(store));
        PortalCapture capture;
        capture.screen = source;
        capture.inputLogger = platform::waylandInputRecorderFactory(source->cursor());
        // Weak, so a cancel function kept after the capture does not hold the source alive; called
        // then, it does nothing.
        std::weak_ptr<platform::PortalScreenSource> weak = source;
        capture.cancel = [weak] {
            if (auto s = weak.lock()) s->cancel();
        };
        return capture;
    }
    // An X server may run beside the compositor (Xwayland) but knows only its own clients: the
    // keyboard comes from xkbcommon's defaults.
    KeyLayout keyLayout() override { return platform::defaultKeyLayout(); }
    bool globalHotkeys() const override { return false; }
    std::unique_ptr<KeyGrab> grabKey(const KeyCombo&, std::function<void()>) override { return nullptr; }
    // The portal asks the user when a recording starts; there is nothing to ask beforehand.
    Status screenAccess() override { return {}; }
    void activateWindow(uint32_t) override {}
};

}  // namespace

Result<std::shared_ptr<DesktopPlatform>> makeDesktopPlatform() {
    // When no capture path can be chosen, the error goes to the caller and no platform is made.
    auto path = platform::chooseCapturePath();
    if (!path) return path.error();
    if (path->path == platform::CapturePath::portal)
        return std::shared_ptr<DesktopPlatform>(std::make_shared<PortalPlatform>(path->reason));
    return std::shared_ptr<DesktopPlatform>(std::make_shared<X11Platform>(path->reason));
}

// Skips chooseCapturePath(), so the kind is fixed whatever the session offers; the text only ends
// up in description().
std::shared_ptr<DesktopPlatform> makeX11DesktopPlatform() {
    return std::make_shared<X11Platform>("chosen by the caller");
}

std::shared_ptr<DesktopPlatform> makePortalDesktopPlatform() {
    return std::make_shared<PortalPlatform>("chosen by the caller");
}

void installDesktopPlatform(const std::shared_ptr<DesktopPlatform>& platform) {
    // The two callbacks below may outlive the platform, so they hold it weakly. Once it is gone
    // they answer with no picture and a default layout.
    std::weak_ptr<DesktopPlatform> weak = platform;
    Backgrounds::setDesktopPictureSource([weak]() -> std::optional<std::filesystem::path> {
        if (auto p = weak.lock()) return p->desktopPicture();
        return std::nullopt;
    });
    KeyCombo::setLayoutSource([weak]() -> KeyLayout {
        if (auto p = weak.lock()) return p->keyLayout();
        return {};
    });
}

std::optional<bool> gnomePrefersDark() { return platform::gnomePrefersDark(); }

}  // namespace travo::app
