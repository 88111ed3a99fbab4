// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording state machine of the desktop app, from the first press to the saved recording:
//
//   idle --chooseTarget--> picking --choice--> starting --countdown done + prepared--> recording
//   recording --stop--> stopping --saved--> idle (the editor opens on the recording)
//
// It owns the recording state (AppState: each step carries its own data, a start attempt its
// token, target, content snapshot, session, counted-down and prepared), the target picker or the
// screen-sharing portal's dialog (one chooseTarget(mode) for both), the countdown, the area's
// outline, the camera bubble and the camera it holds, and the capture control: the session's
// prepare, finish and cancel block, so they run one after another on one worker thread, and their
// results come back to the GUI thread as queued calls that first check the flow still exists.
// enterIdle() is the only way back to idle, with the reason (cancelled, failed, saved,
// quitting...), and lets go of all the step held.
//
// Every late completion (countdown, prepare, the portal's answer) whose attempt is no longer the
// current one is dropped, and a stale prepared session is cancelled.
//
// What belongs to the shell around it (the home window coming back, the editor, alerts, the
// answer to a quit that waited) is reached through `Host`, given at construction; the shell
// follows the state through `stateChanged`.
//
// Lives on the GUI thread, owned by the app controller.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QObject>
#include <QSettings>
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
#include "RecordMode.h"
#include "Shell/AppState.h"
#include "Worker.h"

namespace travo {
class Devices;
}

namespace travo::app {

class LibraryModel;

class RecordingFlow : public QObject {
    Q_OBJECT
public:
    enum class State { idle, picking, starting, recording, stopping };
    Q_ENUM(State)

    // What a new attempt records: the user picks (any, window, area) or the whole screen.
    enum class TargetMode { any, screen, window, area };

    // Where capture comes from. of(platform): the platform's screen and input logger (none on
    // the portal path, where each recording asks the portal for its own), sound and cameras.
    struct Services {
        std::shared_ptr<ScreenSource> screen;
        std::shared_ptr<AudioSource> audio;
        InputLoggerFactory inputLogger;
        std::shared_ptr<CameraSource> cameras;
        static Services of(DesktopPlatform& platform);
    };

    // The shell around the flow; an empty function does nothing.
    struct Host {
        std::function<void()> homeBack;                    // the attempt's home window comes back
        std::function<void(const Recording&)> openEditor;  // a recording was saved
        std::function<void(const QString& title, const QString& text)> alert;
        std::function<void()> answerQuit;  // a quit may go ahead now
    };

    // `store` keeps the portal's restore token; `prefs`, `library`, `devices` and `worker` must
    // outlive the flow.
    RecordingFlow(Host host, QSettings& store, Preferences& prefs, LibraryModel& library, Devices& devices,
                  std::shared_ptr<DesktopPlatform> platform, Services services, Worker& worker, QObject* parent = nullptr);
    ~RecordingFlow() override;

    // --- starting (idle only; none of them asks for the screen permission) ---
    // A new attempt in `mode`. The portal's dialog where there is one (a monitor for screen and
    // area, then the area's drag on it; `any` follows the recordMode setting); otherwise our
    // picker, or for screen at once on `display` (the main display when none). `returnHome`:
    // the home window comes back when the attempt ends.
    void chooseTarget(TargetMode mode, bool returnHome, std::optional<Choice> display = std::nullopt);
    // Starts on `choice` at once (idle), or with the target just picked (picking).
    void start(const Choice& choice);

    // --- the steps ---
    void countdownEnded(const QUuid& token, bool finished);
    void beginIfReady();
    // Gives up a start attempt (starting only).
    void abandonStart();
    // Gives up picking (picking only).
    void cancelPicking();
    // Saves the recording (recording only); the editor opens on it.
    void stop();
    // Throws the recording away (recording only).
    void discard();
    // Pauses the recording, or resumes it when paused (recording only); nothing of the paused
    // stretch is recorded, and stopping while paused saves up to the pause.
    void togglePause();
    // Starts again on the same target (recording only). The recording under way is saved at
    // once and thrown away only once the new one has begun: given up or failed, the new attempt
    // leaves the first recording in the library.
    void restart();
    // A quit: now when nothing is recorded (an attempt is given up), once the recording is saved
    // when one is (without opening the editor). Host::answerQuit says when.
    void requestQuit();

    // --- what the shell and the tests read ---
    State state() const { return State(state_.index()); }
    // The current attempt's token (a null id when there is none).
    QUuid startToken() const;
    // The session being prepared, recording or saving.
    std::shared_ptr<RecordingSession> session() const;
    // The target of the current or last attempt.
    std::optional<Choice> lastChoice() const { return lastChoice_; }
    // A quit request waits for the recording to be saved.
    bool quitting() const;
    bool holdingCamera() const { return holdingCamera_; }
    // The home window comes back when the current attempt ends.
    bool returnHome() const;
    // Seconds recorded so far (0 unless recording); it stands still while paused.
    double elapsed() const;
    bool paused() const;
    TargetPicker& picker() { return picker_; }
    Countdown& countdown() { return countdown_; }
    AreaFrame& areaFrame() { return areaFrame_; }
    CameraBubble& bubble() { return bubble_; }
    // The whole main display as a choice (its engine id and bounds).
    Choice mainDisplayChoice();
    // The display showing `screen` (the main display when none matches).
    Choice displayChoice(const QRect& screenGeometry);
    // The settings keys of the screen-sharing portal's restore tokens: one for a monitor (Screen
    // and Area), one for a window, as the command line keeps them.
    static constexpr const char* kRestoreTokenKey = "screenCastRestoreToken";
    static constexpr const char* kWindowRestoreTokenKey = "screenCastWindowRestoreToken";

signals:
    // After every change of the step (the shell brings its views up to date).
    void stateChanged(travo::app::RecordingFlow::State state);

private:
    // Makes `next` the state; the only writer of state_.
    void setState(AppState next);
    // The only way back to idle: lets go of what the step held (picker, countdown, area frame,
    // camera, portal, a session not saved), brings the home window back (unless restarting or
    // quitting), and ends as the reason says (an alert, the editor).
    void enterIdle(const IdleReason& reason);
    StartAttempt* attempt();
    std::optional<DesktopPlatform::PortalCapture>* portal();
    void startAttempt(StartAttempt attempt, const Choice& choice);
    void pickWith(StartAttempt attempt, TargetPicker::Mode mode);
    void stop(bool quitting);
    void startCamera();
    void stopCamera();
    void prefetchContent(StartAttempt& attempt);
    void onSessionFailure(const std::shared_ptr<RecordingSession>& failed, const Error& error);
    void prepared(const QUuid& token, const std::shared_ptr<RecordingSession>& session, const Status& status);
    // Cancels `session` on the capture-control thread, then runs `then` on the GUI thread.
    void cancelSession(std::shared_ptr<RecordingSession> session, std::function<void()> then);
    // Runs `work` on the capture-control thread and `then` with its result on the GUI thread.
    template <typename T>
    void onCaptureControl(std::function<T()> work, std::function<void(T)> then);
    void answerQuit();
    // The portal path: asks the portal (on the portal worker) for what `mode` records, then
    // starts (Screen, Window) or shows the area picker on the chosen monitor (Area).
    void askPortal(StartAttempt attempt, RecordMode mode);
    void portalAnswered(const QUuid& token, RecordMode mode, const Result<CapturableContent>& content);
    // Withdraws a portal dialog still open and lets the capture go (off the GUI thread).
    void releasePortal(std::optional<DesktopPlatform::PortalCapture> portal);
    void recordingGone();

    Host host_;
    QSettings& store_;
    // The start failure's message, with what to do when it is the missing sound server's.
    QString startFailureText(const QString& message) const;
    Preferences& prefs_;
    LibraryModel& library_;
    Devices& devices_;
    const std::shared_ptr<DesktopPlatform> platform_;
    Services services_;
    Worker& worker_;
    bool holdingCamera_ = false;
    AppState state_;
    TargetPicker picker_;
    Countdown countdown_;
    AreaFrame areaFrame_;
    CameraBubble bubble_;
    std::shared_ptr<CameraRecorder> camera_;
    std::optional<Choice> lastChoice_;
    // Sessions whose cancel() is queued or running, so a stale completion doesn't cancel twice.
    std::set<RecordingSession*> cancelling_;
    // prepare, finish and cancel, one at a time.
    Worker::Lane captureControl_;
    // The portal path: the thread that asks the portal (and closes its sessions).
    Worker::Lane portalControl_;
};

}  // namespace travo::app
