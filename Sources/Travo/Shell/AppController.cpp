// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell/AppController.h"

#include <algorithm>

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <QSystemTrayIcon>

#include <QKeyEvent>

#include "Capture/Devices.h"
#include "OwnSound.h"
#include "Editor/EditorWindowController.h"
#include "LaunchAtLogin.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Permissions.h"
#include "Shell/Entry.h"
#include "Shell/GlobalHotkey.h"
#include "Windows/MainMenu.h"
#include "Shell/SingleInstance.h"
#include "Shell/TrayIcon.h"
#include "Shell/TerminationSignal.h"
#include "Windows/HomeModel.h"
#include "Windows/HomeWindowController.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsWindow.h"
#include "Windows/SettingsModel.h"

namespace travo::app {

namespace fs = std::filesystem;

namespace {

// Four refreshes a second, so the elapsed time on show trails the real one by about a quarter of a
// second at most.
constexpr int kTickerMilliseconds = 250;
constexpr int kHotkeyRetryMilliseconds = 2000;  // a taken hotkey is tried again this often
// Counted from the end of launch(), and shared by the three command line flags that start an
// attempt, not just --record-now.
constexpr int kRecordNowDelayMilliseconds = 500;
constexpr size_t kRecentLimit = 6;  // the tray menu's recent recordings

// The camera and microphone settings as the engine's device model reads and writes them.
class PreferencesDeviceSettings final : public DeviceSettings {
public:
    // Holds the preferences weakly: once they are destroyed, reads give an empty string and writes
    // do nothing.
    explicit PreferencesDeviceSettings(Preferences& prefs) : prefs_(&prefs) {}
    std::string camera() const override { return prefs_ ? prefs_->camera().toStdString() : std::string(); }
    std::string microphone() const override { return prefs_ ? prefs_->microphone().toStdString() : std::string(); }
    void setCamera(const std::string& value) override {
        if (prefs_) prefs_->setCamera(QString::fromStdString(value));
    }
    void setMicrophone(const std::string& value) override {
        if (prefs_) prefs_->setMicrophone(QString::fromStdString(value));
    }

private:
    QPointer<Preferences> prefs_;
};

// Ctrl+Q pressed in the window it watches calls `quit`.
class QuitKey final : public QObject {
public:
    QuitKey(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {}
    // Returning true swallows the key press, false lets the window handle it as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out before the comparison, and what remains must be exactly
        // Ctrl. Ctrl+Shift+Q therefore passes through to the window.
        if (key->key() != Qt::Key_Q || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
        // A held key sends repeats: they are swallowed but ask for nothing, so one long press
        // gives one quit request. The zero timer runs `quit_` after this event has been delivered,
        // so the window is not torn down inside its own event handling. With the filter as
        // context, the call is dropped if the filter dies first.
        if (!key->isAutoRepeat()) QTimer::singleShot(0, this, quit_);
        return true;
    }

private:
    std::function<void()> quit_;
};

}  // namespace

// The initialisers depend on the order in which the fields are declared. `platform` is moved into
// `platform_`, so the default services and the permission state must read the field and not the
// parameter, and `worker_` must be set before the permission state takes it.
AppController::AppController(QStringList arguments, QSettings& store, std::shared_ptr<DesktopPlatform> platform,
                             ExportService& exports, std::optional<Services> services, QObject* parent)
    : QObject(parent),
      arguments_(std::move(arguments)),
      store_(store),
      exports_(exports),
      worker_(exports.worker()),
      platform_(std::move(platform)),
      services_(services ? std::move(*services) : Services::of(*platform_)),
      prefs_(std::make_unique<Preferences>(store)),
      permissions_(new PermissionState(platform_, worker_, this)) {
    terminate = [] { QCoreApplication::quit(); };
    ticker_.setInterval(kTickerMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, [this] { updateViews(); });
    hotkeyRetry_.setInterval(kHotkeyRetryMilliseconds);
    // The check covers a timeout that comes after the state has changed; registerHotkey() itself
    // stops the timer once the combination is ours.
    connect(&hotkeyRetry_, &QTimer::timeout, this, [this] {
        if (hotkeyTaken_) registerHotkey();
    });
    MainMenu::registerQml();
    // The host callbacks hold a QPointer instead of a bare `this`, so a call that comes after the
    // controller is gone does nothing.
    QPointer<AppController> self(this);
    RecordingFlow::Host host;
    host.homeBack = [self] {
        if (self) self->homeBack();
    };
    host.openEditor = [self](const Recording& recording) {
        if (self) self->openEditor(recording);
    };
    host.alert = [self](const QString& title, const QString& text) {
        if (self) self->alert(title, text);
    };
    host.answerQuit = [self] {
        if (self) self->answerQuit();
    };
    // The flow is built last because it takes the preferences, the library and the devices;
    // library() and devices() create theirs during this call. The destructor relies on the reverse
    // order.
    flow_ = std::make_unique<RecordingFlow>(std::move(host), store_, *prefs_, library(), devices(), platform_,
                                            services_, worker_);
    connect(flow_.get(), &RecordingFlow::stateChanged, this, &AppController::flowChanged);
}

// The order matters. The timer and both hotkeys go first because their callbacks reach into
// `flow_`, and `self` still points here while this body runs. The flow goes next, while the
// preferences and devices it was given are still alive.
AppController::~AppController() {
    ticker_.stop();
    hotkey_.reset();
    pauseHotkey_.reset();
    // Waits for a prepare, finish or cancel under way; their results find no controller.
    flow_.reset();
    // As child objects the editors would otherwise be deleted by the QObject base, which happens
    // after the fields are destroyed. They were given `*prefs_` by reference, so they have to go
    // before it.
    for (EditorWindowController* preview : editors_) delete preview;
    editors_.clear();
    // The quiet setting is not a field of this object, so it would outlast the controller if a
    // recording was under way.
    setOwnSoundQuiet(false);
}

// Created on first use, which is in the constructor when the flow is built. Later calls return the
// same model, owned through its QObject parent.
LibraryModel& AppController::library() {
    if (!library_) library_ = new LibraryModel(Library::recordings(), *prefs_, exports_, this);
    return *library_;
}

// Created on first use and then shared: the flow and the home window work on the same device
// model, so a choice made in one is the one the other sees.
Devices& AppController::devices() {
    if (!devices_) {
        Devices::Services s;
        s.cameras = services_.cameras;
        s.audio = services_.audio;
        s.mainExecutor = guiExecutor();
        devices_ = Devices::make(std::make_shared<PreferencesDeviceSettings>(*prefs_), true, s);
    }
    return *devices_;
}

// ---------------------------------------------------------------------------------------------
// Launch

bool AppController::launch() {
    // A login launch is told apart by the autostart entry's argument.
    launchedAtLogin_ = arguments_.contains(LaunchAtLogin::kLoginArgument);

    // 1. One instance.
    // The menu entry's actions start `zentrope --record` ("Record…") and `zentrope --record-now`
    // ("Record Whole Screen"); like --toggle-recording they reach the running instance.
    const bool recordNow = arguments_.contains("--record-now");
    const bool toggle = arguments_.contains("--toggle-recording");
    // Matters only to an instance that is already running. A fresh launch has nothing to pause, so
    // the steps at the end of launch() have no case for it.
    const bool togglePause = arguments_.contains("--toggle-pause");
    const bool record = arguments_.contains("--record");
    // When several flags are given the first match wins: `--record --toggle-recording` asks for
    // toggleRecording. With none of them the running instance is only asked to come forward.
    const SingleInstance::Request request = recordNow     ? SingleInstance::Request::recordScreen
                                            : toggle      ? SingleInstance::Request::toggleRecording
                                            : togglePause ? SingleInstance::Request::togglePause
                                            : record      ? SingleInstance::Request::record
                                                          : SingleInstance::Request::activate;
    instance_ = new SingleInstance(this);
    // Claimed before the tray icon, hotkeys and home window exist, so a second process leaves
    // without showing or grabbing anything. Both other outcomes return false, and the caller then
    // ends the process.
    const SingleInstance::Outcome claimed = instance_->claim(request);
    if (claimed == SingleInstance::Outcome::activatedOther) return false;
    if (claimed == SingleInstance::Outcome::busy) {
        qWarning().noquote() << "Zentrope is already running, but too busy to answer; try again in a moment.";
        return false;
    }
    instance_->onActivate = [self = QPointer<AppController>(this)](const QString& activationToken) {
        if (self) self->reopen(activationToken);
    };
    // Does what the hotkey does in the current state, so it can stop a recording; the record
    // request further down can only start one.
    instance_->onToggleRecording = [self = QPointer<AppController>(this)] {
        if (self) self->hotkeyPressed();
    };
    instance_->onTogglePause = [self = QPointer<AppController>(this)] {
        if (self) self->togglePauseFromHome();
    };
    instance_->onRecord = [self = QPointer<AppController>(this)] {
        if (self) self->menuRecordFromDesktop();
    };
    instance_->onRecordScreen = [self = QPointer<AppController>(this)] {
        if (self) self->menuRecordScreen();
    };
    // 2. SIGTERM is an ordinary quit.
    terminateSignal_ = new TerminationSignal(
        [self = QPointer<AppController>(this)] {
            if (self) self->requestQuit();
        },
        this);
    // While a recording is picked or made the home window is hidden, and the app may live in the
    // tray alone. With Qt's default, closing the last window would end the process.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // 3. An old library folder moves to its new name.
    Library::moveFromOldName();
    // 4. The main menu.
    QPointer<AppController> self(this);
    mainMenu_ = MainMenu::make(
        this,
        [self] {
            if (self) self->recordFromMenuBar();
        },
        [self] {
            if (self) self->openSettings();
        },
        [self] {
            if (self) self->requestQuit();
        });
    // 5. The tray icon.
    trayIcon_ = new TrayIcon(this);
    connect(trayIcon_, &TrayIcon::clicked, this, &AppController::trayClicked);
    // 6. The hotkeys (record, pause), registered again whenever their setting changes.
    // Where no program may grab keys (Wayland) the user binds `zentrope --toggle-recording` in the
    // desktop's settings instead: nothing is registered, and nothing is "taken".
    if (platform_->globalHotkeys()) {
        // Both objects must exist before the register calls below, which count a missing hotkey
        // object as a taken combination where global hotkeys are supported.
        hotkey_ = std::make_unique<GlobalHotkey>(platform_, [self] {
            if (self) self->hotkeyPressed();
        });
        pauseHotkey_ = std::make_unique<GlobalHotkey>(platform_, [self] {
            // The key stays grabbed all the time, so the state has to be checked at each press.
            if (self && self->state() == State::recording) self->flow_->togglePause();
        });
    }
    registerHotkey();
    registerPauseHotkey();
    // The signal does not say which setting changed. Comparing with the combination last tried
    // keeps an unrelated change from grabbing the keys again.
    connect(prefs_.get(), &Preferences::changed, this, [this] {
        if (prefs_->hotkey() != registeredHotkey_) registerHotkey();
        if (prefs_->pauseHotkey() != registeredPauseHotkey_) registerPauseHotkey();
    });
    // 7. The picker is the flow's.
    // 8. Expired originals go.
    Library::tidy(prefs_->keepDays(), {});
    // A start that crashed before anything was written left an empty folder.
    Library::removeAbandonedFolders();
    // 9. The home window.
    home_ = new HomeWindowController(platform_, *prefs_, *permissions_, library(), *this, devices(), this);
    // The hotkeys were registered before this window existed, so the result is handed over here
    // once. Later changes reach it from registerHotkey().
    home_->model().setHotkeyTaken(hotkeyTaken_);
    // 10. A login launch of a set-up app stays in the tray.
    if (!(launchedAtLogin_ && prefs_->onboarded() && screenGranted())) home_->show();
    // 11. --record-now.
    if (recordNow) QTimer::singleShot(kRecordNowDelayMilliseconds, this, [this] { menuRecordScreen(); });
    else if (toggle) QTimer::singleShot(kRecordNowDelayMilliseconds, this, [this] { hotkeyPressed(); });
    else if (record) QTimer::singleShot(kRecordNowDelayMilliseconds, this, [this] { menuRecordFromDesktop(); });
    return true;
}

// Runs at launch, when the setting changes, and from the retry timer while the combination is
// taken. It can be repeated freely: listeners hear only of a change.
void AppController::registerHotkey() {
    // Noted before the attempt and kept even if it fails, so the preferences handler does not take
    // a refused combination for a new setting.
    registeredHotkey_ = prefs_->hotkey();
    // Without global hotkeys this is false, so no warning is shown and the retry timer stays off.
    const bool taken = platform_->globalHotkeys() && (!hotkey_ || !hotkey_->registerCombo(registeredHotkey_));
    // The desktop says nothing when the other program lets go: while the combination is taken,
    // it is tried again now and then, and ours as soon as it is free.
    if (taken && hotkey_) hotkeyRetry_.start();
    else hotkeyRetry_.stop();
    // If another program holds the combination for ten seconds, about five retries fail, yet the
    // signal is sent once, at the first failure, and once more when the grab succeeds.
    if (taken != hotkeyTaken_) {
        hotkeyTaken_ = taken;
        if (home_) home_->model().setHotkeyTaken(taken);
        emit hotkeyTakenChanged(taken);
    }
}

// Same rules as registerHotkey(), but without a retry timer: a refused pause combination is not
// tried again on a schedule.
void AppController::registerPauseHotkey() {
    registeredPauseHotkey_ = prefs_->pauseHotkey();
    const bool taken = platform_->globalHotkeys() &&
                       (!pauseHotkey_ || !pauseHotkey_->registerCombo(registeredPauseHotkey_));
    if (taken != pauseHotkeyTaken_) {
        pauseHotkeyTaken_ = taken;
        emit pauseHotkeyTakenChanged(taken);
    }
}

// The signal is sent in every state, but the window comes forward only in two of them. While
// picking or starting it would cover the screen that is about to be recorded.
void AppController::reopen(const QString& activationToken) {
    emit activated();
    // While recording the home window comes too: its record button reads "Stop" with the elapsed
    // time, and its menu bar quits (once the recording is saved).
    if ((state() == State::idle || state() == State::recording) && home_) home_->show(activationToken);
}

// ---------------------------------------------------------------------------------------------
// The state and the views

void AppController::flowChanged(State now) {
    // The flow may signal without a new state. The views are then refreshed all the same, but the
    // sound handling and `stateChanged` are skipped.
    if (now != shownState_) {
        // From the start of a recording until it is saved, nothing of ours may sound into it.
        const bool quiet = now == State::starting || now == State::recording || now == State::stopping;
        // Playing editors are paused only on entering the quiet span. Going from idle to starting
        // pauses them; going on from starting to recording finds the sound already quiet and
        // leaves them alone. They are not started again afterwards.
        if (quiet && !ownSoundQuiet()) {
            for (EditorWindowController* preview : editors_)
                if (preview->model().playing()) preview->model().togglePlay();
        }
        setOwnSoundQuiet(quiet);
    }
    updateViews();
    if (now != shownState_) {
        // Stored before the signal is sent, so a listener that causes another flowChanged() is
        // compared with the new state.
        shownState_ = now;
        emit stateChanged(now);
    }
}

// Idle, picking and starting all share the default look; only recording carries an elapsed time.
TrayIcon::View AppController::trayView() const {
    if (state() == State::recording)
        return {flow_->paused() ? TrayIcon::Look::paused : TrayIcon::Look::recording, flow_->elapsed()};
    if (state() == State::stopping) return {TrayIcon::Look::saving, 0};
    return {};
}

// Called on each signal of the flow and by the ticker. It can run before launch() has made the
// home window and tray icon, hence the null checks.
void AppController::updateViews() {
    const bool recording = flow_ && state() == State::recording;
    // The ticker runs only while recording. It is started only when inactive, because starting a
    // running QTimer begins its interval anew.
    if (!recording) ticker_.stop();
    else if (!ticker_.isActive()) ticker_.start();
    if (home_)
        home_->model().setRecording(recording, recording ? HomeModel::elapsedText(flow_->elapsed()) : QString(),
                                    flow_->paused());
    if (trayIcon_) trayIcon_->show(trayView());
}

// ---------------------------------------------------------------------------------------------
// Helpers

bool AppController::homeVisible() const { return home_ && home_->isVisible(); }

void AppController::hideHome() {
    if (!home_) return;
    home_->hide();
    home_->updateShowing();
}

void AppController::homeBack() {
    if (home_) {
        home_->show();
        home_->updateShowing();
    }
}

// Refreshes before it reads, so each attempt asks again instead of relying on an earlier answer.
bool AppController::screenGranted() {
    permissions_->refresh();
    return permissions_->screen();
}

void AppController::requireScreen() {
    if (!home_) return;
    home_->requireScreen();
    home_->show();
}

// Does not block: show() returns at once and the caller goes on while the box is open. The box has
// no parent and deletes itself when closed.
void AppController::alert(const QString& title, const QString& text) {
    emit alertShown(title, text);
    // Also on standard error, for whoever started the app from a terminal (and its tests).
    qInfo().noquote() << "Zentrope alert:" << title << "—" << text;
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    box->raise();
    box->activateWindow();
}

Choice AppController::choiceForScreenOf(HomeWindowController*) {
    // The home window's display: the screen under its centre (the pointer's when it has none),
    // matched to the engine's displays by their bounds.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->screen() && w->type() != Qt::ToolTip) {
            screen = w->screen();
            break;
        }
    if (screen) return flow_->displayChoice(screen->geometry());
    return mainDisplayChoice();
}

// ---------------------------------------------------------------------------------------------
// Actions

void AppController::chooseTarget(RecordingFlow::TargetMode mode, bool returnHome, std::optional<Choice> display) {
    // The single gate for new attempts: outside idle the request is dropped. On a desktop that
    // uses the portal a screen request goes on without a display, since none is chosen here.
    if (state() != State::idle) return;
    if (!screenGranted()) {
        requireScreen();
        return;
    }
    // Our windows step aside: the picker covers the screen, the portal's dialog must not be lost
    // behind them, and a recording must not show them.
    if (!display && mode == RecordingFlow::TargetMode::screen && !platform_->usesPortal())
        display = mainDisplayChoice();
    // Hidden only after the checks above have passed. Hiding earlier would leave the user without
    // a window when no attempt is started.
    hideHome();
    flow_->chooseTarget(mode, returnHome, display);
}

// One key steps through the whole life of a recording: it opens the picker, cancels it, abandons a
// start or stops the recording. While saving it does nothing, so an extra press cannot disturb the
// file being finished.
void AppController::hotkeyPressed() {
    switch (state()) {
    // homeVisible() is read as the argument is formed, before chooseTarget() hides the window;
    // read any later it would be false.
    case State::idle: chooseTarget(RecordingFlow::TargetMode::any, homeVisible()); break;
    case State::picking: flow_->cancelPicking(); break;
    case State::starting: flow_->abandonStart(); break;
    case State::recording: flow_->stop(); break;
    case State::stopping: break;
    }
}

void AppController::startPicking(TargetPicker::Mode mode) {
    using Mode = RecordingFlow::TargetMode;
    // Modes other than window and area become `any`, and the home window is not asked to return
    // afterwards.
    chooseTarget(mode == TargetPicker::Mode::window ? Mode::window
                 : mode == TargetPicker::Mode::area ? Mode::area
                                                    : Mode::any,
                 false);
}

void AppController::recordFromHome() {
    if (state() != State::idle) return;
    using Mode = RecordingFlow::TargetMode;
    const RecordMode recordMode = prefs_->recordMode();
    const Mode mode = recordMode == RecordMode::window ? Mode::window
                      : recordMode == RecordMode::area ? Mode::area
                                                       : Mode::screen;
    // The screen the home window is on, taken before it hides.
    std::optional<Choice> display;
    // The permission is checked here only to avoid working out a display for nothing. Without it
    // `display` stays empty, and chooseTarget() checks again and shows the request.
    if (mode == Mode::screen && !platform_->usesPortal() && screenGranted()) display = choiceForScreenOf(home_);
    // Passes true because the home window is where the user started from.
    chooseTarget(mode, true, display);
}

void AppController::recordFromMenuBar() {
    if (state() != State::idle) return;
    // With the home window on show its chosen record mode applies; otherwise the picker opens for
    // any kind of target.
    if (homeVisible()) recordFromHome();
    else hotkeyPressed();
}

void AppController::menuRecordFromDesktop() {
    // The check is what separates this from the hotkey: in other states hotkeyPressed() would
    // cancel, abandon or stop.
    if (state() == State::idle) hotkeyPressed();
}

void AppController::menuRecordScreen() {
    if (state() != State::idle) return;
    chooseTarget(RecordingFlow::TargetMode::screen, homeVisible());
}

void AppController::stopFromHome() {
    if (state() == State::recording) stop();
}

void AppController::togglePauseFromHome() { flow_->togglePause(); }

void AppController::menuOpen() {
    if (home_) home_->show();
}

// A right click always opens a menu. A left click opens the idle menu unless a recording runs;
// then it stops the recording, or with Alt held opens the recording menu.
void AppController::trayClicked(Qt::MouseButton button, bool altHeld) {
    const bool recording = state() == State::recording;
    QMenu* menu = nullptr;
    if (button == Qt::RightButton) {
        menu = recording ? recordingMenu() : idleMenu();
    } else if (!recording) {
        menu = idleMenu();
    } else if (altHeld) {
        menu = recordingMenu();
    } else {
        stop();
        return;
    }
    // The menus are built anew for each click and belong to the caller, so they must delete
    // themselves on closing or they would pile up.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    trayIcon_->popUp(menu);
}

void AppController::openSettings() {
    // Built on first use and kept. The two taken flags are passed in once here, because the
    // signals connected below report only later changes.
    if (!settingsWindow_) {
        settingsWindow_ = new SettingsWindow(*prefs_, *permissions_, worker_, hotkeyTaken_, this,
                                             !platform_->globalHotkeys());
        settingsWindow_->model().setPauseHotkeyTaken(pauseHotkeyTaken_);
        // The warning follows the grab: a new shortcut that is free (or taken) shows at once.
        connect(this, &AppController::hotkeyTakenChanged, &settingsWindow_->model(), &SettingsModel::setHotkeyTaken);
        connect(this, &AppController::pauseHotkeyTakenChanged, &settingsWindow_->model(),
                &SettingsModel::setPauseHotkeyTaken);
    }
    permissions_->start();
    settingsWindow_->present();
}

// With `sh -c` the first argument after the command text becomes `$0`; quoted there, a path with
// spaces stays one word. The sleep gives this process a head start on quitting, as the new one
// would otherwise find it in claim() and leave.
void AppController::relaunch() {
    // The path is an argument of the shell, never part of its command text.
    QProcess::startDetached("/bin/sh", {"-c", "sleep 0.6; exec \"$0\"", QString::fromStdString(executablePath().string())});
    requestQuit();
}

// ---------------------------------------------------------------------------------------------
// Menus

TrayIcon::MenuActions AppController::trayActions() {
    QPointer<AppController> self(this);
    // Turns a member function into a menu callback that looks at `self` when it is clicked, not
    // when the menu is built.
    auto call = [self](void (AppController::*action)()) {
        return [self, action] {
            if (self) (self.data()->*action)();
        };
    };
    TrayIcon::MenuActions actions;
    actions.open = call(&AppController::menuOpen);
    actions.record = call(&AppController::menuRecord);
    actions.recordScreen = call(&AppController::menuRecordScreen);
    actions.settings = call(&AppController::openSettings);
    actions.quit = call(&AppController::requestQuit);
    actions.stop = call(&AppController::menuStop);
    actions.restart = call(&AppController::menuRestart);
    actions.discard = call(&AppController::menuDiscard);
    actions.togglePause = call(&AppController::togglePauseFromHome);
    actions.openRecent = [self](const fs::path& folder) {
        if (self) self->openRecent(folder);
    };
    return actions;
}

QMenu* AppController::idleMenu() {
    // Label, taken flag and recent list are read at this moment, which is why the menu is not kept
    // between clicks.
    return TrayIcon::idleMenu(QString::fromStdString(prefs_->hotkey().label()), hotkeyTaken_,
                              Library::recent(kRecentLimit), trayActions());
}

QMenu* AppController::recordingMenu() {
    return TrayIcon::recordingMenu(QString::fromStdString(prefs_->hotkey().label()), trayActions(), flow_->paused());
}

// ---------------------------------------------------------------------------------------------
// Quitting

void AppController::requestQuit() { flow_->requestQuit(); }

void AppController::answerQuit() {
    if (terminate) terminate();
}

// ---------------------------------------------------------------------------------------------
// Editors

void AppController::open(const fs::path& folder) {
    std::error_code ec;
    // Both sides are brought to the same form, so a path through a symbolic link or with `..` in
    // it finds the editor already open. The error_code overloads report a failure without
    // throwing.
    const fs::path wanted = fs::weakly_canonical(folder, ec).lexically_normal();
    for (EditorWindowController* preview : editors_) {
        std::error_code ec2;
        if (fs::weakly_canonical(preview->recording().folder, ec2).lexically_normal() == wanted) {
            preview->present();
            return;
        }
    }
    // Loading comes after the search, so a recording with an open editor is brought forward with
    // its unsaved view intact and not read again.
    auto recording = Recording::load(folder);
    if (!recording) {
        alert("Couldn't open that recording", QString::fromStdString(recording.error().message));
        return;
    }
    openEditor(*recording);
}

// Always makes a new editor; the search for one already open is done in open(). The flow comes
// here directly with a recording it has just saved.
void AppController::openEditor(const Recording& recording) {
    EditorModel::Options options;
    // Captures the shared pointer by value, so the platform stays alive as long as the editor may
    // ask for an output. The wrapper ties the editor's sound to the quiet setting made in
    // flowChanged().
    options.audioOutput = [platform = platform_] { return quietWhileRecording(platform->playerOutput()); };
    auto* preview = new EditorWindowController(recording, *prefs_, exports_, options, QSize(), this);
    QPointer<AppController> self(this);
    QPointer<EditorWindowController> weak(preview);
    // A copy, because the close callback runs long after the `recording` reference has ended.
    const fs::path folder = recording.folder;
    preview->onClose = [self, weak, folder] {
        if (!self) return;
        auto& list = self->editors_;
        // Taken off the list first, so open() and flowChanged() no longer meet a closing editor.
        // The object itself goes through deleteLater(), as this callback may be running inside one
        // of its own functions.
        list.erase(std::remove(list.begin(), list.end(), weak.data()), list.end());
        if (weak) weak->deleteLater();
        std::error_code ec;
        // The folder may have been deleted while the editor was open; then there is no thumbnail
        // to renew, but the list is still reloaded so that the entry disappears.
        if (fs::exists(folder, ec)) self->library().refreshThumbnail(folder);
        self->library().reload();
    };
    // Ctrl+Q quits from an editor as from the home window's menu bar (saving a recording first).
    if (QQuickWindow* window = preview->window()) {
        QPointer<AppController> app(this);
        // The window is the filter's parent, so both go together and the filter needs no removal.
        window->installEventFilter(new QuitKey(
            [app] {
                if (app) app->requestQuit();
            },
            window));
    }
    // Listed before it is shown, so from the start open() can find it and flowChanged() can pause
    // it.
    editors_.push_back(preview);
    preview->present();
    emit previewOpened(folder);
}

}  // namespace travo::app
