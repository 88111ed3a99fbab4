// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's central object: it owns every long-lived part of the desktop app (settings,
// permissions, devices, the library list, the home window, the tray icon, the hotkey, the picker,
// the countdown, the area frame, the camera bubble, the running recording session and the open
// editors) and runs the recording state machine:
//
//   idle --hotkey--> picking --choice--> starting --countdown done + prepared--> recording
//   recording --hotkey/stop--> stopping --saved--> idle (the editor opens on the recording)
//
// The state is one value (AppState): each step carries its own data, a start attempt (token,
// target, content snapshot, session, counted-down and prepared) lives in the StartAttempt of the
// picking and starting steps, and enterIdle() is the only way back to idle, with the reason
// (cancelled, failed, saved, quitting...). Every change of state goes through setState(), which
// also brings the views (tray icon, home window's record button) up to date.
//
// Every late completion (countdown, prepare, the portal's answer) whose attempt is no longer the
// current one is dropped, and a stale prepared session is cancelled. The session's
// prepare, finish and cancel block, so they run one after another on one worker thread ("capture
// control"), and their results come back to the GUI thread as queued calls that first check the
// controller still exists.
//
// Quitting (the tray menu, Ctrl+Q, SIGTERM, the session manager) goes through requestQuit():
// while starting the attempt is abandoned and the app quits at once; while recording or saving it
// quits once the recording is saved, without opening the editor.
//
// Lives on the GUI thread of a QApplication for the whole process.

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include "Capture/AudioSource.h"
#include "Capture/CameraSource.h"
#include "Capture/InputLogger.h"
#include "Capture/RecordingSession.h"
#include "Capture/ScreenSource.h"
#include "Overlays/AreaFrame.h"
#include "Overlays/CameraBubble.h"
#include "Overlays/Choice.h"
#include "Overlays/Countdown.h"
#include "Overlays/TargetPicker.h"
#include "Platform/DesktopPlatform.h"
#include "Preferences.h"
#include "AppActions.h"
#include "Shell/AppState.h"
#include "Shell/StatusItem.h"
#include "ExportService.h"
#include "Worker.h"

class QMenu;

namespace travo {
class Devices;
}

namespace travo::app {

class GlobalHotkey;
class HomeWindowController;
class LibraryModel;
class MainMenu;
class PermissionState;
class EditorWindowController;
class SettingsWindow;
class SingleInstance;
class TerminationSignal;

class AppController : public QObject, public AppActions {
    Q_OBJECT
public:
    enum class State { idle, picking, starting, recording, stopping };
    Q_ENUM(State)

    // Where capture comes from. of(platform): the platform's screen and input logger (none on
    // the portal path, where each recording asks the portal for its own), sound and cameras.
    struct Services {
        std::shared_ptr<ScreenSource> screen;
        std::shared_ptr<AudioSource> audio;
        InputLoggerFactory inputLogger;
        std::shared_ptr<CameraSource> cameras;
        static Services of(DesktopPlatform& platform);
    };

    // `arguments` is the command line (argument 0 included); `store` the settings store, which
    // must outlive the controller; `platform` the desktop, chosen once at entry; `services`
    // replace the platform's capture sources (tests); `exports` (and its worker, which runs
    // everything that leaves the GUI thread) must outlive the controller.
    AppController(QStringList arguments, QSettings& store, std::shared_ptr<DesktopPlatform> platform, ExportService& exports,
                  std::optional<Services> services = std::nullopt, QObject* parent = nullptr);
    ~AppController() override;

    // The launch sequence. False when another instance was running and was asked to come forward
    // instead: the caller ends the process.
    bool launch();

    // What quitting does; QCoreApplication::quit unless replaced.
    std::function<void()> terminate;

    // --- actions (menus, hotkey, home window) ---
    void hotkeyPressed();
    void menuRecord() { hotkeyPressed(); }
    void recordFromHome() override;
    // The home window's button while recording (the way to stop where no tray icon shows).
    void stopFromHome() override;
    void menuBarRecord();
    void menuRecordScreen();
    // The menu entry's "Record…" (`zentrope --record`): in idle what the hotkey does; otherwise
    // nothing, so a second click never stops a recording.
    void menuRecordFromDesktop();
    void menuOpen();
    void menuStop() { stop(); }
    void menuRestart();
    void menuDiscard() { discard(); }
    void openRecent(const std::filesystem::path& folder) { open(folder); }
    void openSettings() override;
    void open(const std::filesystem::path& folder) override;
    void relaunch() override;
    // A click on the tray icon: the left button stops a recording (with Alt: the recording
    // menu); otherwise a menu.
    void statusClicked(Qt::MouseButton button, bool altHeld);
    // Asks to quit: now, or once the recording is saved.
    void requestQuit();
    // The app was started again (a second launch): shows the home window when idle.
    void reopen();

    // --- the state machine's steps ---
    void startPicking(TargetPicker::Mode mode);
    void start(const Choice& choice);
    void countdownEnded(const QUuid& token, bool finished);
    void beginIfReady();
    // Gives up a start attempt (starting only).
    void abandonStart();
    void stop();
    void discard();
    void openEditor(const Recording& recording);

    // --- what the rest of the app and the tests read ---
    State state() const { return State(state_.index()); }
    // The current attempt's token (a null id when there is none).
    QUuid startToken() const;
    // The session being prepared, recording or saving.
    std::shared_ptr<RecordingSession> session() const;
    // The target of the current or last attempt.
    std::optional<Choice> lastChoice() const { return lastChoice_; }
    bool hotkeyTaken() const { return hotkeyTaken_; }
    // A quit request waits for the recording to be saved.
    bool quitting() const;
    bool launchedAtLogin() const { return launchedAtLogin_; }
    bool holdingCamera() const { return holdingCamera_; }
    // The home window comes back when the current attempt ends.
    bool returnHome() const;
    Preferences& prefs() { return *prefs_; }
    PermissionState& permissions() { return *permissions_; }
    LibraryModel& library();
    Devices& devices();
    HomeWindowController* home() const { return home_; }
    StatusItem* statusItem() const { return statusItem_; }
    GlobalHotkey* hotkey() const { return hotkey_.get(); }
    TargetPicker& picker() { return picker_; }
    Countdown& countdown() { return countdown_; }
    AreaFrame& areaFrame() { return areaFrame_; }
    CameraBubble& bubble() { return bubble_; }
    const std::vector<EditorWindowController*>& editors() const { return editors_; }
    DesktopPlatform& platform() { return *platform_; }
    // The settings keys of the screen-sharing portal's restore tokens: one for a monitor (Screen
    // and Area), one for a window, as the command line keeps them.
    static constexpr const char* kRestoreTokenKey = "screenCastRestoreToken";
    static constexpr const char* kWindowRestoreTokenKey = "screenCastWindowRestoreToken";

    // The tray menus, built fresh (the caller owns them).
    QMenu* idleMenu();
    QMenu* recordingMenu();
    static QString recentTitle(const std::filesystem::path& folder) { return StatusItem::recentTitle(folder); }
    // The whole main display as a choice (its engine id and bounds).
    Choice mainDisplayChoice();

signals:
    void stateChanged(travo::app::AppController::State state);
    void alertShown(const QString& title, const QString& text);
    void previewOpened(const std::filesystem::path& folder);
    void hotkeyTakenChanged(bool taken);
    // Another launch asked this instance to come forward.
    void activated();

private:
    // Makes `next` the state; the only writer of state_. Brings the views up to date.
    void setState(AppState next);
    // The only way back to idle: lets go of what the step held (picker, countdown, area frame,
    // camera, portal, a session not saved), brings the home window back (unless restarting or
    // quitting), and ends as the reason says (an alert, the editor).
    void enterIdle(const IdleReason& reason);
    // The tray icon and the home window's record button, from the state.
    void updateViews();
    StatusItem::View trayView() const;
    StatusItem::MenuActions trayActions();
    // The attempt of the picking or starting step, if any.
    StartAttempt* attempt();
    // The portal capture the current step holds, if any.
    std::optional<DesktopPlatform::PortalCapture>* portal();
    void startAttempt(StartAttempt attempt, const Choice& choice);
    void pickWith(StartAttempt attempt, TargetPicker::Mode mode);
    void stop(bool quitting);
    void homeBack(bool returnHome);
    void hideHome();
    bool homeVisible() const;
    bool screenGranted();
    void requireScreen();
    void startCamera();
    void stopCamera();
    void prefetchContent(StartAttempt& attempt);
    void bringForward(const Choice& choice);
    void registerHotkey();
    void alert(const QString& title, const QString& text);
    void onSessionFailure(const std::shared_ptr<RecordingSession>& failed, const Error& error);
    void prepared(const QUuid& token, const std::shared_ptr<RecordingSession>& session, const Status& status);
    // Cancels `session` on the capture-control thread, then runs `then` on the GUI thread.
    void cancelSession(std::shared_ptr<RecordingSession> session, std::function<void()> then);
    // Runs `work` on the capture-control thread and `then` with its result on the GUI thread.
    template <typename T>
    void onCaptureControl(std::function<T()> work, std::function<void(T)> then);
    void answerQuit();
    Choice choiceForScreenOf(HomeWindowController* home);
    // The portal path: asks the portal (on the portal worker) for what `mode` records, then
    // starts (Screen, Window) or shows the area picker on the chosen monitor (Area).
    void askPortal(StartAttempt attempt, RecordMode mode);
    void portalAnswered(const QUuid& token, RecordMode mode, const Result<ShareableContent>& content);
    // Withdraws a portal dialog still open and lets the capture go (off the GUI thread).
    void releasePortal(std::optional<DesktopPlatform::PortalCapture> portal);

    QStringList arguments_;
    QSettings& store_;
    ExportService& exports_;
    Worker& worker_;
    const std::shared_ptr<DesktopPlatform> platform_;
    Services services_;
    // Fields in the order the state machine reads them.
    std::unique_ptr<Preferences> prefs_;
    PermissionState* permissions_ = nullptr;
    std::shared_ptr<Devices> devices_;
    LibraryModel* library_ = nullptr;
    HomeWindowController* home_ = nullptr;
    bool holdingCamera_ = false;
    AppState state_;
    StatusItem* statusItem_ = nullptr;
    std::unique_ptr<GlobalHotkey> hotkey_;
    KeyCombo registeredHotkey_;
    bool hotkeyTaken_ = false;
    TargetPicker picker_;
    Countdown countdown_;
    AreaFrame areaFrame_;
    CameraBubble bubble_;
    std::shared_ptr<CameraRecorder> camera_;
    std::optional<Choice> lastChoice_;
    // Refreshes the elapsed time while recording.
    QTimer ticker_;
    std::vector<EditorWindowController*> editors_;
    SettingsWindow* settingsWindow_ = nullptr;
    bool launchedAtLogin_ = false;
    TerminationSignal* terminateSignal_ = nullptr;
    SingleInstance* instance_ = nullptr;
    MainMenu* mainMenu_ = nullptr;
    // Sessions whose cancel() is queued or running, so a stale completion doesn't cancel twice.
    std::set<RecordingSession*> cancelling_;
    // prepare, finish and cancel, one at a time.
    Worker::Lane captureControl_;
    // The portal path: the thread that asks the portal (and closes its sessions).
    Worker::Lane portalControl_;
};

}  // namespace travo::app
