// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A client of the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast over the session
// bus, with GDBus): CreateSession, SelectSources (a monitor or a window, the cursor as stream
// metadata when the portal offers it, else hidden; never drawn into the pixels), Start (where the
// portal asks the user, unless a restore token from an earlier run lets it skip the dialog) and
// OpenPipeWireRemote (a connection to PipeWire that sees only the shared streams).
//
// Failures are plain: no session bus; no portal ("... Install xdg-desktop-portal and the portal
// of your desktop ..."); the user refused in the dialog ("Screen sharing was not allowed."); the
// portal going away or not answering within the time-out (never a hang).
//
// Thread-safety: `open` may be called from any thread (it runs its own GLib main context while it
// waits) and given up from another (Request::cancelled). A PortalSession is immutable; destroying it closes the portal session, which ends its
// streams.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Base/Geometry.h"

namespace travo::platform {

struct PortalStream {
    uint32_t nodeID = 0;
    std::optional<Point> position;  // logical pixels (points) on the desktop, when the portal says
    std::optional<Size> size;       // logical size, when the portal says
    bool isWindow = false;          // source type window
};

class PortalSession {
public:
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    int pipewireFd() const { return fd_; }  // owned by the session
    const std::vector<PortalStream>& streams() const { return streams_; }
    // The token to pass next time to skip the dialog; none when the portal gave none.
    const std::optional<std::string>& restoreToken() const { return restoreToken_; }
    // Whether the cursor comes as stream metadata (else it is hidden and only the input devices, if
    // any, tell where it is).
    bool cursorAsMetadata() const { return cursorAsMetadata_; }

private:
    friend class ScreenCastPortal;
    PortalSession() = default;
    int fd_ = -1;
    std::vector<PortalStream> streams_;
    std::optional<std::string> restoreToken_;
    bool cursorAsMetadata_ = false;
    std::string sessionHandle_;
    void* connection_ = nullptr;  // GDBusConnection*, a reference held until the session closes
};

class ScreenCastPortal {
public:
    enum class Sources { monitor, window, monitorOrWindow };
    struct Request {
        Sources sources = Sources::monitor;
        std::optional<std::string> restoreToken;
        // How long the user may take in the portal's dialog.
        double dialogTimeoutSeconds = 300;
        // How long each other step may take.
        double stepTimeoutSeconds = 30;
        // Set from another thread to give up: a dialog still open is withdrawn and open() fails
        // with cancelledMessage() within a tenth of a second.
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    // The text of the error when no portal answers; also used by the checks of the tools.
    static const char* missingPortalMessage();
    static const char* refusedMessage();
    static const char* cancelledMessage();

    static Result<std::unique_ptr<PortalSession>> open(const Request& request);

    // Whether a ScreenCast portal answers on the session bus (its version), without asking the user.
    static Result<uint32_t> availableVersion();
};

}  // namespace travo::platform
