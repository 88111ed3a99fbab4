#include "Shell/AppController.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <QSystemTrayIcon>

#include "Base/HostClock.h"
#include "Capture/Devices.h"
#include "DateText.h"
#include "OwnSound.h"
#include "Editor/PreviewWindowController.h"
#include "LaunchAtLogin.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Permissions.h"
#include "Shell/Entry.h"
#include "Shell/GlobalHotkey.h"
#include "Shell/MainMenu.h"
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
constexpr size_t kRecentLimit = 6;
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

QString relativeDay(const QDateTime& when) {
    const QDate today = QDate::currentDate();
    if (when.date() == today) return QStringLiteral("Today");
    if (when.date() == today.addDays(-1)) return QStringLiteral("Yesterday");
    if (when.date() == today.addDays(1)) return QStringLiteral("Tomorrow");
    return mediumDate(when.date());
}

// The editor's "m:ss" of a length: rounded to the nearest second, halves away from zero.
QString durationText(double seconds) {
    const long long whole = std::llround(std::max(0.0, seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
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
      bubble_(store),
      startToken_(QUuid::createUuid()),
      captureControl_(worker_, "capture control"),
      portalControl_(worker_, "portal") {
    terminate = [] { QCoreApplication::quit(); };
    ticker_.setInterval(kTickerMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, [this] { showRecordingTitle(); });
    MainMenu::registerQml();
}

AppController::~AppController() {
    ticker_.stop();
    hotkey_.reset();
    // Waits for a prepare, finish or cancel under way; their results find no controller. A portal
    // dialog still open is withdrawn first.
    if (portal_ && portal_->cancel) portal_->cancel();
    portal_.reset();
    portalControl_.waitForDone();
    captureControl_.waitForDone();
    for (PreviewWindowController* preview : previews_) delete preview;
    previews_.clear();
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
    const bool toggle = arguments_.contains("--toggle-recording");
    instance_ = new SingleInstance(this);
    if (instance_->claim(toggle ? SingleInstance::Request::toggleRecording : SingleInstance::Request::activate) ==
        SingleInstance::Outcome::activatedOther)
        return false;
    instance_->onActivate = [self = QPointer<AppController>(this)] {
        if (self) self->reopen();
    };
    instance_->onToggleRecording = [self = QPointer<AppController>(this)] {
        if (self) self->hotkeyPressed();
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
        hotkey_ = std::make_unique<GlobalHotkey>([self] {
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
        if (!self || self->state_ != State::picking) return;
        self->releasePortal();
        self->setState(State::idle);
        self->stopCamera();
        self->homeBack();
    };
    // 8. Expired originals go.
    Library::tidy(prefs_->keepDays(), {});
    // 9. The home window.
    home_ = new HomeWindowController(platform_, *prefs_, *permissions_, library(), *this, devices(), this);
    // 10. A login launch of a set-up app stays in the tray.
    if (!(launchedAtLogin_ && prefs_->onboarded() && screenGranted())) home_->show();
    // 11. --record-now.
    if (arguments_.contains("--record-now"))
        QTimer::singleShot(kRecordNowDelayMilliseconds, this, [this] { menuRecordScreen(); });
    else if (toggle)
        QTimer::singleShot(kRecordNowDelayMilliseconds, this, [this] { hotkeyPressed(); });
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
    if (state_ == State::idle && home_) home_->show();
    // Without a tray icon to click, starting the app again while it records brings the home
    // window, whose record button then reads "Stop" with the elapsed time.
    else if (state_ == State::recording && home_ && !QSystemTrayIcon::isSystemTrayAvailable()) home_->show();
}

// ---------------------------------------------------------------------------------------------
// Helpers

void AppController::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    // From the start of a recording until it is saved, nothing of ours may sound into it.
    const bool quiet = state == State::starting || state == State::recording || state == State::stopping;
    if (quiet && !ownSoundQuiet()) {
        for (PreviewWindowController* preview : previews_)
            if (preview->model().playing()) preview->model().togglePlay();
    }
    setOwnSoundQuiet(quiet);
    updateHomeRecording();
    emit stateChanged(state);
}

void AppController::updateHomeRecording() {
    if (!home_) return;
    const bool recording = state_ == State::recording && session_;
    home_->model().setRecording(recording, recording ? HomeModel::elapsedText(session_->elapsed()) : QString());
}

bool AppController::homeVisible() const { return home_ && home_->isVisible(); }

void AppController::hideHome() {
    if (!home_) return;
    home_->hide();
    home_->updateShowing();
}

void AppController::homeBack() {
    if (returnHome_ && home_) {
        home_->show();
        home_->updateShowing();
    }
    returnHome_ = false;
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

void AppController::prefetchContent() {
    auto fetched = std::make_shared<std::promise<std::optional<ShareableContent>>>();
    contentTask_ = fetched->get_future().share();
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

void AppController::askPortal(RecordMode mode) {
    if (state_ != State::idle) return;
    setState(State::picking);
    startToken_ = QUuid::createUuid();
    const QUuid token = startToken_;
    // The token of an earlier answer lets the portal skip its dialog; a new one is kept here.
    QPointer<AppController> self(this);
    DesktopPlatform::TokenStore tokens;
    const QString saved = store_.value(kRestoreTokenKey).toString();
    tokens.load = [saved]() -> std::optional<std::string> {
        if (saved.isEmpty()) return std::nullopt;
        return saved.toStdString();
    };
    tokens.save = [self](const std::string& value) {
        postToGui([self, value] {
            if (self) self->store_.setValue(kRestoreTokenKey, QString::fromStdString(value));
        });
    };
    portal_ = platform_->portalCapture(mode == RecordMode::window ? DesktopPlatform::PortalCapture::Sources::window
                                                                  : DesktopPlatform::PortalCapture::Sources::monitor,
                                       std::move(tokens));
    if (!portal_) {
        setState(State::idle);
        return;
    }
    auto screen = portal_->screen;
    portalControl_.run([screen] { return screen->shareableContent(); },
                       [this, token, mode](Result<ShareableContent> content) { portalAnswered(token, mode, content); },
                       this);
}

void AppController::portalAnswered(const QUuid& token, RecordMode mode, const Result<ShareableContent>& content) {
    if (token != startToken_ || state_ != State::picking) return;  // given up meanwhile
    if (!content || content->displays.empty()) {
        releasePortal();
        setState(State::idle);
        homeBack();
        const QString message = content ? QString::fromStdString(Error(ErrorKind::targetGone).message)
                                         : QString::fromStdString(content.error().message);
        alert("Couldn't start recording", message);
        return;
    }
    const ShareableDisplay& shared = content->displays.front();
    std::promise<std::optional<ShareableContent>> ready;
    ready.set_value(*content);
    contentTask_ = ready.get_future().share();
    if (mode == RecordMode::area) {
        picker_.mode = TargetPicker::Mode::area;
        picker_.showArea(shared.id, shared.frame);
        return;
    }
    start(Choice::display(shared.id, shared.frame));
}

void AppController::releasePortal() {
    if (!portal_) return;
    if (portal_->cancel) portal_->cancel();
    // The last reference may close the portal's session: a D-Bus call, made off the GUI thread.
    auto screen = std::move(portal_->screen);
    portal_.reset();
    portalControl_.run([screen = std::move(screen)]() mutable { screen.reset(); });
}

// ---------------------------------------------------------------------------------------------
// Actions

void AppController::hotkeyPressed() {
    switch (state_) {
        case State::idle:
            returnHome_ = homeVisible();
            hideHome();
            if (platform_->usesPortal()) askPortal(prefs_->recordMode());
            else startPicking(TargetPicker::Mode::any);
            if (state_ == State::idle) returnHome_ = false;
            break;
        case State::picking:
            picker_.hide();
            releasePortal();
            startToken_ = QUuid::createUuid();
            contentTask_.reset();
            setState(State::idle);
            stopCamera();
            homeBack();
            break;
        case State::starting: abandonStart(); break;
        case State::recording: stop(); break;
        case State::stopping: break;
    }
}

void AppController::recordFromHome() {
    if (state_ != State::idle) return;
    if (!screenGranted()) {
        requireScreen();
        return;
    }
    returnHome_ = true;
    if (platform_->usesPortal()) {
        // The portal's dialog chooses; our windows step aside so it is never lost behind them.
        hideHome();
        askPortal(prefs_->recordMode());
        return;
    }
    const Choice display = choiceForScreenOf(home_);
    hideHome();
    switch (prefs_->recordMode()) {
        case RecordMode::screen: start(display); break;
        case RecordMode::window: startPicking(TargetPicker::Mode::window); break;
        case RecordMode::area: startPicking(TargetPicker::Mode::area); break;
    }
}

void AppController::menuBarRecord() {
    if (state_ != State::idle) return;
    if (homeVisible()) recordFromHome();
    else hotkeyPressed();
}

void AppController::menuRecordScreen() {
    if (state_ != State::idle) return;
    if (!screenGranted()) {
        requireScreen();
        return;
    }
    returnHome_ = homeVisible();
    hideHome();
    if (platform_->usesPortal()) askPortal(RecordMode::screen);
    else start(mainDisplayChoice());
}

void AppController::stopFromHome() {
    if (state_ == State::recording) stop();
}

void AppController::menuOpen() {
    if (home_) home_->show();
}

void AppController::menuRestart() {
    if (state_ != State::recording || !lastChoice_) return;
    if (platform_->usesPortal()) {
        const bool home = returnHome_;
        returnHome_ = false;
        discard();
        returnHome_ = home;
        askPortal(lastChoice_->kind == Choice::Kind::area ? RecordMode::area : prefs_->recordMode());
        return;
    }
    const Choice again = *lastChoice_;
    const bool home = returnHome_;
    returnHome_ = false;
    discard();
    returnHome_ = home;
    start(again);
}

void AppController::statusClicked(Qt::MouseButton button, bool altHeld) {
    QMenu* menu = nullptr;
    if (button == Qt::RightButton) {
        menu = state_ == State::recording ? recordingMenu() : idleMenu();
    } else if (state_ != State::recording) {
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

QMenu* AppController::idleMenu() {
    auto* menu = new QMenu;
    QPointer<AppController> self(this);
    const QString label = QString::fromStdString(prefs_->hotkey().label());
    menu->addAction("Open Zentrope", this, [self] { if (self) self->menuOpen(); });
    menu->addSeparator();
    QAction* record = menu->addAction("Record…", this, [self] { if (self) self->menuRecord(); });
    record->setToolTip("Or press " + label);
    menu->setToolTipsVisible(true);
    menu->addAction("Shortcut: " + label)->setEnabled(false);
    menu->addAction("Record Whole Screen", this, [self] { if (self) self->menuRecordScreen(); });
    const auto recent = Library::recent(kRecentLimit);
    if (!recent.empty()) {
        menu->addSeparator();
        menu->addAction("Recent")->setEnabled(false);
        for (const fs::path& folder : recent) {
            QAction* item = menu->addAction(recentTitle(folder), this, [self, folder] {
                if (self) self->openRecent(folder);
            });
            item->setData(QString::fromStdString(folder.string()));
        }
    }
    menu->addSeparator();
    QAction* settings = menu->addAction("Settings…", this, [self] { if (self) self->openSettings(); });
    settings->setShortcut(QKeySequence("Ctrl+,"));
    QAction* quit = menu->addAction("Quit Zentrope", this, [self] { if (self) self->requestQuit(); });
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    return menu;
}

QMenu* AppController::recordingMenu() {
    auto* menu = new QMenu;
    QPointer<AppController> self(this);
    const QString label = QString::fromStdString(prefs_->hotkey().label());
    menu->addAction("Stop  (" + label + ")", this, [self] { if (self) self->menuStop(); });
    menu->addAction("Restart", this, [self] { if (self) self->menuRestart(); });
    menu->addAction("Discard", this, [self] { if (self) self->menuDiscard(); });
    return menu;
}

QString AppController::recentTitle(const fs::path& folder) {
    auto meta = Recording::loadMeta(folder);
    if (!meta) return QString::fromStdString(folder.filename().string());
    QString app;
    if (meta->appName) app = QString::fromStdString(*meta->appName);
    else app = meta->kind == CaptureKind::area ? QStringLiteral("Area") : QStringLiteral("Screen");
    const auto seconds = meta->created.time_since_epoch().count();
    const QDateTime created = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    // The locale's short time, without seconds (the C locale's short form has them).
    QString timeFormat = QLocale().timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss"));
    const QString date = relativeDay(created) + ", " + QLocale().toString(created.time(), timeFormat);
    return app + " · " + date + " · " + durationText(meta->duration);
}

// ---------------------------------------------------------------------------------------------
// The state machine

void AppController::startPicking(TargetPicker::Mode mode) {
    if (state_ != State::idle) return;
    if (!screenGranted()) {
        requireScreen();
        return;
    }
    if (platform_->usesPortal()) {
        askPortal(mode == TargetPicker::Mode::window ? RecordMode::window
                  : mode == TargetPicker::Mode::area ? RecordMode::area
                                                     : prefs_->recordMode());
        return;
    }
    setState(State::picking);
    prefetchContent();
    picker_.mode = mode;
    picker_.show();
    startCamera();
}

void AppController::start(const Choice& choice) {
    if (state_ != State::idle && state_ != State::picking) return;
    setState(State::starting);
    lastChoice_ = choice;
    startToken_ = QUuid::createUuid();
    const QUuid token = startToken_;
    if (!contentTask_) prefetchContent();
    if (choice.kind == Choice::Kind::window) bringForward(choice);
    startCamera();
    countedDown_ = !prefs_->countdown();
    prepared_ = false;
    offScreenSince_.reset();
    areaShownAt_.reset();
    // A Wayland compositor animates a new window in, scaled about the screen's centre: the
    // outline's layer, shown at time 0, would pass through the area. It goes up now, with the
    // countdown, and has settled long before the first frame.
    if (platform_->usesPortal() && choice.kind == Choice::Kind::area) {
        areaFrame_.show(choice.rect);
        areaShownAt_ = hostNow();
    }

    // Built before the countdown runs: a countdown that ends at once must find them in place.
    CaptureOptions options;
    options.target = targetOf(choice);
    options.systemAudio = prefs_->systemAudio();
    options.fps = 60;
    const QString microphone = prefs_->microphone();
    auto contentTask = contentTask_;

    if (prefs_->countdown()) {
        QPointer<AppController> self(this);
        countdown_.run(choice.rect, 3, [self, token](bool finished) {
            if (self) self->countdownEnded(token, finished);
        });
        if (startToken_ != token || state_ != State::starting) return;  // Esc at once
    }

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
    services.screen = portal_ ? portal_->screen : services_.screen;
    if (options.systemAudio || options.microphone) services.audio = services_.audio;
    services.inputLogger = portal_ ? portal_->inputLogger : services_.inputLogger;
    services.mainExecutor = guiExecutor();
    services.camera = camera_;
    auto session = RecordingSession::make(folder, options, services);
    std::weak_ptr<RecordingSession> weak = session;
    QPointer<AppController> self(this);
    session->onFailure = [self, weak](const Error& error) {
        if (self) self->onSessionFailure(weak.lock(), error);
    };
    session_ = session;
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
    if (token != startToken_ || state_ != State::starting) return;
    if (finished && platform_->usesPortal()) {
        // The compositor takes a moment to take the counter's layer off the screen: time 0 comes
        // after it has gone, so that the stream's first frames never show it.
        QPointer<AppController> self(this);
        QTimer::singleShot(kLayerGoneMilliseconds, this, [self, token] {
            if (!self || token != self->startToken_ || self->state_ != State::starting) return;
            self->countedDown_ = true;
            self->beginIfReady();
        });
    } else if (finished) {
        countedDown_ = true;
        beginIfReady();
    } else {
        abandonStart();
    }
}

void AppController::prepared(const QUuid& token, const std::shared_ptr<RecordingSession>& session, const Status& status) {
    const bool current = token == startToken_ && state_ == State::starting && session == session_;
    if (status) {
        if (current) {
            prepared_ = true;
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
    // Preparing failed: back to idle with the reason.
    countdown_.stop();
    areaFrame_.hide();
    releasePortal();
    session_.reset();
    startToken_ = QUuid::createUuid();
    setState(State::idle);
    contentTask_.reset();
    stopCamera();
    homeBack();
    const QString message = QString::fromStdString(status.error().message);
    cancelSession(session, [this] {
        library().setRecordingNow(std::nullopt);
        library().reload();
    });
    alert("Couldn't start recording", message);
}

void AppController::beginIfReady() {
    if (state_ != State::starting || !prepared_ || !countedDown_ || !session_) return;
    if (!offScreenSince_) {
        if (lastChoice_) session_->cameraCorner = bubble_.corner(lastChoice_->rect);
        // An X11 grab can't leave our windows out: the bubble goes before time 0, and the
        // countdown has already left the screen (Countdown's done).
        bubble_.hide();
        offScreenSince_ = std::max({hostNow(), countdown_.goneAt().value_or(0),
                                    areaShownAt_ ? *areaShownAt_ + kLayerGoneMilliseconds / 1000.0 : 0.0});
    }
    // Frame 0 is the newest frame grabbed before time 0: it must be one grabbed after our
    // windows left the screen. A frame comes at the capture rate, or an idle one saying the
    // last is current; past the limit, time 0 is fixed anyway.
    const double since = *offScreenSince_;
    const auto latest = session_->latestScreenFrameTime();
    if ((!latest || *latest < since) && hostNow() < since + 1.0) {
        QPointer<AppController> self(this);
        const QUuid token = startToken_;
        QTimer::singleShot(10, this, [self, token] {
            if (self && self->startToken_ == token) self->beginIfReady();
        });
        return;
    }
    session_->begin();
    setState(State::recording);
    contentTask_.reset();
    if (lastChoice_ && lastChoice_->kind == Choice::Kind::area && !areaFrame_.isShowing()) areaFrame_.show(lastChoice_->rect);
    showRecordingTitle();
    ticker_.start();
}

void AppController::abandonStart() {
    if (state_ != State::starting) return;
    startToken_ = QUuid::createUuid();
    countdown_.stop();
    areaFrame_.hide();
    stopCamera();
    releasePortal();
    auto taken = std::move(session_);
    session_.reset();
    setState(State::idle);
    contentTask_.reset();
    auto done = [this] {
        library().setRecordingNow(std::nullopt);
        library().reload();
    };
    if (taken) cancelSession(taken, done);
    else done();
    homeBack();
}

void AppController::stop() {
    if (state_ != State::recording || !session_) return;
    setState(State::stopping);
    ticker_.stop();
    areaFrame_.hide();
    bubble_.hide();
    if (statusItem_) statusItem_->showSaving();
    auto session = session_;
    onCaptureControl<Result<RecordingSession::Finished>>(
        [session] { return session->finish(); },
        [this](Result<RecordingSession::Finished> finished) {
            if (finished) {
                library().setRecordingNow(std::nullopt);
                library().reload();
                if (quitting_) return answerQuit();
                homeBack();
                openPreview(finished->recording);
            } else {
                if (quitting_) return answerQuit();
                library().setRecordingNow(std::nullopt);
                library().reload();
                homeBack();
                alert("The recording couldn't be saved", QString::fromStdString(finished.error().message));
            }
            session_.reset();
            releasePortal();
            setState(State::idle);
            stopCamera();
            if (statusItem_) statusItem_->showIdleIcon();
        });
}

void AppController::discard() {
    if (state_ != State::recording || !session_) return;
    ticker_.stop();
    areaFrame_.hide();
    stopCamera();
    releasePortal();
    auto taken = std::move(session_);
    session_.reset();
    setState(State::idle);
    if (statusItem_) statusItem_->showIdleIcon();
    cancelSession(taken, [this] {
        library().setRecordingNow(std::nullopt);
        library().reload();
    });
    homeBack();
}

void AppController::onSessionFailure(const std::shared_ptr<RecordingSession>& failed, const Error& error) {
    if (!failed || failed != session_) return;  // a session already let go of
    if (state_ == State::starting) {
        abandonStart();
        alert("Couldn't start recording", QString::fromStdString(error.message));
    } else if (state_ == State::recording) {
        stop();
    }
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

void AppController::showRecordingTitle() {
    updateHomeRecording();
    if (!session_ || !statusItem_) return;
    statusItem_->showRecordingTitle(session_->elapsed());
}

// ---------------------------------------------------------------------------------------------
// Quitting

void AppController::requestQuit() {
    switch (state_) {
        case State::starting:
            abandonStart();
            answerQuit();
            break;
        case State::recording:
            quitting_ = true;
            stop();
            break;
        case State::stopping: quitting_ = true; break;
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
    for (PreviewWindowController* preview : previews_) {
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
    openPreview(*recording);
}

void AppController::openPreview(const Recording& recording) {
    PreviewModel::Options options;
    options.audioOutput = [platform = platform_] { return quietWhileRecording(platform->playerOutput()); };
    auto* preview = new PreviewWindowController(recording, *prefs_, exports_, options, QSize(), this);
    QPointer<AppController> self(this);
    QPointer<PreviewWindowController> weak(preview);
    const fs::path folder = recording.folder;
    preview->onClose = [self, weak, folder] {
        if (!self) return;
        auto& list = self->previews_;
        list.erase(std::remove(list.begin(), list.end(), weak.data()), list.end());
        if (weak) weak->deleteLater();
        std::error_code ec;
        if (fs::exists(folder, ec)) self->library().refreshThumbnail(folder);
        self->library().reload();
    };
    previews_.push_back(preview);
    preview->present();
    emit previewOpened(folder);
}

}  // namespace travo::app
