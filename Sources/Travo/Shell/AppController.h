// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's central object: it owns every long-lived part of the desktop app (settings,
// permissions, devices, the library list, the home window, the tray icon, the hotkey, the menus,
// the recording flow and the open editors). It turns the tray, the hotkey, the menus and the home
// window into steps of the recording flow (RecordingFlow, which runs the state machine), shows
// the flow's state in the tray icon and the home window's record button, and is the flow's host:
// it brings the home window back, opens the editor on a saved recording, shows alerts and ends
// the app when a quit may go ahead.
//
// Quitting (the tray menus, Ctrl+Q in any of the app's windows, SIGTERM, the session manager)
// goes through requestQuit(): while starting the attempt is abandoned and the app quits at once;
// while recording or saving it quits once the recording is saved, without opening the editor.
//
// Lives on the GUI thread of a QApplication for the whole process.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include "Platform/DesktopPlatform.h"
#include "Preferences.h"
#include "AppActions.h"
#include "Shell/RecordingFlow.h"
#include "Shell/TrayIcon.h"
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
    using State = RecordingFlow::State;
    using Services = RecordingFlow::Services;

    // `arguments` is the command line (argument 0 included); `store` the settings store, which
    // must outlive the controller; `platform` the desktop, chosen once at entry; `services`
    // replace the platform's capture sources (tests); `exports` (and its worker, which runs
    // everything that leaves the GUI thread) must outlive the controller.
    AppController(QStringList arguments, QSettings& store, std::shared_ptr<DesktopPlatform> platform,
                  ExportService& exports, std::optional<Services> services = std::nullopt, QObject* parent = nullptr);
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
    void togglePauseFromHome() override;
    void recordFromMenuBar();
    void menuRecordScreen();
    // The menu entry's "Record…" (`zentrope --record`): in idle what the hotkey does; otherwise
    // nothing, so a second click never stops a recording.
    void menuRecordFromDesktop();
    void menuOpen();
    void menuStop() { stop(); }
    void menuRestart() { flow_->restart(); }
    void menuDiscard() { discard(); }
    void openRecent(const std::filesystem::path& folder) { open(folder); }
    void openSettings() override;
    void open(const std::filesystem::path& folder) override;
    void relaunch() override;
    // A click on the tray icon: the left button stops a recording (with Alt: the recording
    // menu); otherwise a menu.
    void trayClicked(Qt::MouseButton button, bool altHeld);
    // Asks to quit: now, or once the recording is saved.
    void requestQuit();
    // The app was started again (a second launch): shows the home window when idle or recording,
    // brought forward with the launch's activation token when it had one.
    void reopen(const QString& activationToken = {});

    // --- the recording flow's steps (RecordingFlow says what each does) ---
    void startPicking(TargetPicker::Mode mode);
    void start(const Choice& choice) { flow_->start(choice); }
    void countdownEnded(const QUuid& token, bool finished) { flow_->countdownEnded(token, finished); }
    void beginIfReady() { flow_->beginIfReady(); }
    void abandonStart() { flow_->abandonStart(); }
    void stop() { flow_->stop(); }
    void discard() { flow_->discard(); }
    void openEditor(const Recording& recording);

    // --- what the rest of the app and the tests read ---
    RecordingFlow& flow() { return *flow_; }
    State state() const { return flow_->state(); }
    QUuid startToken() const { return flow_->startToken(); }
    std::shared_ptr<RecordingSession> session() const { return flow_->session(); }
    std::optional<Choice> lastChoice() const { return flow_->lastChoice(); }
    bool hotkeyTaken() const { return hotkeyTaken_; }
    bool pauseHotkeyTaken() const { return pauseHotkeyTaken_; }
    bool quitting() const { return flow_->quitting(); }
    bool launchedAtLogin() const { return launchedAtLogin_; }
    bool holdingCamera() const { return flow_->holdingCamera(); }
    bool returnHome() const { return flow_->returnHome(); }
    Preferences& prefs() { return *prefs_; }
    PermissionState& permissions() { return *permissions_; }
    LibraryModel& library();
    Devices& devices();
    HomeWindowController* home() const { return home_; }
    TrayIcon* trayIcon() const { return trayIcon_; }
    GlobalHotkey* hotkey() const { return hotkey_.get(); }
    GlobalHotkey* pauseHotkey() const { return pauseHotkey_.get(); }
    TargetPicker& picker() { return flow_->picker(); }
    Countdown& countdown() { return flow_->countdown(); }
    AreaFrame& areaFrame() { return flow_->areaFrame(); }
    CameraBubble& bubble() { return flow_->bubble(); }
    const std::vector<EditorWindowController*>& editors() const { return editors_; }
    DesktopPlatform& platform() { return *platform_; }
    static constexpr const char* kRestoreTokenKey = RecordingFlow::kRestoreTokenKey;
    static constexpr const char* kWindowRestoreTokenKey = RecordingFlow::kWindowRestoreTokenKey;

    // The tray menus, built fresh (the caller owns them).
    QMenu* idleMenu();
    QMenu* recordingMenu();
    static QString recentTitle(const std::filesystem::path& folder) { return TrayIcon::recentTitle(folder); }
    // The whole main display as a choice (its engine id and bounds).
    Choice mainDisplayChoice() { return flow_->mainDisplayChoice(); }

signals:
    void stateChanged(travo::app::RecordingFlow::State state);
    void alertShown(const QString& title, const QString& text);
    void previewOpened(const std::filesystem::path& folder);
    void hotkeyTakenChanged(bool taken);
    void pauseHotkeyTakenChanged(bool taken);
    // Another launch asked this instance to come forward.
    void activated();

private:
    // What the shell does at each step of the flow: the views, and its own sound.
    void flowChanged(State now);
    // The tray icon and the home window's record button, from the state.
    void updateViews();
    TrayIcon::View trayView() const;
    TrayIcon::MenuActions trayActions();
    // Starts an attempt of the flow from an action, after the screen permission is checked.
    void chooseTarget(RecordingFlow::TargetMode mode, bool returnHome, std::optional<Choice> display = std::nullopt);
    void homeBack();
    void hideHome();
    bool homeVisible() const;
    bool screenGranted();
    void requireScreen();
    void registerHotkey();
    void registerPauseHotkey();
    void alert(const QString& title, const QString& text);
    void answerQuit();
    Choice choiceForScreenOf(HomeWindowController* home);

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
    std::unique_ptr<RecordingFlow> flow_;
    State shownState_ = State::idle;
    TrayIcon* trayIcon_ = nullptr;
    std::unique_ptr<GlobalHotkey> hotkey_;
    KeyCombo registeredHotkey_;
    bool hotkeyTaken_ = false;
    // Held for as long as the record hotkey, so that a taken key shows in the settings when it is
    // chosen rather than at the first pause; a press outside a recording does nothing.
    std::unique_ptr<GlobalHotkey> pauseHotkey_;
    KeyCombo registeredPauseHotkey_;
    bool pauseHotkeyTaken_ = false;
    // Refreshes the elapsed time while recording.
    QTimer ticker_;
    QTimer hotkeyRetry_;  // while the hotkey is taken: try it again
    std::vector<EditorWindowController*> editors_;
    SettingsWindow* settingsWindow_ = nullptr;
    bool launchedAtLogin_ = false;
    TerminationSignal* terminateSignal_ = nullptr;
    SingleInstance* instance_ = nullptr;
    MainMenu* mainMenu_ = nullptr;
};

}  // namespace travo::app
