// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's main window: the first-run flow until it is done, then the record panel
// beside the library grid. It also decides when the live camera preview, the microphone meter
// and the one-second permission poll run: only while the window can be seen (shown, not
// minimised and not wholly covered by other windows, read from the stacking order once a second), and during the first-run flow only on its
// camera-and-microphone page.
//
// The window is 1040 × 700 at first, at least 820 × 660, titled "Zentrope"; closing it hides it
// and show() brings it back. Its frame (position and size) is kept in the settings under
// "windowFrame/Home" whenever it moves, is resized or hides (so a quit finds it kept), and comes
// back with it; the first time, or when the kept frame is no longer on any screen, it opens
// centred.
//
// Thread-safety: GUI thread only; owned by the app controller, which outlives nothing it hands in.

#include <memory>

#include <QObject>
#include <QTimer>

#include "Capture/Devices.h"
#include "Capture/ScreenSource.h"

class QQuickView;
class QQuickWindow;

namespace travo::app {

class AppActions;
class DesktopPlatform;
class DeviceList;
class HomeModel;
class LibraryCards;
class LibraryModel;
class OnboardingModel;
class PermissionState;
class Preferences;

class HomeWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 1040;
    static constexpr int kHeight = 700;
    static constexpr int kMinimumWidth = 820;
    static constexpr int kMinimumHeight = 660;

    // On a device list of the caller's (which must outlive the controller).
    HomeWindowController(std::shared_ptr<DesktopPlatform> platform, Preferences& prefs, PermissionState& permissions,
                         LibraryModel& library, AppActions& actions, DeviceList& devices, QObject* parent = nullptr);
    // On the app controller's device model (made with Devices::make), so that the preview, the
    // bubble and a recording share one camera. The window takes over its onChange.
    HomeWindowController(std::shared_ptr<DesktopPlatform> platform, Preferences& prefs, PermissionState& permissions,
                         LibraryModel& library, AppActions& actions, Devices& devices, QObject* parent = nullptr);
    ~HomeWindowController() override;
    // Raises the window (re-opening the first-run flow at the screen page when screen capture is
    // missing and the user has not put it off in this run). On Wayland a window comes to the front
    // only with an activation token from the compositor: `activationToken` is the one a later
    // launch was given (without one GNOME merely says the app "is ready").
    void show(const QString& activationToken = {});
    void hide();
    bool isVisible() const;
    // The user tried to record without screen access: the flow comes back at the screen page.
    void requireScreen();
    // Runs or stops the live previews and the permission poll to match what can be seen.
    void updateShowing();

    HomeModel& model() const { return *model_; }
    DeviceList& devices() const { return *devices_; }
    OnboardingModel& onboarding() const { return *onboarding_; }
    LibraryCards& cards() const { return *cards_; }
    QQuickWindow* window() const;
    // Light or dark colours (the desktop's own at first).
    void setDarkAppearance(bool dark);
    // Whether the windows in front of window `id` (those listed before it) hide all of it.
    static bool isCovered(const CapturableContent& content, uint32_t id);
    // Animations off draws every change at its end state at once (for pictures).
    void setAnimations(bool on);

private:
    class View;
    HomeWindowController(std::shared_ptr<DesktopPlatform> platform, Preferences& prefs, PermissionState& permissions,
                         LibraryModel& library, AppActions& actions, std::unique_ptr<DeviceList> ownDevices,
                         DeviceList* devices, QObject* parent);
    static constexpr const char* kFrameKey = "windowFrame/Home";
    void scheduleUpdateShowing();
    void checkCovered();
    void placeWindow();
    void keepFrame();

    Preferences& prefs_;
    PermissionState& permissions_;
    std::unique_ptr<DeviceList> ownDevices_;
    DeviceList* devices_;
    std::unique_ptr<LibraryCards> cards_;
    std::unique_ptr<OnboardingModel> onboarding_;
    std::unique_ptr<HomeModel> model_;
    std::unique_ptr<View> view_;
    bool updatePending_ = false;
    const std::shared_ptr<DesktopPlatform> platform_;
    // X11 tells no window when others cover it: while it shows, the stacking order is read once
    // a second (where the desktop lists windows).
    std::shared_ptr<ScreenSource> screens_;
    QTimer coverPoll_;
    bool covered_ = false;
};

// Whether the desktop's colours are dark (the application palette's window colour).
bool desktopIsDark();

}  // namespace travo::app
