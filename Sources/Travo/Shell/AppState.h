// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording flow's state as one value: the step the app is in, carrying the data
// that step owns, so no field outlives the step it belongs to.
//
//   IdleState      nothing under way
//   PickingState   a StartAttempt whose target is being chosen (the picker, or the portal's dialog)
//   StartingState  a StartAttempt with its target: counting down and preparing the session
//   RecordingState a CaptureInProgress: the session records
//   StoppingState  a CaptureInProgress whose session is saving; whether a quit waits for it
//
// The order of the alternatives is RecordingFlow::State's. Plain values, owned by the flow and
// only ever touched on the GUI thread.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <variant>

#include <QUuid>

#include "Capture/RecordingSession.h"
#include "Capture/ScreenSource.h"
#include "Overlays/Choice.h"
#include "Platform/DesktopPlatform.h"

namespace travo::app {

// The displays and windows that may be recorded, fetched ahead off the GUI thread (nothing when
// the list couldn't be read).
using ContentTask = std::shared_future<std::optional<CapturableContent>>;

// One try at starting a recording, from the first press until the session begins or the try is
// given up. Every late completion (countdown, prepare, the portal's answer) carries the token of
// its attempt and acts only while that attempt is the current one.
struct StartAttempt {
    QUuid token = QUuid::createUuid();
    // The home window was showing when the attempt began: it comes back when the app is idle again.
    bool returnHome = false;
    // The target; none while it is being picked.
    std::optional<Choice> choice;
    std::optional<ContentTask> content;
    // The portal path: this recording's screen-sharing session.
    std::optional<DesktopPlatform::PortalCapture> portal;
    // Made when the target is known, then prepared on the capture-control thread.
    std::shared_ptr<RecordingSession> session;
    // The countdown has finished (or none was wanted); the session has finished preparing.
    bool countedDown = false;
    bool prepared = false;
    // Host time our overlays were seen gone from the screen; frame 0 must be grabbed after it.
    std::optional<double> offScreenSince;
    // Host time the area's outline went up before time 0 (Wayland).
    std::optional<double> areaShownAt;
    // A restart: the folder of the recording this attempt replaces, saved when the restart came
    // and removed once this attempt's recording has begun.
    std::optional<std::filesystem::path> replaces;
};

// A session that has begun: what recording and saving it need of its attempt.
struct CaptureInProgress {
    Choice choice;
    std::shared_ptr<RecordingSession> session;
    std::optional<DesktopPlatform::PortalCapture> portal;
    bool returnHome = false;
};

struct IdleState {};
struct PickingState {
    StartAttempt attempt;
};
struct StartingState {
    StartAttempt attempt;
};
struct RecordingState {
    CaptureInProgress capture;
};
struct StoppingState {
    CaptureInProgress capture;
    // A quit request waits for the save to end.
    bool quitting = false;
};

using AppState = std::variant<IdleState, PickingState, StartingState, RecordingState, StoppingState>;

// Why the app goes back to idle, and what it does once there.
struct IdleReason {
    enum class Kind {
        cancelled,    // given up (Esc, the hotkey, Discard, a quit while starting): the session is cancelled
        restarting,   // discarded to start again at once: the home window stays hidden
        startFailed,  // picking or preparing failed: the alert "Couldn't start recording"
        saved,        // the session is saved: the editor opens on it
        saveFailed,   // the session couldn't be saved: the alert "The recording couldn't be saved"
        quitting,     // the save a quit waited for has ended: the app quits, nothing else shows
    };
    Kind kind = Kind::cancelled;
    // startFailed, saveFailed: the error's message.
    QString message;
    // saved: the recording.
    std::optional<Recording> recording;

    static IdleReason cancelled() { return {Kind::cancelled, {}, {}}; }
    static IdleReason restarting() { return {Kind::restarting, {}, {}}; }
    static IdleReason startFailed(QString message) { return {Kind::startFailed, std::move(message), {}}; }
    static IdleReason saved(Recording recording) { return {Kind::saved, {}, std::move(recording)}; }
    static IdleReason saveFailed(QString message) { return {Kind::saveFailed, std::move(message), {}}; }
    static IdleReason quitting() { return {Kind::quitting, {}, {}}; }
};

}  // namespace travo::app
