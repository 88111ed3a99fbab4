// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording on a Wayland desktop: the screen from the ScreenCast portal through PipeWire, the
// pointer (moves and cursor shapes) from the stream's cursor metadata, clicks, scrolls and keys
// from the kernel's input devices when this user may read them.
//
// The portal's own dialog stands in for our display and window lists: the snapshot of a
// PortalScreenSource holds what the user picked there, as displays (id 1, 2, ...) placed where the
// portal says (a picked window is a display of the window's size). The dialog is shown when the
// snapshot is first asked for; the portal's restore token is kept in the settings file
// ("screenCastRestoreToken") so that later runs skip it until the user revokes the choice.
//
// Thread-safety: a PortalScreenSource may be used from any thread; the portal is asked once.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Capture/InputLogger.h"
#include "Capture/ScreenSource.h"
#include "Platform/Linux/Wayland/CapturePath.h"
#include "Platform/Linux/Wayland/EvdevInput.h"
#include "Platform/Linux/Wayland/ScreenCastPortal.h"
#include "Platform/Linux/Wayland/StreamCursor.h"

namespace travo::platform {

class PortalScreenSource final : public ScreenSource {
public:
    struct TokenStore {
        std::function<std::optional<std::string>()> load;
        std::function<void(const std::string&)> save;
    };
    PortalScreenSource(ScreenCastPortal::Sources sources, TokenStore tokens);

    Result<CapturableContent> capturableContent() override;
    Result<std::unique_ptr<ScreenStream>> openStream(const CaptureFilter& filter, const StreamConfiguration& config,
                                                     ScreenStreamCallbacks callbacks) override;

    const std::shared_ptr<StreamCursor>& cursor() const { return cursor_; }
    // Gives up asking the portal: a dialog still open is withdrawn, capturableContent() fails at
    // once, now and later. Any thread.
    void cancel();
    // After the snapshot: whether the portal sends the cursor as metadata.
    bool cursorAsMetadata() const;

private:
    const ScreenCastPortal::Sources sources_;
    const TokenStore tokens_;
    const std::shared_ptr<StreamCursor> cursor_ = std::make_shared<StreamCursor>();
    const std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex lock_;  // guards session_ and content_
    std::unique_ptr<PortalSession> session_;
    std::optional<CapturableContent> content_;
};

// The settings key of the restore token for a kind of source. The portal's answer holds for the
// kind it was given for: a token from a window share would make a screen share ask again (and
// replace the screen's token), so monitors and windows keep one each.
const char* restoreTokenKey(ScreenCastPortal::Sources sources);

// The restore token for `sources` in the app's settings file (SettingsFile::defaultPath()).
PortalScreenSource::TokenStore settingsTokenStore(ScreenCastPortal::Sources sources);

std::shared_ptr<PortalScreenSource> makePortalScreenSource(ScreenCastPortal::Sources sources);

// The session's input logger on Wayland: an InputRecorder whose pointer moves and cursor shapes
// come from `cursor` and whose clicks, scrolls and keys come from the input devices when they can
// be read (else none: `tracksKeys` stays false). Its notes (events.log) say when the stream sent
// no cursor metadata (kNoCursorMetadataNote) and why input was not read (inputDevicesNote).
InputLoggerFactory waylandInputRecorderFactory(std::shared_ptr<StreamCursor> cursor);

inline constexpr const char* kNoCursorMetadataNote =
    "No cursor positions came from the desktop: its screen sharing sent no cursor metadata, so the recording "
    "has no cursor track.";
// Why a recording has no clicks, scrolls or keys (or no keys), after scanning and opening the
// devices; empty when a keyboard and the pointers were read.
std::string inputDevicesNote(const InputDeviceScan& scan, bool opened, bool keyboard);

// The screen source and input logger of this desktop, by `chooseCapturePath`: X11's, or the
// portal's with the stream cursor and the input devices. What the app and the CLI record with.
struct DesktopCapture {
    CapturePathChoice path;
    std::shared_ptr<ScreenSource> screen;
    InputLoggerFactory inputLogger;
    std::shared_ptr<PortalScreenSource> portal;  // set on the portal path
};
Result<DesktopCapture> makeDesktopCapture(ScreenCastPortal::Sources portalSources = ScreenCastPortal::Sources::monitor);

}  // namespace travo::platform
