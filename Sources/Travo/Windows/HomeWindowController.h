#pragma once
// The application's main window: the first-run flow until it is done, then the record panel
// beside the library grid. It also decides when the live camera preview, the microphone meter
// and the one-second permission poll run: only while the window can be seen (shown, not
// minimised and not wholly covered by other windows), and during the first-run flow only on its
// camera-and-microphone page.
//
// The window is 1040 × 700 at first, at least 820 × 660, titled "Zentrope"; closing it hides it
// and show() brings it back.
//
// Thread-safety: GUI thread only; owned by the app controller, which outlives nothing it hands in.

#include <memory>

#include <QObject>

class QQuickView;
class QQuickWindow;

namespace travo::app {

class AppActions;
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

    // On the system's cameras and microphones.
    HomeWindowController(Preferences& prefs, PermissionState& permissions, LibraryModel& library,
                         AppActions& actions, QObject* parent = nullptr);
    // On a device list of the caller's (which must outlive the controller).
    HomeWindowController(Preferences& prefs, PermissionState& permissions, LibraryModel& library,
                         AppActions& actions, DeviceList& devices, QObject* parent = nullptr);
    ~HomeWindowController() override;
    // Raises the window (re-opening the first-run flow at the screen page when screen capture is
    // missing and the user has not put it off in this run).
    void show();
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

private:
    class View;
    HomeWindowController(Preferences& prefs, PermissionState& permissions, LibraryModel& library,
                         AppActions& actions, DeviceList* devices, QObject* parent);
    void scheduleUpdateShowing();

    Preferences& prefs_;
    PermissionState& permissions_;
    std::unique_ptr<DeviceList> ownDevices_;
    DeviceList* devices_;
    std::unique_ptr<LibraryCards> cards_;
    std::unique_ptr<OnboardingModel> onboarding_;
    std::unique_ptr<HomeModel> model_;
    std::unique_ptr<View> view_;
    bool updatePending_ = false;
};

// Whether the desktop's colours are dark (the application palette's window colour).
bool desktopIsDark();

}  // namespace travo::app
