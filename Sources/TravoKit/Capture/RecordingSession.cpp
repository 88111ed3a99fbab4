// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSession.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "Capture/EventJournal.h"
#include "Base/AtomicFile.h"
#include "Capture/Recovery.h"

namespace travo {

namespace fs = std::filesystem;

std::shared_ptr<RecordingSession> RecordingSession::make(fs::path folder, CaptureOptions options, Services services) {
    return std::shared_ptr<RecordingSession>(new RecordingSession(std::move(folder), std::move(options),
                                                                  std::move(services)));
}

RecordingSession::RecordingSession(fs::path folder, CaptureOptions options, Services services)
    : folder_(std::move(folder)),
      options_(std::move(options)),
      camera_(std::move(services.camera)),
      mainExecutor_(std::move(services.mainExecutor)) {
    recorder_ = std::make_unique<ScreenRecorder>(folder_, std::move(services.screen), std::move(services.audio));
    fs::path cursors = folder_ / "cursors";
    input_ = services.inputLogger ? services.inputLogger(cursors) : nullptr;
    if (!input_) input_ = std::make_unique<PassiveInputLogger>();
}

RecordingSession::~RecordingSession() {
    // The camera outlives the session (it feeds the bubble): never leave it writing into this bundle.
    disarmCamera(CameraMovie::abandon);
    // The recorder's callbacks refer to the input logger: stop capture before either goes.
    recorder_.reset();
}

bool RecordingSession::disarmCamera(CameraMovie movie, double endHostTime) {
    if (!camera_ || !cameraArmed_) return false;
    cameraArmed_ = false;
    camera_->setOnError(nullptr);
    if (movie == CameraMovie::complete) return camera_->finish(endHostTime);
    camera_->cancel();
    return false;
}

Status RecordingSession::prepare(const CapturableContent& content) {
    auto resolved = ScreenRecorder::resolve(options_.target, content);
    if (!resolved) return resolved.error();
    return prepare(*resolved);
}

// Room held back on the bundle's disk while recording, given back when the recording is finished:
// if the disk fills, the sound files, meta.json and events.json can still be completed (the
// packet tables, the JSON: a few hundred kilobytes even for an hour). Failing to hold it costs
// only that protection.
void RecordingSession::reserveSpace() {
    const fs::path file = folder_ / Recovery::kSpaceReserveFile;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log::warning("recording: can't hold space back in " + file.string() + ": " + std::strerror(errno));
        return;
    }
    int rc = ::posix_fallocate(fd, 0, off_t(kReservedBytes));
    ::close(fd);
    std::error_code ec;
    if (rc != 0) {
        log::warning("recording: can't hold space back in " + file.string() + ": " + std::strerror(rc));
        fs::remove(file, ec);
        return;
    }
    spaceReserved_ = true;
}

void RecordingSession::releaseSpace() {
    if (!spaceReserved_) return;
    spaceReserved_ = false;
    std::error_code ec;
    fs::remove(folder_ / Recovery::kSpaceReserveFile, ec);
}

Status RecordingSession::prepare(const ResolvedTarget& target) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return Error("Couldn't create the recording folder " + folder_.string() + ": " + ec.message(), "Capture");
    reserveSpace();

    InputLogger* input = input_.get();
    recorder_->onContent = [input](const EventLog::Content& c) { input->record(c); };
    recorder_->onScreenChange = [input](double t) { input->recordScreenChange(t); };
    std::weak_ptr<RecordingSession> weak = weak_from_this();
    MainExecutor executor = mainExecutor_;
    auto reportFailure = [weak, executor](const Error& error) {
        auto deliver = [weak, error] {
            auto self = weak.lock();
            if (self && self->onFailure) self->onFailure(error);
        };
        if (executor) executor(deliver);
        else deliver();
    };
    recorder_->onError = reportFailure;
    if (Status st = recorder_->prepare(target, options_); !st) return st;
    if (camera_) {
        // A camera unplugged mid-recording is no reason to stop: the recording goes on without
        // it, and camera.mov holds its last picture to the end (CameraRecorder::finish).
        camera_->setOnError([](const Error& error) {
            log::warning("recording: " + error.message + " The recording goes on without it.");
        });
        camera_->record(folder_ / "camera.mov");
        cameraArmed_ = true;
    }
    return {};
}

std::optional<double> RecordingSession::latestScreenFrameTime() {
    return recorder_ ? recorder_->latestFrameTime() : std::nullopt;
}

void RecordingSession::begin() {
    if (began_) return;
    began_ = true;
    double start = recorder_->begin();
    beganAt_ = dateNow();
    if (camera_ && cameraArmed_) camera_->begin(start, recorder_->clock());
    std::optional<uint32_t> windowID;
    if (auto g = recorder_->geometry(); g && g->kind == CaptureKind::window) windowID = g->windowID;
    input_->followClock(recorder_->clock());
    startJournal();
    input_->start(recorder_->startTime().value_or(0), windowID);
}

// What is known at time 0 goes to the folder at once, and every logged event follows as it
// happens, so that a run whose process dies can be rebuilt (Recovery). Failing here costs only
// that, never the recording.
void RecordingSession::startJournal() {
    auto geometry = recorder_->geometry();
    if (!geometry) return;
    RecordingMeta meta = metaKnownAtBegin(*geometry);
    if (camera_ && cameraArmed_) meta.cameraCorner = cameraCorner.value_or(CameraStyle::Corner::bottomLeft);
    if (Status st = Recovery::writeProvisionalMeta(folder_, meta); !st) {
        log::warning("recording: " + st.error().message);
        return;
    }
    auto journal = EventJournal::create(folder_ / EventJournal::kFileName);
    if (!journal) {
        log::warning("recording: " + journal.error().message);
        return;
    }
    journal_ = std::move(*journal);
    input_->journalTo(journal_);
    writeEventsNote(input_->notesAtStart());
}

// Why the events lack something, for the check; losing this note loses no recording.
void RecordingSession::writeEventsNote(const std::vector<std::string>& notes) {
    std::error_code ec;
    if (notes.empty()) {
        fs::remove(folder_ / kEventsNoteFile, ec);
        return;
    }
    std::string text;
    for (const auto& line : notes) text += line + "\n";
    if (Status st = writeFileAtomically(folder_ / kEventsNoteFile, text); !st)
        log::warning("session: " + st.error().message);
}

// The fields of meta.json that hold from time 0: what the provisional meta carries, and what
// finish() completes.
RecordingMeta RecordingSession::metaKnownAtBegin(const CaptureGeometry& geometry) const {
    const bool isWindow = geometry.kind == CaptureKind::window;
    return RecordingMeta{
        .version = 1,
        .created = dateNow(),
        .started = beganAt_,
        .kind = geometry.kind,
        .appName = isWindow ? geometry.appName : std::nullopt,
        .windowTitle = isWindow ? geometry.windowTitle : std::nullopt,
        .captureRect = geometry.captureRect,
        .scale = geometry.scale,
        .videoSize = geometry.videoSize,
        .systemAudioOn = options_.systemAudio,
        .microphoneOn = options_.microphone,
        .hostStart = recorder_->startTime().value_or(0),
    };
}

double RecordingSession::elapsed() const {
    auto clock = recorder_->clock();
    return clock->startTime() ? clock->recordingTime(hostNow()) : 0;
}

std::optional<double> RecordingSession::pause() {
    if (!began_) return std::nullopt;
    auto at = recorder_->pause(hostNow());
    if (at && journal_) journal_->appendPause(*at);
    return at;
}

std::optional<double> RecordingSession::resume() {
    if (!began_) return std::nullopt;
    const double now = hostNow();
    auto at = recorder_->resume(now);
    if (!at) return std::nullopt;
    if (camera_ && cameraArmed_) camera_->resumed(now);
    if (journal_) journal_->appendResume(*at);
    return at;
}

bool RecordingSession::paused() const { return recorder_->clock()->paused(); }

Result<RecordingSession::Finished> RecordingSession::finish() {
    // The recording ends when it is asked to, not once the input logger has wound down (which
    // joins its threads and may take a while on a busy machine).
    const double end = hostNow();
    EventLog events = input_->stop();
    if (journal_) journal_->close();
    // The screen recorder takes a moment to finish; camera frames captured meanwhile lie past
    // the end and stay out of camera.mov.
    if (camera_ && cameraArmed_) camera_->endAt(end);
    // Nothing but the writers' endings and the bundle's files are written from here on: the room
    // held back is theirs.
    releaseSpace();
    auto capture = recorder_->finish(end);
    if (!capture) {
        // Nothing is saved, but the camera stops writing into the folder: it keeps running for
        // the bubble, and its movie is completed beside what the screen recorder left.
        disarmCamera(CameraMovie::complete, end);
        return capture.error();
    }
    const bool diskFilled = capture->stoppedBy && isOutOfSpace(*capture->stoppedBy);
    // On a full disk the camera's movie would take the room meta.json and events.json need: it
    // is given up (and its space with it).
    const bool hasCamera = diskFilled ? disarmCamera(CameraMovie::abandon) : disarmCamera(CameraMovie::complete, end);
    // What the screen video lost to the full disk, the events lose too.
    if (diskFilled) events = Recovery::eventsUntil(std::move(events), capture->durationSeconds);
    auto geometry = recorder_->geometry();
    if (!geometry) return Error(ErrorKind::noFrames);

    RecordingMeta meta = metaKnownAtBegin(*geometry);
    if (geometry->kind == CaptureKind::window) meta.cornerRadius = recorder_->cornerRadius();
    meta.duration = capture->durationSeconds;
    meta.hasSystemAudio = recorder_->hasSystemAudio();
    meta.hasMicrophone = recorder_->hasMicrophone();
    meta.tracksKeys = input_->tracksKeys();
    meta.pauses = Recovery::seamsWithin(recorder_->clock()->seams(), meta.duration);
    if (hasCamera) {
        meta.hasCamera = true;
        meta.cameraCorner = cameraCorner.value_or(CameraStyle::Corner::bottomLeft);
    }
    Recording recording(folder_, meta, std::move(events));
    if (Status st = recording.save(); !st) return st.error();
    writeEventsNote(input_->notes());
    Recovery::removeJournal(folder_);
    return Finished{std::move(recording), *capture};
}

void RecordingSession::cancel() {
    (void)input_->stop();
    disarmCamera(CameraMovie::abandon);
    if (journal_) journal_->close();
    recorder_->cancel();
    spaceReserved_ = false;
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

}  // namespace travo
