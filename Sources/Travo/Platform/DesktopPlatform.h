// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop the app runs on, chosen once at start (makeDesktopPlatform, from the capture path:
// an X11 session, or a Wayland one whose screen comes through the ScreenCast portal) and handed
// down to every part that needs the desktop: the controller, the picker, the home window, the
// device lists, the permissions and the settings. DesktopPlatform.cpp is the only file of the
// app that names a concrete platform (X11, the portal, PulseAudio, Video4Linux2, AT-SPI).
//
// On the portal path there is no window or display list: the portal's own dialog is the picker,
// asked once per recording through portalCapture() (off the GUI thread: the dialog waits for the
// user). The restore token that lets a later recording skip the dialog is kept by the app's own
// settings, through the TokenStore given here.
//
// The overlays ask it about the display too (is a compositing manager running, what the screen
// shows): it is the app's only part that talks to the X server.
//
// Thread-safety: the object may be used from any thread, except grabKey(), activateWindow() and
// the overlays' calls, which use the GUI's own connection to the display (GUI thread only);
// screen(), sound() and cameras() are created once and shared.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Capture/AudioSource.h"
#include "Capture/CameraSource.h"
#include "Capture/InputLogger.h"
#include "Capture/InputSources.h"
#include "Capture/ScreenSource.h"
#include "Media/Player.h"

class QImage;
class QRect;

namespace travo::app {

struct KeyCombo;

class DesktopPlatform {
public:
    enum class Kind { x11, portal };
    // Where the portal's restore token lives. load runs before the portal is asked, save with a
    // new token after it answered; both on the thread that asks (see portalCapture).
    struct TokenStore {
        std::function<std::optional<std::string>()> load;
        std::function<void(const std::string&)> save;
    };
    // One screen-sharing session of the portal: its source answers capturableContent() by asking
    // the portal (blocking until the user answers the dialog: never on the GUI thread), with one
    // display per shared stream (id 1...; a shared window is a display of its size); the input
    // logger follows that session's cursor. cancel() withdraws a dialog still open and makes the
    // ask fail at once.
    struct PortalCapture {
        enum class Sources { monitor, window };
        std::shared_ptr<ScreenSource> screen;
        InputLoggerFactory inputLogger;
        std::function<void()> cancel;
    };

    // A key combination held for the whole desktop; destroying it lets the combination go.
    class KeyGrab {
    public:
        virtual ~KeyGrab() = default;
    };

    virtual ~DesktopPlatform() = default;

    virtual Kind kind() const = 0;
    bool usesPortal() const { return kind() == Kind::portal; }
    // "x11" or "portal", and why.
    virtual std::string description() const = 0;

    // --- capture ---
    // The X11 screen: its displays and windows, and what a recording streams. Empty on the portal
    // path, where each recording takes its own portalCapture().
    virtual std::shared_ptr<ScreenSource> screen() = 0;
    // The input logger for recordings of screen() (the portal path's come with each capture).
    virtual InputLoggerFactory inputLogger() = 0;
    // A new portal session for one recording; nothing on X11.
    virtual std::optional<PortalCapture> portalCapture(PortalCapture::Sources sources, TokenStore tokens) = 0;
    virtual std::shared_ptr<AudioSource> sound() = 0;
    virtual std::shared_ptr<CameraSource> cameras() = 0;
    // The editor's sound output.
    virtual Result<std::unique_ptr<PlayerAudioOutput>> playerOutput() = 0;

    // --- the desktop ---
    // What each key of the keyboard types (for shortcut labels and the hotkey).
    virtual KeyLayout keyLayout() = 0;
    // The desktop's own picture (for the wallpaper background), when it names one.
    virtual std::optional<std::filesystem::path> desktopPicture() = 0;
    // Raises and focuses window `id` of screen()'s list (nothing where windows can't be raised
    // by others).
    virtual void activateWindow(uint32_t id) = 0;
    // Whether this desktop lets a program grab a global hotkey (X11); elsewhere the user binds
    // `zentrope --toggle-recording` in the desktop's keyboard settings.
    virtual bool globalHotkeys() const = 0;
    // Grabs `combo` for the whole desktop, whichever window has the focus (on X11 a grab on the
    // root window, repeated with Caps Lock, Num Lock and both so the lock keys don't disable it;
    // Command is the Super key, Option is Alt). Each press, not the key's auto-repeat, calls
    // `pressed` on the GUI thread, posted, never from inside the display's event handling.
    // Nothing when another program holds the combination (nothing of ours stays grabbed then),
    // when it can't be grabbed at all (no display connection, no key at that position) or where
    // globalHotkeys() is false. GUI thread only.
    virtual std::unique_ptr<KeyGrab> grabKey(const KeyCombo& combo, std::function<void()> pressed) = 0;

    // --- the overlays (GUI thread only) ---
    // Whether windows are composited: on X11, whether a compositing manager owns the
    // _NET_WM_CM_S0 selection (without one the server shows a window's pixels as they are, so a
    // transparent overlay would be black); always where Qt's windows are Wayland's.
    virtual bool compositing() = 0;
    // The screen's pixels inside `root` (root-window coordinates, 24- or 32-bit depth); empty when
    // they can't be read (no X connection, a failed grab).
    virtual QImage grabScreen(const QRect& root) = 0;
    // A round trip on the GUI's connection to the display: every request made so far (a window
    // unmapped, say) has been carried out. Nothing without an X connection.
    virtual void syncWithServer() = 0;

    // --- permissions ---
    // Whether the screen can be captured now, without asking anybody (its error says why not).
    virtual Status screenAccess() = 0;
    virtual bool cameraAllowed() = 0;
    // Whether the accessibility bus answers (caret tracking).
    virtual bool accessibilityBusReachable() = 0;
};

// The platform of this session, by the capture path (ZENTROPE_CAPTURE, WAYLAND_DISPLAY,
// XDG_SESSION_TYPE). Fails only on an unknown ZENTROPE_CAPTURE value.
Result<std::shared_ptr<DesktopPlatform>> makeDesktopPlatform();
// The X11 platform whatever the session (the tests' and the snapshot run's).
std::shared_ptr<DesktopPlatform> makeX11DesktopPlatform();
// The portal platform whatever the session.
std::shared_ptr<DesktopPlatform> makePortalDesktopPlatform();

// Makes `platform` the source of the process-wide parts that are not handed down: the renderer's
// desktop picture (the wallpaper background) and the keyboard layout of shortcut labels.
void installDesktopPlatform(const std::shared_ptr<DesktopPlatform>& platform);

// GNOME's colour-scheme setting: true for dark, false for light, nothing when it isn't set.
std::optional<bool> gnomePrefersDark();

}  // namespace travo::app
