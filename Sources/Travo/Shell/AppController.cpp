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

#include "Base/HostClock.h"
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
#include "Shell/StatusItem.h"
#include "Shell/TerminationSignal.h"
#include "Windows/HomeModel.h"
#include "Windows/HomeWindowController.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsWindow.h"
#include "Windows/SettingsModel.h"

namespace travo::app {

namespace fs = std::filesystem;

namespace {

constexpr int kTickerMilliseconds = 250;
constexpr int kRecordNowDelayMilliseconds = 500;
constexpr size_t kRecentLimit = 6;  // the tray menu's recent recordings
constexpr int kLayerGoneMilliseconds = 250;

// The camera and microphone settings as the engine's device model reads and writes them.
class PreferencesDeviceSettings final : public DeviceSettings {
public:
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

std::optional<ShareableContent> fetchContent(const std::shared_ptr<ScreenSource>& screen) {
    if (!screen) return std::nullopt;
    auto content = screen->shareableContent();
    if (!content) return std::nullopt;
    return std::move(*content);
}

CaptureTarget targetOf(const Choice& choice) {
    switch (choice.kind) {
        case Choice::Kind::display: return CaptureTarget::display(choice.displayID);
        case Choice::Kind::window: return CaptureTarget::window(choice.windowID);
        case Choice::Kind::area: return CaptureTarget::areaOf(choice.displayID, choice.rect);
    }
    return CaptureTarget::mainDisplay();
}

}  // namespace

AppController::Services AppController::Services::of(DesktopPlatform& platform) {
    Services s;
    s.screen = platform.screen();
    s.inputLogger = platform.inputLogger();
    s.audio = platform.sound();
    s.cameras = platform.cameras();
    return s;
}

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
      permissions_(new PermissionState(platform_, worker_, this)),
      picker_(platform_),
      countdown_(platform_),
      bubble_(store, platform_),
      captureControl_(worker_, "capture control"),
      portalControl_(worker_, "portal") {
    terminate = [] { QCoreApplication::quit(); };
    ticker_.setInterval(kTickerMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, [this] { updateViews(); });
    MainMenu::registerQml();
}

AppController::~AppController() {
    ticker_.stop();
    hotkey_.reset();
    // Waits for a prepare, finish or cancel under way; their results find no controller. A portal
    // dialog still open is withdrawn first.
    if (auto* held = portal()) {
        if (*held && (*held)->cancel) (*held)->cancel();
        held->reset();
    }
    portalControl_.waitForDone();
    captureControl_.waitForDone();
    for (EditorWindowController* preview : editors_) delete preview;
    editors_.clear();
    setOwnSoundQuiet(false);
}

LibraryModel& AppController::library() {
    if (!library_) library_ = new LibraryModel(Library::recordings(), *prefs_, exports_, this);
    return *library_;
}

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

template <typename T>
void AppController::onCaptureControl(std::function<T()> work, std::function<void(T)> then) {
    captureControl_.run(std::move(work), std::move(then), this);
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
    const bool record = arguments_.contains("--record");
    const SingleInstance::Request request = recordNow ? SingleInstance::Request::recordScreen
                                            : toggle  ? SingleInstance::Request::toggleRecording
                                            : record  ? SingleInstance::Request::record
                                                      : SingleInstance::Request::activate;
    instance_ = new SingleInstance(this);
    if (instance_->claim(request) == SingleInstance::Outcome::activatedOther) return false;
    instance_->onActivate = [self = QPointer<AppController>(this)] {
        if (self) self->reopen();
    };
    instance_->onToggleRecording = [self = QPointer<AppController>(this)] {
        if (self) self->hotkeyPressed();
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
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // 3. An old library folder moves to its new name.
    Library::moveFromOldName();
    // 4. The main menu.
    QPointer<AppController> self(this);
    mainMenu_ = MainMenu::make(
        this, [self] { if (self) self->menuBarRecord(); }, [self] { if (self) self->openSettings(); },
        [self] { if (self) self->requestQuit(); });
    // 5. The tray icon.
    statusItem_ = new StatusItem(this);
    connect(statusItem_, &StatusItem::clicked, this, &AppController::statusClicked);
    // 6. The hotkey, registered again whenever the setting changes.
    // Where no program may grab keys (Wayland) the user binds `zentrope --toggle-recording` in the
    // desktop's settings instead: nothing is registered, and nothing is "taken".
    if (platform_->globalHotkeys())
        hotkey_ = std::make_unique<GlobalHotkey>(platform_, [self] {
            if (self) self->hotkeyPressed();
        });
    registerHotkey();
    connect(prefs_.get(), &Preferences::changed, this, [this] {
        if (prefs_->hotkey() != registeredHotkey_) registerHotkey();
    });
    // 7. The picker.
    picker_.onChoice = [self](Choice choice) {
        if (self) self->start(choice);
    };
    picker_.onCancel = [self] {
        if (self && self->state() == State::picking) self->enterIdle(IdleReason::cancelled());
    };
    // 8. Expired originals go.
    Library::tidy(prefs_->keepDays(), {});
    // 9. The home window.
    home_ = new HomeWindowController(platform_, *prefs_, *permissions_, library(), *this, devices(), this);
    // 10. A login launch of a set-up app stays in the tray.
    if (!(launchedAtLogin_ && prefs_->onboarded() && screenGranted())) home_->show();
    // 11. --record-now.
    if (recordNow)
        QTimer::singleShot(kRecordNowDelayMilliseconds, this, [this] { menuRecordScreen(); });
    else if (toggle)
        QTimer::singleShot(kRecordNowDelayMilliseconds, this, [this] { hotkeyPressed(); });
    else if (record)
        QTimer::singleShot(kRecordNowDelayMilliseconds, this, [this] { menuRecordFromDesktop(); });
    return true;
}

void AppController::registerHotkey() {
    registeredHotkey_ = prefs_->hotkey();
    const bool taken = platform_->globalHotkeys() && (!hotkey_ || !hotkey_->registerCombo(registeredHotkey_));
    if (taken != hotkeyTaken_) {
        hotkeyTaken_ = taken;
        emit hotkeyTakenChanged(taken);
    }
}

void AppController::reopen() {
    emit activated();
    if (state() == State::idle && home_) home_->show();
    // Without a tray icon to click, starting the app again while it records brings the home
    // window, whose record button then reads "Stop" with the elapsed time.
    else if (state() == State::recording && home_ && !QSystemTrayIcon::isSystemTrayAvailable()) home_->show();
}

// ---------------------------------------------------------------------------------------------
// The state and the views

// state() is the alternative's index.
static_assert(std::is_same_v<std::variant_alternative_t<size_t(AppController::State::idle), AppState>, IdleState>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(AppController::State::picking), AppState>, PickingState>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(AppController::State::starting), AppState>, StartingState>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(AppController::State::recording), AppState>, RecordingState>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(AppController::State::stopping), AppState>, StoppingState>);

QUuid AppController::startToken() const {
    if (const auto* picking = std::get_if<PickingState>(&state_)) return picking->attempt.token;
    if (const auto* starting = std::get_if<StartingState>(&state_)) return starting->attempt.token;
    return {};
}

std::shared_ptr<RecordingSession> AppController::session() const {
    if (const auto* starting = std::get_if<StartingState>(&state_)) return starting->attempt.session;
    if (const auto* recording = std::get_if<RecordingState>(&state_)) return recording->capture.session;
    if (const auto* stopping = std::get_if<StoppingState>(&state_)) return stopping->capture.session;
    return nullptr;
}

bool AppController::quitting() const {
    const auto* stopping = std::get_if<StoppingState>(&state_);
    return stopping && stopping->quitting;
}

bool AppController::returnHome() const {
    if (const auto* picking = std::get_if<PickingState>(&state_)) return picking->attempt.returnHome;
    if (const auto* starting = std::get_if<StartingState>(&state_)) return starting->attempt.returnHome;
    if (const auto* recording = std::get_if<RecordingState>(&state_)) return recording->capture.returnHome;
    if (const auto* stopping = std::get_if<StoppingState>(&state_)) return stopping->capture.returnHome;
    return false;
}

StartAttempt* AppController::attempt() {
    if (auto* picking = std::get_if<PickingState>(&state_)) return &picking->attempt;
    if (auto* starting = std::get_if<StartingState>(&state_)) return &starting->attempt;
    return nullptr;
}

std::optional<DesktopPlatform::PortalCapture>* AppController::portal() {
    if (StartAttempt* current = attempt()) return &current->portal;
    if (auto* recording = std::get_if<RecordingState>(&state_)) return &recording->capture.portal;
    if (auto* stopping = std::get_if<StoppingState>(&state_)) return &stopping->capture.portal;
    return nullptr;
}

void AppController::setState(AppState next) {
    const State before = state();
    state_ = std::move(next);
    const State now = state();
    if (now != before) {
        // From the start of a recording until it is saved, nothing of ours may sound into it.
        const bool quiet = now == State::starting || now == State::recording || now == State::stopping;
        if (quiet && !ownSoundQuiet()) {
            for (EditorWindowController* preview : editors_)
                if (preview->model().playing()) preview->model().togglePlay();
        }
        setOwnSoundQuiet(quiet);
    }
    updateViews();
    if (now != before) emit stateChanged(now);
}

StatusItem::View AppController::trayView() const {
    if (const auto* recording = std::get_if<RecordingState>(&state_))
        return {StatusItem::Look::recording, recording->capture.session->elapsed()};
    if (std::holds_alternative<StoppingState>(state_)) return {StatusItem::Look::saving, 0};
    return {};
}

void AppController::updateViews() {
    const auto* recording = std::get_if<RecordingState>(&state_);
    if (!recording) ticker_.stop();
    else if (!ticker_.isActive()) ticker_.start();
    if (home_)
        home_->model().setRecording(recording != nullptr,
                                    recording ? HomeModel::elapsedText(recording->capture.session->elapsed()) : QString());
    if (statusItem_) statusItem_->show(trayView());
}

void AppController::enterIdle(const IdleReason& reason) {
    const State before = state();
    if (before == State::idle) return;
    // What the step held: taken out before the state changes.
    std::shared_ptr<RecordingSession> session;
    std::optional<DesktopPlatform::PortalCapture> portal;
    bool back = false;
    if (StartAttempt* current = attempt()) {
        session = std::move(current->session);
        portal = std::move(current->portal);
        back = current->returnHome;
    } else if (auto* recording = std::get_if<RecordingState>(&state_)) {
        session = std::move(recording->capture.session);
        portal = std::move(recording->capture.portal);
        back = recording->capture.returnHome;
    } else if (auto* stopping = std::get_if<StoppingState>(&state_)) {
        session = std::move(stopping->capture.session);
        portal = std::move(stopping->capture.portal);
        back = stopping->capture.returnHome;
    }
    if (before == State::picking) picker_.hide();
    if (before == State::starting) countdown_.stop();
    areaFrame_.hide();
    stopCamera();
    releasePortal(std::move(portal));
    setState(IdleState{});

    // The library stops showing the recording as in progress once a session not kept is gone.
    auto recordingGone = [this] {
        library().setRecordingNow(std::nullopt);
        library().reload();
    };
    if (before == State::starting || before == State::recording) {
        if (session) cancelSession(session, recordingGone);
        else recordingGone();
    } else if (before == State::stopping) {
        recordingGone();
    }

    using Kind = IdleReason::Kind;
    if (reason.kind != Kind::restarting && reason.kind != Kind::quitting) homeBack(back);
    switch (reason.kind) {
        case Kind::startFailed: alert("Couldn't start recording", reason.message); break;
        case Kind::saveFailed: alert("The recording couldn't be saved", reason.message); break;
        case Kind::saved:
            if (reason.recording) openEditor(*reason.recording);
            break;
        case Kind::quitting: answerQuit(); break;
        case Kind::cancelled:
        case Kind::restarting: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Helpers

bool AppController::homeVisible() const { return home_ && home_->isVisible(); }

void AppController::hideHome() {
    if (!home_) return;
    home_->hide();
    home_->updateShowing();
}

void AppController::homeBack(bool returnHome) {
    if (returnHome && home_) {
        home_->show();
        home_->updateShowing();
    }
}

bool AppController::screenGranted() {
    permissions_->refresh();
    return permissions_->screen();
}

void AppController::requireScreen() {
    if (!home_) return;
    home_->requireScreen();
    home_->show();
}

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

void AppController::prefetchContent(StartAttempt& attempt) {
    auto fetched = std::make_shared<std::promise<std::optional<ShareableContent>>>();
    attempt.content = fetched->get_future().share();
    worker_.run([fetched, screen = services_.screen] { fetched->set_value(fetchContent(screen)); });
}

void AppController::startCamera() {
    if (holdingCamera_) return;
    holdingCamera_ = true;
    devices().hold();
    devices().refresh();
    camera_ = devices().camera();
    if (camera_ && !bubble_.isShowing()) bubble_.show(camera_);
}

void AppController::stopCamera() {
    bubble_.hide();
    camera_.reset();
    if (holdingCamera_ && devices_) {
        devices_->release();
        devices_->refresh();
    }
    holdingCamera_ = false;
}

Choice AppController::mainDisplayChoice() {
    if (auto content = fetchContent(services_.screen); content && content->mainDisplay())
        return Choice::display(content->mainDisplay()->id, content->mainDisplay()->frame);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen ? screen->geometry() : QRect();
    return Choice::display(CaptureTarget::kAnyDisplay, Rect(g.x(), g.y(), g.width(), g.height()));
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
    if (screen) {
        const QRect g = screen->geometry();
        if (auto content = fetchContent(services_.screen))
            for (const auto& d : content->displays)
                if (d.frame == Rect(g.x(), g.y(), g.width(), g.height())) return Choice::display(d.id, d.frame);
    }
    return mainDisplayChoice();
}

void AppController::bringForward(const Choice& choice) { platform_->activateWindow(choice.windowID); }

// ---------------------------------------------------------------------------------------------
// The portal path

void AppController::askPortal(StartAttempt attempt, RecordMode mode) {
    if (state() != State::idle) return;
    const QUuid token = attempt.token;
    // The token of an earlier answer lets the portal skip its dialog; a new one is kept here.
    QPointer<AppController> self(this);
    DesktopPlatform::TokenStore tokens;
    const char* key = mode == RecordMode::window ? kWindowRestoreTokenKey : kRestoreTokenKey;
    const QString saved = store_.value(key).toString();
    tokens.load = [saved]() -> std::optional<std::string> {
        if (saved.isEmpty()) return std::nullopt;
        return saved.toStdString();
    };
    tokens.save = [self, key](const std::string& value) {
        postToGui([self, key, value] {
            if (self) self->store_.setValue(key, QString::fromStdString(value));
        });
    };
    attempt.portal = platform_->portalCapture(mode == RecordMode::window ? DesktopPlatform::PortalCapture::Sources::window
                                                                         : DesktopPlatform::PortalCapture::Sources::monitor,
                                              std::move(tokens));
    if (!attempt.portal) return;
    auto screen = attempt.portal->screen;
    setState(PickingState{std::move(attempt)});
    portalControl_.run([screen] { return screen->shareableContent(); },
                       [this, token, mode](Result<ShareableContent> content) { portalAnswered(token, mode, content); },
                       this);
}

void AppController::portalAnswered(const QUuid& token, RecordMode mode, const Result<ShareableContent>& content) {
    auto* picking = std::get_if<PickingState>(&state_);
    if (!picking || token != picking->attempt.token) return;  // given up meanwhile
    if (!content || content->displays.empty()) {
        const QString message = content ? QString::fromStdString(Error(ErrorKind::targetGone).message)
                                         : QString::fromStdString(content.error().message);
        enterIdle(IdleReason::startFailed(message));
        return;
    }
    const ShareableDisplay& shared = content->displays.front();
    std::promise<std::optional<ShareableContent>> ready;
    ready.set_value(*content);
    picking->attempt.content = ready.get_future().share();
    if (mode == RecordMode::area) {
        picker_.mode = TargetPicker::Mode::area;
        picker_.showArea(shared.id, shared.frame);
        return;
    }
    start(Choice::display(shared.id, shared.frame));
}

void AppController::releasePortal(std::optional<DesktopPlatform::PortalCapture> portal) {
    if (!portal) return;
    if (portal->cancel) portal->cancel();
    // The last reference may close the portal's session: a D-Bus call, made off the GUI thread.
    auto screen = std::move(portal->screen);
    portal.reset();
    portalControl_.run([screen = std::move(screen)]() mutable { screen.reset(); });
}

// ---------------------------------------------------------------------------------------------
// Actions

void AppController::hotkeyPressed() {
    switch (state()) {
        case State::idle: {
            StartAttempt attempt;
            attempt.returnHome = homeVisible();
            hideHome();
            if (platform_->usesPortal()) askPortal(std::move(attempt), prefs_->recordMode());
            else pickWith(std::move(attempt), TargetPicker::Mode::any);
            break;
        }
        case State::picking: enterIdle(IdleReason::cancelled()); break;
        case State::starting: abandonStart(); break;
        case State::recording: stop(); break;
        case State::stopping: break;
    }
}

void AppController::recordFromHome() {
    if (state() != State::idle) return;
    if (!screenGranted()) {
        requireScreen();
        return;
    }
    StartAttempt attempt;
    attempt.returnHome = true;
    if (platform_->usesPortal()) {
        // The portal's dialog chooses; our windows step aside so it is never lost behind them.
        hideHome();
        askPortal(std::move(attempt), prefs_->recordMode());
        return;
    }
    const Choice display = choiceForScreenOf(home_);
    hideHome();
    switch (prefs_->recordMode()) {
        case RecordMode::screen: startAttempt(std::move(attempt), display); break;
        case RecordMode::window: pickWith(std::move(attempt), TargetPicker::Mode::window); break;
        case RecordMode::area: pickWith(std::move(attempt), TargetPicker::Mode::area); break;
    }
}

void AppController::menuBarRecord() {
    if (state() != State::idle) return;
    if (homeVisible()) recordFromHome();
    else hotkeyPressed();
}

void AppController::menuRecordFromDesktop() {
    if (state() == State::idle) hotkeyPressed();
}

void AppController::menuRecordScreen() {
    if (state() != State::idle) return;
    if (!screenGranted()) {
        requireScreen();
        return;
    }
    StartAttempt attempt;
    attempt.returnHome = homeVisible();
    hideHome();
    if (platform_->usesPortal()) askPortal(std::move(attempt), RecordMode::screen);
    else startAttempt(std::move(attempt), mainDisplayChoice());
}

void AppController::stopFromHome() {
    if (state() == State::recording) stop();
}

void AppController::menuOpen() {
    if (home_) home_->show();
}

void AppController::menuRestart() {
    const auto* recording = std::get_if<RecordingState>(&state_);
    if (!recording) return;
    const Choice again = recording->capture.choice;
    // The home window stays hidden between the two attempts and comes back after the second.
    StartAttempt next;
    next.returnHome = recording->capture.returnHome;
    enterIdle(IdleReason::restarting());
    if (platform_->usesPortal())
        askPortal(std::move(next), again.kind == Choice::Kind::area ? RecordMode::area : prefs_->recordMode());
    else
        startAttempt(std::move(next), again);
}

void AppController::statusClicked(Qt::MouseButton button, bool altHeld) {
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
    menu->setAttribute(Qt::WA_DeleteOnClose);
    statusItem_->popUp(menu);
}

void AppController::openSettings() {
    if (!settingsWindow_) {
        settingsWindow_ = new SettingsWindow(*prefs_, *permissions_, worker_, hotkeyTaken_, this,
                                           !platform_->globalHotkeys());
        // The warning follows the grab: a new shortcut that is free (or taken) shows at once.
        connect(this, &AppController::hotkeyTakenChanged, &settingsWindow_->model(), &SettingsModel::setHotkeyTaken);
    }
    permissions_->start();
    settingsWindow_->present();
}

void AppController::relaunch() {
    // The path is an argument of the shell, never part of its command text.
    QProcess::startDetached("/bin/sh", {"-c", "sleep 0.6; exec \"$0\"", QString::fromStdString(executablePath().string())});
    requestQuit();
}

// ---------------------------------------------------------------------------------------------
// Menus

StatusItem::MenuActions AppController::trayActions() {
    QPointer<AppController> self(this);
    auto call = [self](void (AppController::*action)()) {
        return [self, action] {
            if (self) (self.data()->*action)();
        };
    };
    StatusItem::MenuActions actions;
    actions.open = call(&AppController::menuOpen);
    actions.record = call(&AppController::menuRecord);
    actions.recordScreen = call(&AppController::menuRecordScreen);
    actions.settings = call(&AppController::openSettings);
    actions.quit = call(&AppController::requestQuit);
    actions.stop = call(&AppController::menuStop);
    actions.restart = call(&AppController::menuRestart);
    actions.discard = call(&AppController::menuDiscard);
    actions.openRecent = [self](const fs::path& folder) {
        if (self) self->openRecent(folder);
    };
    return actions;
}

QMenu* AppController::idleMenu() {
    return StatusItem::idleMenu(QString::fromStdString(prefs_->hotkey().label()), Library::recent(kRecentLimit),
                                trayActions());
}

QMenu* AppController::recordingMenu() {
    return StatusItem::recordingMenu(QString::fromStdString(prefs_->hotkey().label()), trayActions());
}

// ---------------------------------------------------------------------------------------------
// The state machine

void AppController::startPicking(TargetPicker::Mode mode) { pickWith(StartAttempt{}, mode); }

void AppController::pickWith(StartAttempt attempt, TargetPicker::Mode mode) {
    if (state() != State::idle) return;
    if (!screenGranted()) {
        requireScreen();
        return;
    }
    if (platform_->usesPortal()) {
        askPortal(std::move(attempt), mode == TargetPicker::Mode::window ? RecordMode::window
                                      : mode == TargetPicker::Mode::area ? RecordMode::area
                                                                         : prefs_->recordMode());
        return;
    }
    prefetchContent(attempt);
    setState(PickingState{std::move(attempt)});
    picker_.mode = mode;
    picker_.show();
    startCamera();
}

void AppController::start(const Choice& choice) {
    if (auto* picking = std::get_if<PickingState>(&state_)) startAttempt(std::move(picking->attempt), choice);
    else if (state() == State::idle) startAttempt(StartAttempt{}, choice);
}

void AppController::startAttempt(StartAttempt attempt, const Choice& choice) {
    // A token of its own from here: nothing the picking step left under way acts on it.
    attempt.token = QUuid::createUuid();
    attempt.choice = choice;
    attempt.countedDown = !prefs_->countdown();
    attempt.prepared = false;
    attempt.offScreenSince.reset();
    attempt.areaShownAt.reset();
    lastChoice_ = choice;
    const QUuid token = attempt.token;
    setState(StartingState{std::move(attempt)});
    StartAttempt& starting = std::get<StartingState>(state_).attempt;
    if (!starting.content) prefetchContent(starting);
    if (choice.kind == Choice::Kind::window) bringForward(choice);
    startCamera();
    // A Wayland compositor animates a new window in, scaled about the screen's centre: the
    // outline's layer, shown at time 0, would pass through the area. It goes up now, with the
    // countdown, and has settled long before the first frame.
    if (platform_->usesPortal() && choice.kind == Choice::Kind::area) {
        areaFrame_.show(choice.rect);
        starting.areaShownAt = hostNow();
    }

    // Built before the countdown runs: a countdown that ends at once must find them in place.
    CaptureOptions options;
    options.target = targetOf(choice);
    options.systemAudio = prefs_->systemAudio();
    options.fps = 60;
    const QString microphone = prefs_->microphone();

    if (prefs_->countdown()) {
        QPointer<AppController> self(this);
        countdown_.run(choice.rect, 3, [self, token](bool finished) {
            if (self) self->countdownEnded(token, finished);
        });
        if (state() != State::starting || startToken() != token) return;  // Esc at once
    }
    const auto& portal = std::get<StartingState>(state_).attempt.portal;
    // Emplaced rather than copied whole: GCC 12 takes a copied optional future for uninitialised.
    std::optional<ContentTask> contentTask;
    if (const auto& content = std::get<StartingState>(state_).attempt.content) contentTask.emplace(*content);

    // The microphone: PulseAudio lets every program of the session record, so asking is quick.
    if (!microphone.isEmpty() && Permissions::requestMicrophone()) {
        options.microphone = true;
        if (microphone != "default") options.microphoneID = microphone.toStdString();
    }
    // Made here, exclusively, so that two recordings never share a folder; should that fail, the
    // session's own attempt reports why.
    auto created = Library::createRecordingFolder();
    const fs::path folder = created ? *created : Library::newRecordingFolder();
    RecordingSession::Services services;
    services.screen = portal ? portal->screen : services_.screen;
    if (options.systemAudio || options.microphone) services.audio = services_.audio;
    services.inputLogger = portal ? portal->inputLogger : services_.inputLogger;
    services.mainExecutor = guiExecutor();
    services.camera = camera_;
    auto session = RecordingSession::make(folder, options, services);
    std::weak_ptr<RecordingSession> weak = session;
    QPointer<AppController> self(this);
    session->onFailure = [self, weak](const Error& error) {
        if (self) self->onSessionFailure(weak.lock(), error);
    };
    std::get<StartingState>(state_).attempt.session = session;
    library().setRecordingNow(folder);
    library().reload();

    onCaptureControl<Status>(
        [session, contentTask]() -> Status {
            std::optional<ShareableContent> content;
            if (contentTask) content = contentTask->get();
            if (!content) return Error(ErrorKind::targetGone);
            return session->prepare(*content);
        },
        [this, token, session](Status status) { prepared(token, session, status); });
}

void AppController::countdownEnded(const QUuid& token, bool finished) {
    if (state() != State::starting || token != startToken()) return;
    if (finished && platform_->usesPortal()) {
        // The compositor takes a moment to take the counter's layer off the screen: time 0 comes
        // after it has gone, so that the stream's first frames never show it.
        QPointer<AppController> self(this);
        QTimer::singleShot(kLayerGoneMilliseconds, this, [self, token] {
            if (!self || self->state() != State::starting || token != self->startToken()) return;
            self->attempt()->countedDown = true;
            self->beginIfReady();
        });
    } else if (finished) {
        attempt()->countedDown = true;
        beginIfReady();
    } else {
        abandonStart();
    }
}

void AppController::prepared(const QUuid& token, const std::shared_ptr<RecordingSession>& session, const Status& status) {
    auto* starting = std::get_if<StartingState>(&state_);
    const bool current = starting && token == starting->attempt.token && session == starting->attempt.session;
    if (status) {
        if (current) {
            starting->attempt.prepared = true;
            beginIfReady();
        } else {
            cancelSession(session, [] {});
        }
        return;
    }
    if (!current) {
        cancelSession(session, [] {});
        return;
    }
    enterIdle(IdleReason::startFailed(QString::fromStdString(status.error().message)));
}

void AppController::beginIfReady() {
    auto* starting = std::get_if<StartingState>(&state_);
    if (!starting) return;
    StartAttempt& attempt = starting->attempt;
    if (!attempt.prepared || !attempt.countedDown || !attempt.session) return;
    if (!attempt.offScreenSince) {
        if (attempt.choice) attempt.session->cameraCorner = bubble_.corner(attempt.choice->rect);
        // An X11 grab can't leave our windows out: the bubble goes before time 0, and the
        // countdown has already left the screen (Countdown's done).
        bubble_.hide();
        attempt.offScreenSince =
            std::max({hostNow(), countdown_.goneAt().value_or(0),
                      attempt.areaShownAt ? *attempt.areaShownAt + kLayerGoneMilliseconds / 1000.0 : 0.0});
    }
    // Frame 0 is the newest frame grabbed before time 0: it must be one grabbed after our
    // windows left the screen. A frame comes at the capture rate, or an idle one saying the
    // last is current; past the limit, time 0 is fixed anyway.
    const double since = *attempt.offScreenSince;
    const auto latest = attempt.session->latestScreenFrameTime();
    if ((!latest || *latest < since) && hostNow() < since + 1.0) {
        QPointer<AppController> self(this);
        const QUuid token = attempt.token;
        QTimer::singleShot(10, this, [self, token] {
            if (self && self->startToken() == token) self->beginIfReady();
        });
        return;
    }
    attempt.session->begin();
    const Choice choice = *attempt.choice;
    setState(RecordingState{CaptureInProgress{choice, std::move(attempt.session), std::move(attempt.portal), attempt.returnHome}});
    if (choice.kind == Choice::Kind::area && !areaFrame_.isShowing()) areaFrame_.show(choice.rect);
}

void AppController::abandonStart() {
    if (state() != State::starting) return;
    enterIdle(IdleReason::cancelled());
}

void AppController::stop() { stop(false); }

void AppController::stop(bool quitting) {
    auto* recording = std::get_if<RecordingState>(&state_);
    if (!recording) return;
    auto session = recording->capture.session;
    areaFrame_.hide();
    bubble_.hide();
    setState(StoppingState{std::move(recording->capture), quitting});
    onCaptureControl<Result<RecordingSession::Finished>>(
        [session] { return session->finish(); },
        [this](Result<RecordingSession::Finished> finished) {
            const auto* stopping = std::get_if<StoppingState>(&state_);
            if (!stopping) return;
            if (stopping->quitting) {
                enterIdle(IdleReason::quitting());
            } else if (finished) {
                const std::optional<Error> stoppedBy = finished->capture.stoppedBy;
                enterIdle(IdleReason::saved(std::move(finished->recording)));
                // A disk that filled ended the recording: the editor shows what was kept, the
                // alert says why it is shorter.
                if (stoppedBy && isOutOfSpace(*stoppedBy))
                    alert("The recording stopped",
                          QString::fromStdString(stoppedBy->message + " The recording up to that moment was saved."));
            } else {
                enterIdle(IdleReason::saveFailed(QString::fromStdString(finished.error().message)));
            }
        });
}

void AppController::discard() {
    if (state() != State::recording) return;
    enterIdle(IdleReason::cancelled());
}

void AppController::onSessionFailure(const std::shared_ptr<RecordingSession>& failed, const Error& error) {
    if (!failed || failed != session()) return;  // a session already let go of
    if (state() == State::starting) enterIdle(IdleReason::startFailed(QString::fromStdString(error.message)));
    else if (state() == State::recording) stop();
}

void AppController::cancelSession(std::shared_ptr<RecordingSession> session, std::function<void()> then) {
    if (!session || cancelling_.count(session.get())) {
        then();
        return;
    }
    RecordingSession* key = session.get();
    cancelling_.insert(key);
    onCaptureControl<bool>(
        [session] {
            session->cancel();
            return true;
        },
        [this, key, then = std::move(then)](bool) {
            cancelling_.erase(key);
            then();
        });
}

// ---------------------------------------------------------------------------------------------
// Quitting

void AppController::requestQuit() {
    switch (state()) {
        case State::starting:
            abandonStart();
            answerQuit();
            break;
        case State::recording: stop(true); break;
        case State::stopping: std::get<StoppingState>(state_).quitting = true; break;
        default: answerQuit(); break;
    }
}

void AppController::answerQuit() {
    if (terminate) terminate();
}

// ---------------------------------------------------------------------------------------------
// Editors

void AppController::open(const fs::path& folder) {
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(folder, ec).lexically_normal();
    for (EditorWindowController* preview : editors_) {
        std::error_code ec2;
        if (fs::weakly_canonical(preview->recording().folder, ec2).lexically_normal() == wanted) {
            preview->present();
            return;
        }
    }
    auto recording = Recording::load(folder);
    if (!recording) {
        alert("Couldn't open that recording", QString::fromStdString(recording.error().message));
        return;
    }
    openEditor(*recording);
}

void AppController::openEditor(const Recording& recording) {
    EditorModel::Options options;
    options.audioOutput = [platform = platform_] { return quietWhileRecording(platform->playerOutput()); };
    auto* preview = new EditorWindowController(recording, *prefs_, exports_, options, QSize(), this);
    QPointer<AppController> self(this);
    QPointer<EditorWindowController> weak(preview);
    const fs::path folder = recording.folder;
    preview->onClose = [self, weak, folder] {
        if (!self) return;
        auto& list = self->editors_;
        list.erase(std::remove(list.begin(), list.end(), weak.data()), list.end());
        if (weak) weak->deleteLater();
        std::error_code ec;
        if (fs::exists(folder, ec)) self->library().refreshThumbnail(folder);
        self->library().reload();
    };
    editors_.push_back(preview);
    preview->present();
    emit previewOpened(folder);
}

}  // namespace travo::app
