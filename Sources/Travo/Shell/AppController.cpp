#include "Shell/AppController.h"

#include <cmath>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <xcb/xcb.h>

#include "Base/HostClock.h"
#include "Capture/Devices.h"
#include "Editor/PreviewWindowController.h"
#include "LaunchAtLogin.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Permissions.h"
#include "Platform/Linux/InputSources.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"
#include "Shell/Entry.h"
#include "Shell/GlobalHotkey.h"
#include "Shell/MainMenu.h"
#include "Shell/SingleInstance.h"
#include "Shell/StatusItem.h"
#include "Shell/TerminationSignal.h"
#include "Windows/HomeWindowController.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsWindow.h"

namespace travo::app {

namespace fs = std::filesystem;

namespace {

constexpr int kTickerMilliseconds = 250;
constexpr int kRecordNowDelayMilliseconds = 500;
constexpr size_t kRecentLimit = 6;

// Runs `task` on the GUI thread, from any thread.
void postToGui(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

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
    return QLocale().toString(when.date(), QLocale::ShortFormat);
}

// The editor's "m:ss" of a length: rounded to the nearest second, halves away from zero.
QString durationText(double seconds) {
    const long long whole = std::llround(std::max(0.0, seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

}  // namespace

AppController::Services AppController::Services::desktop() {
    Services s;
    // X11's screen and input recorder, or on Wayland the ScreenCast portal's (whose own dialog
    // then chooses what is recorded).
    if (auto desktop = platform::makeDesktopCapture()) {
        s.screen = desktop->screen;
        s.inputLogger = desktop->inputLogger;
    } else {
        s.screen = platform::makeX11ScreenSource();
        s.inputLogger = platform::inputRecorderFactory();
    }
    s.audio = platform::makePulseAudioSource();
    s.cameras = platform::makeV4L2CameraSource();
    return s;
}

AppController::AppController(QStringList arguments, QSettings& store, Services services, QObject* parent)
    : QObject(parent),
      arguments_(std::move(arguments)),
      store_(store),
      services_(std::move(services)),
      prefs_(std::make_unique<Preferences>(store)),
      permissions_(new PermissionState(this)),
      bubble_(store),
      startToken_(QUuid::createUuid()) {
    terminate = [] { QCoreApplication::quit(); };
    captureControl_.setMaxThreadCount(1);
    captureControl_.setObjectName("capture control");
    ticker_.setInterval(kTickerMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, [this] { showRecordingTitle(); });
    MainMenu::registerQml();
}

AppController::~AppController() {
    ticker_.stop();
    hotkey_.reset();
    // Waits for a prepare, finish or cancel under way; their results find no controller.
    captureControl_.waitForDone();
    for (PreviewWindowController* preview : previews_) delete preview;
    previews_.clear();
}

LibraryModel& AppController::library() {
    if (!library_) library_ = new LibraryModel(Library::recordings(), *prefs_, this);
    return *library_;
}

Devices& AppController::devices() {
    if (!devices_) {
        Devices::Services s;
        s.cameras = services_.cameras;
        s.audio = services_.audio;
        s.mainExecutor = [](std::function<void()> task) { postToGui(std::move(task)); };
        devices_ = Devices::make(std::make_shared<PreferencesDeviceSettings>(*prefs_), true, s);
    }
    return *devices_;
}

template <typename T>
void AppController::onCaptureControl(std::function<T()> work, std::function<void(T)> then) {
    QPointer<AppController> self(this);
    captureControl_.start([self, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<T>(work());
        postToGui([self, result, then = std::move(then)] {
            if (self) then(std::move(*result));
        });
    });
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
        self->setState(State::idle);
        self->stopCamera();
        self->homeBack();
    };
    // 8. Expired originals go.
    Library::tidy(prefs_->keepDays(), {});
    // 9. The home window.
    home_ = new HomeWindowController(*prefs_, *permissions_, library(), *this, devices(), this);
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
    const bool taken = !hotkey_ || !hotkey_->registerCombo(registeredHotkey_);
    if (taken != hotkeyTaken_) {
        hotkeyTaken_ = taken;
        emit hotkeyTakenChanged(taken);
    }
}

void AppController::reopen() {
    emit activated();
    if (state_ == State::idle && home_) home_->show();
}

// ---------------------------------------------------------------------------------------------
// Helpers

void AppController::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state);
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
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    box->raise();
    box->activateWindow();
}

void AppController::prefetchContent() {
    contentTask_ = std::async(std::launch::async, [screen = services_.screen] { return fetchContent(screen); }).share();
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

void AppController::bringForward(const Choice& choice) {
    // The window manager raises and focuses the chosen window when asked through
    // _NET_ACTIVE_WINDOW (source 2: a pager acting for the user).
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || choice.windowID == 0) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char name[] = "_NET_ACTIVE_WINDOW";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
    if (!atom || !screen) return;
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = choice.windowID;
    event.type = atom->atom;
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// ---------------------------------------------------------------------------------------------
// Actions

void AppController::hotkeyPressed() {
    switch (state_) {
        case State::idle:
            returnHome_ = homeVisible();
            hideHome();
            startPicking(TargetPicker::Mode::any);
            if (state_ == State::idle) returnHome_ = false;
            break;
        case State::picking:
            picker_.hide();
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
    start(mainDisplayChoice());
}

void AppController::menuOpen() {
    if (home_) home_->show();
}

void AppController::menuRestart() {
    if (state_ != State::recording || !lastChoice_) return;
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
    if (!settingsWindow_) settingsWindow_ = new SettingsWindow(*prefs_, *permissions_, hotkeyTaken_, this);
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
    const fs::path folder = Library::newRecordingFolder();
    RecordingSession::Services services;
    services.screen = services_.screen;
    if (options.systemAudio || options.microphone) services.audio = services_.audio;
    services.inputLogger = services_.inputLogger;
    services.mainExecutor = [](std::function<void()> task) { postToGui(std::move(task)); };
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
    if (finished) {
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
        offScreenSince_ = std::max(hostNow(), countdown_.goneAt().value_or(0));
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
    if (lastChoice_ && lastChoice_->kind == Choice::Kind::area) areaFrame_.show(lastChoice_->rect);
    showRecordingTitle();
    ticker_.start();
}

void AppController::abandonStart() {
    if (state_ != State::starting) return;
    startToken_ = QUuid::createUuid();
    countdown_.stop();
    stopCamera();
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
    auto* preview = new PreviewWindowController(recording, *prefs_, this);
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
