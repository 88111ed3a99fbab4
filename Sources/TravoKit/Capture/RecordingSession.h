// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One capture run, from an empty bundle folder to a saved recording bundle.
//
// The owner creates a session on a new folder, calls prepare() (capture flows, nothing is written),
// begin() (time 0), reads elapsed() for its display and ends with finish() or cancel(). The
// session puts the screen recorder (which drives the audio tracks), the input logger and, when
// the user wants it, the camera on one time line: the screen recorder's start time on the host
// clock. The camera is the running CameraRecorder that also feeds the live bubble; the session
// only arms it for this bundle, and records hasCamera and cameraCorner when its movie completed.
// From begin() until the bundle is saved, the folder also holds a provisional meta and the event
// journal, from which Recovery rebuilds the bundle if the process dies, and from prepare() a file
// that holds kReservedBytes of the disk back (Recovery::kSpaceReserveFile), given back first thing
// in finish(). A disk that fills while recording ends the recording (onFailure, "The disk is
// full: ..."); finish() then saves the bundle as far as it got (Finished::capture.stoppedBy says
// so): the screen video up to its last complete fragment, the sound repaired, the events up to
// the video's end; a camera movie is given up.
// pause() and resume() take a stretch out of the recording: every writer skips it (one
// RecordingClock), meta.json lists the recording times where the recording went on after one
// (`pauses`), and the journal notes each so that a recovered bundle keeps them.
//
// prepare(), finish() and cancel() block while capture starts or the writers finish; the
// application calls them from a task and brings the result back to its main thread.
// Thread-safety: confined to the owner's thread; onFailure is delivered through the owner's
// executor (its main thread).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Base/Error.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "Capture/AudioSource.h"
#include "Capture/CameraRecorder.h"
#include "Capture/CaptureTypes.h"
#include "Capture/InputLogger.h"
#include "Capture/MainExecutor.h"
#include "Capture/ScreenRecorder.h"
#include "Capture/ScreenSource.h"

namespace travo {

class RecordingSession : public std::enable_shared_from_this<RecordingSession> {
public:
    static constexpr uint64_t kReservedBytes = uint64_t(4) << 20;

    struct Services {
        std::shared_ptr<ScreenSource> screen;
        std::shared_ptr<AudioSource> audio;      // may be null when no sound is recorded
        InputLoggerFactory inputLogger;          // null: PassiveInputLogger
        MainExecutor mainExecutor;               // null: callbacks run on the calling thread
        std::shared_ptr<CameraRecorder> camera;  // null: the camera is off
    };

    // Nothing touches the disk.
    static std::shared_ptr<RecordingSession> make(std::filesystem::path folder, CaptureOptions options, Services services);
    ~RecordingSession();

    // Creates the folder (with missing parents) and prepares the screen recorder for `content`.
    // A failure leaves the folder in place; the caller decides whether to cancel.
    Status prepare(const CapturableContent& content);
    // The same for a target the caller resolved already (ScreenRecorder::resolve of
    // options().target), so that a bad target is known before anything touches the disk.
    Status prepare(const ResolvedTarget& target);
    // Fixes time 0. Only the first call does anything.
    void begin();
    // ScreenRecorder::soundFlowing after prepare: whether the sound already flows. true when no
    // sound is recorded.
    bool soundFlowing() const { return recorder_->soundFlowing(); }
    // ScreenRecorder::latestFrameTime after prepare; none before.
    std::optional<double> latestScreenFrameTime();
    // Recording seconds so far (a pause stands still); 0 before begin().
    double elapsed() const;
    // Pauses now; the recording time of the pause, none when not recording or paused already.
    std::optional<double> pause();
    // Goes on after a pause; the recording time where it goes on, none when not paused.
    std::optional<double> resume();
    bool paused() const;
    // What finish() gives: the saved recording and how capture went.
    struct Finished {
        Recording recording;
        CaptureSummary capture;
    };
    // Stops input logging, finishes the writers and saves meta.json and events.json.
    Result<Finished> finish();
    // Stops everything and removes the folder (the camera keeps running, disarmed).
    void cancel();

    std::optional<CameraStyle::Corner> cameraCorner;
    // Told, on the main thread, when capture stops by itself.
    std::function<void(const Error&)> onFailure;

    const std::filesystem::path& folder() const { return folder_; }
    const CaptureOptions& options() const { return options_; }
    bool began() const { return began_; }

private:
    RecordingSession(std::filesystem::path folder, CaptureOptions options, Services services);
    // Ends the camera's part in this bundle: completes its movie at `endHostTime` (true when it
    // completed) or abandons it (false).
    enum class CameraMovie { complete, abandon };
    bool disarmCamera(CameraMovie movie, double endHostTime = 0);
    void startJournal();
    void reserveSpace();
    void releaseSpace();
    void writeEventsNote(const std::vector<std::string>& notes);
    RecordingMeta metaKnownAtBegin(const CaptureGeometry& geometry) const;

    std::filesystem::path folder_;
    CaptureOptions options_;
    std::unique_ptr<ScreenRecorder> recorder_;
    std::unique_ptr<InputLogger> input_;
    std::shared_ptr<CameraRecorder> camera_;
    bool cameraArmed_ = false;  // record() given and neither finished nor cancelled
    std::shared_ptr<EventJournal> journal_;
    bool began_ = false;
    std::optional<Date> beganAt_;  // the wall-clock time of begin(): meta.json's "started"
    bool spaceReserved_ = false;
    MainExecutor mainExecutor_;
};

}  // namespace travo
