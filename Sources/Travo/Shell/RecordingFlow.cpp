// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell/RecordingFlow.h"

#include <algorithm>

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "Base/HostClock.h"
#include "Capture/Devices.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Overlays/OverlayWindow.h"
#include "Permissions.h"

namespace travo::app {

namespace fs = std::filesystem;

namespace {

constexpr int kLayerGoneMilliseconds = 250;

// Removes a recording's folder for good. The library may be writing into it meanwhile (the
// thumbnail of the save just made): the folder is first moved aside under a hidden name, so that
// nothing written later lands in it, then removed, again while anything is left of it.
void removeRecordingFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path doomed = folder.parent_path() / ("." + folder.filename().string() + ".discarded");
    fs::remove_all(doomed, ec);
    if (fs::rename(folder, doomed, ec); ec) doomed = folder;
    for (int i = 0; i < 5 && fs::exists(doomed, ec); ++i) fs::remove_all(doomed, ec);
}

std::optional<CapturableContent> fetchContent(const std::shared_ptr<ScreenSource>& screen) {
    if (!screen) return std::nullopt;
    auto content = screen->capturableContent();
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

// state() is the alternative's index.
static_assert(std::is_same_v<std::variant_alternative_t<size_t(RecordingFlow::State::idle), AppState>, IdleState>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(RecordingFlow::State::picking), AppState>, PickingState>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(RecordingFlow::State::starting), AppState>, StartingState>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(RecordingFlow::State::recording), AppState>, RecordingState>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(RecordingFlow::State::stopping), AppState>, StoppingState>);

RecordingFlow::Services RecordingFlow::Services::of(DesktopPlatform& platform) {
    Services s;
    s.screen = platform.screen();
    s.inputLogger = platform.inputLogger();
    s.audio = platform.sound();
    s.cameras = platform.cameras();
    return s;
}

RecordingFlow::RecordingFlow(Host host, QSettings& store, Preferences& prefs, LibraryModel& library, Devices& devices,
                             std::shared_ptr<DesktopPlatform> platform, Services services, Worker& worker, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      store_(store),
      prefs_(prefs),
      library_(library),
      devices_(devices),
      platform_(std::move(platform)),
      services_(std::move(services)),
      worker_(worker),
      picker_(platform_),
      countdown_(platform_),
      bubble_(store, platform_),
      captureControl_(worker_, "capture control"),
      portalControl_(worker_, "portal") {
    QPointer<RecordingFlow> self(this);
    picker_.onChoice = [self](Choice choice) {
        if (self) self->start(choice);
    };
    picker_.onCancel = [self] {
        if (self) self->cancelPicking();
    };
}

RecordingFlow::~RecordingFlow() {
    // Waits for a prepare, finish or cancel under way; their results find no flow. A portal
    // dialog still open is withdrawn first.
    if (auto* held = portal()) {
        if (*held && (*held)->cancel) (*held)->cancel();
        held->reset();
    }
    portalControl_.waitForDone();
    captureControl_.waitForDone();
}

template <typename T>
void RecordingFlow::onCaptureControl(std::function<T()> work, std::function<void(T)> then) {
    captureControl_.run(std::move(work), std::move(then), this);
}

// ---------------------------------------------------------------------------------------------
// The state

QUuid RecordingFlow::startToken() const {
    if (const auto* picking = std::get_if<PickingState>(&state_)) return picking->attempt.token;
    if (const auto* starting = std::get_if<StartingState>(&state_)) return starting->attempt.token;
    return {};
}

std::shared_ptr<RecordingSession> RecordingFlow::session() const {
    if (const auto* starting = std::get_if<StartingState>(&state_)) return starting->attempt.session;
    if (const auto* recording = std::get_if<RecordingState>(&state_)) return recording->capture.session;
    if (const auto* stopping = std::get_if<StoppingState>(&state_)) return stopping->capture.session;
    return nullptr;
}

bool RecordingFlow::quitting() const {
    const auto* stopping = std::get_if<StoppingState>(&state_);
    return stopping && stopping->quitting;
}

bool RecordingFlow::returnHome() const {
    if (const auto* picking = std::get_if<PickingState>(&state_)) return picking->attempt.returnHome;
    if (const auto* starting = std::get_if<StartingState>(&state_)) return starting->attempt.returnHome;
    if (const auto* recording = std::get_if<RecordingState>(&state_)) return recording->capture.returnHome;
    if (const auto* stopping = std::get_if<StoppingState>(&state_)) return stopping->capture.returnHome;
    return false;
}

double RecordingFlow::elapsed() const {
    const auto* recording = std::get_if<RecordingState>(&state_);
    return recording ? recording->capture.session->elapsed() : 0;
}

bool RecordingFlow::paused() const {
    const auto* recording = std::get_if<RecordingState>(&state_);
    return recording && recording->capture.session->paused();
}

void RecordingFlow::togglePause() {
    auto* recording = std::get_if<RecordingState>(&state_);
    if (!recording) return;
    const auto& session = recording->capture.session;
    if (session->paused()) session->resume();
    else session->pause();
    emit stateChanged(state());
}

StartAttempt* RecordingFlow::attempt() {
    if (auto* picking = std::get_if<PickingState>(&state_)) return &picking->attempt;
    if (auto* starting = std::get_if<StartingState>(&state_)) return &starting->attempt;
    return nullptr;
}

std::optional<DesktopPlatform::PortalCapture>* RecordingFlow::portal() {
    if (StartAttempt* current = attempt()) return &current->portal;
    if (auto* recording = std::get_if<RecordingState>(&state_)) return &recording->capture.portal;
    if (auto* stopping = std::get_if<StoppingState>(&state_)) return &stopping->capture.portal;
    return nullptr;
}

void RecordingFlow::setState(AppState next) {
    state_ = std::move(next);
    emit stateChanged(state());
}

void RecordingFlow::recordingGone() {
    library_.setRecordingNow(std::nullopt);
    library_.reload();
}

void RecordingFlow::enterIdle(const IdleReason& reason) {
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
    QPointer<RecordingFlow> self(this);
    auto gone = [self] {
        if (self) self->recordingGone();
    };
    if (before == State::starting || before == State::recording) {
        if (session) cancelSession(session, gone);
        else gone();
    } else if (before == State::stopping) {
        gone();
    }
    // A restart given up leaves the recording it was to replace as it was saved at the restart.

    using Kind = IdleReason::Kind;
    if (back && reason.kind != Kind::restarting && reason.kind != Kind::quitting && host_.homeBack) host_.homeBack();
    switch (reason.kind) {
    case Kind::startFailed:
        if (host_.alert) host_.alert("Couldn't start recording", startFailureText(reason.message));
        break;
    case Kind::saveFailed:
        if (host_.alert) host_.alert("The recording couldn't be saved", reason.message);
        break;
    case Kind::saved:
        if (reason.recording && host_.openEditor) host_.openEditor(*reason.recording);
        break;
    case Kind::quitting: answerQuit(); break;
    case Kind::cancelled:
    case Kind::restarting: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Choosing the target

void RecordingFlow::chooseTarget(TargetMode mode, bool returnHome, std::optional<Choice> display) {
    if (state() != State::idle) return;
    StartAttempt attempt;
    attempt.returnHome = returnHome;
    if (platform_->usesPortal()) {
        // The portal's dialog is the picker: a monitor for the screen and an area, the window
        // list for a window.
        switch (mode) {
        case TargetMode::any: askPortal(std::move(attempt), prefs_.recordMode()); break;
        case TargetMode::screen: askPortal(std::move(attempt), RecordMode::screen); break;
        case TargetMode::window: askPortal(std::move(attempt), RecordMode::window); break;
        case TargetMode::area: askPortal(std::move(attempt), RecordMode::area); break;
        }
        return;
    }
    switch (mode) {
    case TargetMode::any: pickWith(std::move(attempt), TargetPicker::Mode::any); break;
    case TargetMode::screen: startAttempt(std::move(attempt), display ? *display : mainDisplayChoice()); break;
    case TargetMode::window: pickWith(std::move(attempt), TargetPicker::Mode::window); break;
    case TargetMode::area: pickWith(std::move(attempt), TargetPicker::Mode::area); break;
    }
}

void RecordingFlow::pickWith(StartAttempt attempt, TargetPicker::Mode mode) {
    if (state() != State::idle) return;
    prefetchContent(attempt);
    setState(PickingState{std::move(attempt)});
    picker_.mode = mode;
    picker_.show();
    startCamera();
}

void RecordingFlow::cancelPicking() {
    if (state() == State::picking) enterIdle(IdleReason::cancelled());
}

Choice RecordingFlow::mainDisplayChoice() {
    if (auto content = fetchContent(services_.screen); content && content->mainDisplay())
        return Choice::display(content->mainDisplay()->id, content->mainDisplay()->frame);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen ? screen->geometry() : QRect();
    return Choice::display(CaptureTarget::kAnyDisplay, Rect(g.x(), g.y(), g.width(), g.height()));
}

Choice RecordingFlow::displayChoice(const QRect& g) {
    if (auto content = fetchContent(services_.screen))
        for (const auto& d : content->displays)
            if (d.frame == Rect(g.x(), g.y(), g.width(), g.height())) return Choice::display(d.id, d.frame);
    return mainDisplayChoice();
}

void RecordingFlow::prefetchContent(StartAttempt& attempt) {
    auto fetched = std::make_shared<std::promise<std::optional<CapturableContent>>>();
    attempt.content = fetched->get_future().share();
    worker_.run([fetched, screen = services_.screen] { fetched->set_value(fetchContent(screen)); });
}

// ---------------------------------------------------------------------------------------------
// Starting

void RecordingFlow::start(const Choice& choice) {
    if (auto* picking = std::get_if<PickingState>(&state_)) startAttempt(std::move(picking->attempt), choice);
    else if (state() == State::idle) startAttempt(StartAttempt{}, choice);
}

void RecordingFlow::startAttempt(StartAttempt attempt, const Choice& choice) {
    // A token of its own from here: nothing the picking step left under way acts on it.
    attempt.token = QUuid::createUuid();
    attempt.choice = choice;
    attempt.countedDown = !prefs_.countdown();
    attempt.prepared = false;
    attempt.offScreenSince.reset();
    attempt.areaShownAt.reset();
    lastChoice_ = choice;
    const QUuid token = attempt.token;
    setState(StartingState{std::move(attempt)});
    StartAttempt& starting = std::get<StartingState>(state_).attempt;
    if (!starting.content) prefetchContent(starting);
    if (choice.kind == Choice::Kind::window) platform_->activateWindow(choice.windowID);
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
    options.systemAudio = prefs_.systemAudio();
    options.fps = 60;
    const QString microphone = prefs_.microphone();

    if (prefs_.countdown()) {
        QPointer<RecordingFlow> self(this);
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
    QPointer<RecordingFlow> self(this);
    session->onFailure = [self, weak](const Error& error) {
        if (self) self->onSessionFailure(weak.lock(), error);
    };
    std::get<StartingState>(state_).attempt.session = session;
    library_.setRecordingNow(folder);
    library_.reload();

    onCaptureControl<Status>(
        [session, contentTask]() -> Status {
            std::optional<CapturableContent> content;
            if (contentTask) content = contentTask->get();
            if (!content) return Error(ErrorKind::targetGone);
            return session->prepare(*content);
        },
        [this, token, session](Status status) { prepared(token, session, status); });
}

void RecordingFlow::countdownEnded(const QUuid& token, bool finished) {
    if (state() != State::starting || token != startToken()) return;
    if (finished && platform_->usesPortal()) {
        // The compositor takes a moment to take the counter's layer off the screen: time 0 comes
        // after it has gone, so that the stream's first frames never show it.
        QPointer<RecordingFlow> self(this);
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

void RecordingFlow::prepared(const QUuid& token, const std::shared_ptr<RecordingSession>& session, const Status& status) {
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

void RecordingFlow::beginIfReady() {
    auto* starting = std::get_if<StartingState>(&state_);
    if (!starting) return;
    StartAttempt& attempt = starting->attempt;
    if (!attempt.prepared || !attempt.countedDown || !attempt.session) return;
    if (!attempt.offScreenSince) {
        if (attempt.choice) attempt.session->cameraCorner = bubble_.corner(attempt.choice->rect);
        // An X11 grab can't leave our windows out: the bubble goes before time 0, and the
        // countdown has already left the screen (Countdown's done).
        bubble_.hide();
        attempt.offScreenSince = std::max({hostNow(), countdown_.goneAt().value_or(0),
                                           attempt.areaShownAt ? *attempt.areaShownAt + kLayerGoneMilliseconds / 1000.0
                                                               : 0.0});
    }
    // Frame 0 is the newest frame grabbed before time 0: it must be one grabbed after our
    // windows left the screen. A frame comes at the capture rate, or an idle one saying the
    // last is current; past the limit, time 0 is fixed anyway.
    const double since = *attempt.offScreenSince;
    const auto latest = attempt.session->latestScreenFrameTime();
    if ((!latest || *latest < since) && hostNow() < since + 1.0) {
        QPointer<RecordingFlow> self(this);
        const QUuid token = attempt.token;
        QTimer::singleShot(10, this, [self, token] {
            if (self && self->startToken() == token) self->beginIfReady();
        });
        return;
    }
    attempt.session->begin();
    const Choice choice = *attempt.choice;
    std::optional<fs::path> replaced = std::move(attempt.replaces);
    setState(RecordingState{
        CaptureInProgress{choice, std::move(attempt.session), std::move(attempt.portal), attempt.returnHome}});
    if (choice.kind == Choice::Kind::area && !areaFrame_.isShowing()) areaFrame_.show(choice.rect);
    if (replaced) {
        // The restarted recording has begun: the one it replaces goes (after its save, which the
        // capture control ran first).
        QPointer<RecordingFlow> self(this);
        onCaptureControl<bool>(
            [folder = *replaced] {
                removeRecordingFolder(folder);
                return true;
            },
            [self](bool) {
                if (self) self->library_.reload();
            });
    }
}

void RecordingFlow::abandonStart() {
    if (state() != State::starting) return;
    enterIdle(IdleReason::cancelled());
}

// ---------------------------------------------------------------------------------------------
// Recording

void RecordingFlow::stop() { stop(false); }

void RecordingFlow::stop(bool quitting) {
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
                if (stoppedBy && isOutOfSpace(*stoppedBy) && host_.alert)
                    host_.alert("The recording stopped",
                                QString::fromStdString(stoppedBy->message + " The recording up to that moment was saved."));
            } else {
                enterIdle(IdleReason::saveFailed(QString::fromStdString(finished.error().message)));
            }
        });
}

void RecordingFlow::discard() {
    if (state() != State::recording) return;
    enterIdle(IdleReason::cancelled());
}

void RecordingFlow::restart() {
    auto* recording = std::get_if<RecordingState>(&state_);
    if (!recording) return;
    CaptureInProgress capture = std::move(recording->capture);
    const Choice again = capture.choice;
    // The home window stays hidden between the two attempts and comes back after the second.
    StartAttempt next;
    next.returnHome = capture.returnHome;
    // The recording so far is saved now and thrown away only once the new one has begun; the
    // new session's preparation queues behind the save on the capture control.
    auto session = std::move(capture.session);
    next.replaces = session->folder();
    areaFrame_.hide();
    bubble_.hide();
    stopCamera();
    releasePortal(std::move(capture.portal));
    setState(IdleState{});
    QPointer<RecordingFlow> self(this);
    onCaptureControl<bool>([session] { return bool(session->finish()); },
                           [self](bool) {
                               if (self) self->library_.reload();
                           });
    if (platform_->usesPortal())
        askPortal(std::move(next), again.kind == Choice::Kind::area ? RecordMode::area : prefs_.recordMode());
    else startAttempt(std::move(next), again);
}

void RecordingFlow::onSessionFailure(const std::shared_ptr<RecordingSession>& failed, const Error& error) {
    if (!failed || failed != session()) return;  // a session already let go of
    if (state() == State::starting) enterIdle(IdleReason::startFailed(QString::fromStdString(error.message)));
    else if (state() == State::recording) {
        // The recording ends by itself (the desktop's stream ended or failed, the disk filled):
        // what was recorded is saved and the editor opens on it; the reason goes to standard
        // error, as the desktop's own "Stop sharing" ends a stream the same way.
        qInfo().noquote() << "Zentrope: the recording stopped by itself:" << QString::fromStdString(error.message);
        stop();
    }
}

void RecordingFlow::cancelSession(std::shared_ptr<RecordingSession> session, std::function<void()> then) {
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

void RecordingFlow::requestQuit() {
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

void RecordingFlow::answerQuit() {
    if (host_.answerQuit) host_.answerQuit();
}

// ---------------------------------------------------------------------------------------------
// The camera

void RecordingFlow::startCamera() {
    if (holdingCamera_) return;
    holdingCamera_ = true;
    devices_.hold();
    devices_.refresh();
    camera_ = devices_.camera();
    if (camera_ && !bubble_.isShowing()) bubble_.show(camera_);
}

void RecordingFlow::stopCamera() {
    bubble_.hide();
    camera_.reset();
    if (holdingCamera_) {
        devices_.release();
        devices_.refresh();
    }
    holdingCamera_ = false;
}

// ---------------------------------------------------------------------------------------------
// The portal path

void RecordingFlow::askPortal(StartAttempt attempt, RecordMode mode) {
    if (state() != State::idle) return;
    const QUuid token = attempt.token;
    // The token of an earlier answer lets the portal skip its dialog; a new one is kept here.
    QPointer<RecordingFlow> self(this);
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
    attempt.portal = platform_->portalCapture(mode == RecordMode::window
                                                  ? DesktopPlatform::PortalCapture::Sources::window
                                                  : DesktopPlatform::PortalCapture::Sources::monitor,
                                              std::move(tokens));
    if (!attempt.portal) return;
    auto screen = attempt.portal->screen;
    setState(PickingState{std::move(attempt)});
    portalControl_.run([screen] { return screen->capturableContent(); },
                       [this, token, mode](Result<CapturableContent> content) { portalAnswered(token, mode, content); },
                       this);
}

void RecordingFlow::portalAnswered(const QUuid& token, RecordMode mode, const Result<CapturableContent>& content) {
    auto* picking = std::get_if<PickingState>(&state_);
    if (!picking || token != picking->attempt.token) return;  // given up meanwhile
    if (!content || content->displays.empty()) {
        const QString message = content ? QString::fromStdString(Error(ErrorKind::targetGone).message)
                                        : QString::fromStdString(content.error().message);
        enterIdle(IdleReason::startFailed(message));
        return;
    }
    const CapturableDisplay& shared = content->displays.front();
    // A shared monitor tells how the desktop's coordinates, the area's and the countdown's, stand
    // to Qt's points.
    if (mode != RecordMode::window) overlays::setDesktopScale(shared.frame.width());
    std::promise<std::optional<CapturableContent>> ready;
    ready.set_value(*content);
    picking->attempt.content = ready.get_future().share();
    if (mode == RecordMode::area) {
        picker_.mode = TargetPicker::Mode::area;
        picker_.showArea(shared.id, shared.frame);
        return;
    }
    start(Choice::display(shared.id, shared.frame));
}

void RecordingFlow::releasePortal(std::optional<DesktopPlatform::PortalCapture> portal) {
    if (!portal) return;
    if (portal->cancel) portal->cancel();
    // The last reference may close the portal's session: a D-Bus call, made off the GUI thread.
    auto screen = std::move(portal->screen);
    portal.reset();
    portalControl_.run([screen = std::move(screen)]() mutable { screen.reset(); });
}

QString RecordingFlow::startFailureText(const QString& message) const {
    // Without a sound server the computer's sound can't be recorded; the rest can.
    devices_.refresh();
    if (prefs_.systemAudio() && !devices_.microphoneAllowed())
        return message +
               "\n\nNo sound server is running, so the computer's sound can't be recorded. "
               "Turn off Computer sound in the Zentrope window to record without it.";
    return message;
}

}  // namespace travo::app
