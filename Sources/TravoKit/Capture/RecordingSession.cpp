#include "RecordingSession.h"

#include <system_error>

#include "Base/HostClock.h"

namespace travo {

namespace fs = std::filesystem;

std::shared_ptr<RecordingSession> RecordingSession::make(fs::path folder, CaptureOptions options, Services services) {
    return std::shared_ptr<RecordingSession>(new RecordingSession(std::move(folder), std::move(options), std::move(services)));
}

RecordingSession::RecordingSession(fs::path folder, CaptureOptions options, Services services)
    : folder_(std::move(folder)), options_(std::move(options)), mainExecutor_(std::move(services.mainExecutor)) {
    recorder_ = std::make_unique<ScreenRecorder>(folder_, std::move(services.screen), std::move(services.audio));
    fs::path cursors = folder_ / "cursors";
    input_ = services.inputLogger ? services.inputLogger(cursors) : nullptr;
    if (!input_) input_ = std::make_unique<PassiveInputLogger>();
}

RecordingSession::~RecordingSession() {
    // The recorder's callbacks refer to the input logger: stop capture before either goes.
    recorder_.reset();
}

Status RecordingSession::prepare(const ShareableContent& content) {
    auto resolved = ScreenRecorder::resolve(options_.target, content);
    if (!resolved) return resolved.error();
    return prepare(*resolved);
}

Status RecordingSession::prepare(const ResolvedTarget& target) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return Error("Couldn't create the recording folder " + folder_.string() + ": " + ec.message(), "Capture");

    InputLogger* input = input_.get();
    recorder_->onContent = [input](const EventLog::Content& c) { input->record(c); };
    std::weak_ptr<RecordingSession> weak = weak_from_this();
    MainExecutor executor = mainExecutor_;
    recorder_->onError = [weak, executor](const Error& error) {
        auto deliver = [weak, error] {
            auto self = weak.lock();
            if (self && self->onFailure) self->onFailure(error);
        };
        if (executor) executor(deliver);
        else deliver();
    };
    return recorder_->prepare(target, options_);
}

void RecordingSession::begin() {
    if (began_) return;
    began_ = true;
    double start = recorder_->begin();
    (void)start;  // the camera starts here once there is one
    std::optional<uint32_t> windowID;
    if (auto g = recorder_->geometry(); g && g->kind == CaptureKind::window) windowID = g->windowID;
    input_->start(recorder_->startTime().value_or(0), windowID);
}

double RecordingSession::elapsed() const {
    auto start = recorder_->startTime();
    return start ? hostNow() - *start : 0;
}

Result<RecordingSession::Finished> RecordingSession::finish() {
    EventLog events = input_->stop();
    const double end = hostNow();
    auto capture = recorder_->finish(end);
    if (!capture) return capture.error();
    auto geometry = recorder_->geometry();
    if (!geometry) return Error(ErrorKind::noFrames);

    const bool isWindow = geometry->kind == CaptureKind::window;
    // No camera yet: hasCamera and cameraCorner stay absent.
    RecordingMeta meta{
        .version = 1,
        .created = dateNow(),
        .kind = geometry->kind,
        .appName = isWindow ? geometry->appName : std::nullopt,
        .windowTitle = isWindow ? geometry->windowTitle : std::nullopt,
        .captureRect = geometry->captureRect,
        .scale = geometry->scale,
        .videoSize = geometry->videoSize,
        .cornerRadius = isWindow ? recorder_->cornerRadius() : std::nullopt,
        .duration = capture->durationSeconds,
        .hasSystemAudio = recorder_->hasSystemAudio(),
        .hasMicrophone = recorder_->hasMicrophone(),
        .systemAudioOn = options_.systemAudio,
        .microphoneOn = options_.microphone,
        .tracksKeys = input_->tracksKeys(),
        .hostStart = recorder_->startTime().value_or(0),
    };
    Recording recording(folder_, meta, std::move(events));
    if (Status st = recording.save(); !st) return st.error();
    return Finished{std::move(recording), *capture};
}

void RecordingSession::cancel() {
    (void)input_->stop();
    recorder_->cancel();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

}  // namespace travo
