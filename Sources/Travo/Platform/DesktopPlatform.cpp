#include "Platform/DesktopPlatform.h"

#include <mutex>

#include <QGuiApplication>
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

// What both desktops share: sound from PulseAudio (or PipeWire's Pulse server), Video4Linux2
// cameras, the desktop's picture setting, the accessibility bus.
class LinuxPlatform : public DesktopPlatform {
public:
    explicit LinuxPlatform(std::string reason) : reason_(std::move(reason)) {}

    std::shared_ptr<AudioSource> sound() override {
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
    bool cameraAllowed() override { return cameras()->accessAllowed(); }
    bool accessibilityBusReachable() override { return atspi::AtspiCaretSource::accessibilityBusReachable(); }

protected:
    const std::string reason_;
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
    Status screenAccess() override {
        auto content = screen()->shareableContent();
        if (!content) return content.error();
        return {};
    }

    // The window manager raises and focuses the window when asked through _NET_ACTIVE_WINDOW
    // (source 2: a pager acting for the user).
    void activateWindow(uint32_t id) override {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (!c || id == 0) return;
        xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const char name[] = "_NET_ACTIVE_WINDOW";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
        if (!atom || !root) return;
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom->atom;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, root->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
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
    std::shared_ptr<ScreenSource> screen() override { return nullptr; }
    InputLoggerFactory inputLogger() override { return nullptr; }
    std::optional<PortalCapture> portalCapture(PortalCapture::Sources sources, TokenStore tokens) override {
        platform::PortalScreenSource::TokenStore store{std::move(tokens.load), std::move(tokens.save)};
        auto source = std::make_shared<platform::PortalScreenSource>(
            sources == PortalCapture::Sources::window ? platform::ScreenCastPortal::Sources::window
                                                      : platform::ScreenCastPortal::Sources::monitor,
            std::move(store));
        PortalCapture capture;
        capture.screen = source;
        capture.inputLogger = platform::waylandInputRecorderFactory(source->cursor());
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
    // The portal asks the user when a recording starts; there is nothing to ask beforehand.
    Status screenAccess() override { return {}; }
    void activateWindow(uint32_t) override {}
};

}  // namespace

Result<std::shared_ptr<DesktopPlatform>> makeDesktopPlatform() {
    auto path = platform::chooseCapturePath();
    if (!path) return path.error();
    if (path->path == platform::CapturePath::portal) return std::shared_ptr<DesktopPlatform>(std::make_shared<PortalPlatform>(path->reason));
    return std::shared_ptr<DesktopPlatform>(std::make_shared<X11Platform>(path->reason));
}

std::shared_ptr<DesktopPlatform> makeX11DesktopPlatform() { return std::make_shared<X11Platform>("chosen by the caller"); }

std::shared_ptr<DesktopPlatform> makePortalDesktopPlatform() {
    return std::make_shared<PortalPlatform>("chosen by the caller");
}

void installDesktopPlatform(const std::shared_ptr<DesktopPlatform>& platform) {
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
