// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "Media/VideoDecoder.h"

namespace travo {

namespace fs = std::filesystem;

namespace {

// An audio buffer copied out of the source's callback so that it can cross to the capture queue.
struct OwnedAudioBuffer {
    AudioSampleBuffer buffer;
    std::vector<std::vector<uint8_t>> storage;

    explicit OwnedAudioBuffer(const AudioSampleBuffer& in) : buffer(in) {
        size_t perPlane = in.planes.empty() ? 0 : in.dataLength / in.planes.size();
        storage.reserve(in.planes.size());
        for (size_t i = 0; i < in.planes.size(); ++i) {
            if (!in.planes[i]) {
                storage.emplace_back();
                continue;
            }
            storage.emplace_back(in.planes[i], in.planes[i] + perPlane);
            buffer.planes[i] = storage.back().data();
        }
    }
};

const CapturableDisplay* displayContaining(const CapturableContent& content, const Rect& frame) {
    for (const auto& d : content.displays)
        if (d.frame.contains(frame.center())) return &d;
    return content.mainDisplay();
}

const CapturableDisplay* displayOverlappingMost(const CapturableContent& content, const Rect& area) {
    const CapturableDisplay* best = nullptr;
    double bestOverlap = 0;
    for (const auto& d : content.displays) {
        Rect i = area.intersection(d.frame);
        double overlap = i.isEmpty() ? 0 : i.width() * i.height();
        if (overlap > bestOverlap) best = &d, bestOverlap = overlap;
    }
    return best;
}

// One plane of a picture as compared for changes: `samplesPerRow` samples of `bytesPerSample`
// bytes on each of `rows` rows, each sample standing for `pixelsPerSample` pixels.
struct PlaneShape {
    int plane;
    int samplesPerRow;
    int rows;
    int bytesPerSample;
    int pixelsPerSample;
};

// The pixels between the first and the last changed sample of each row of one plane, added up;
// the count stops once it reaches `enough`.
int64_t changedPixels(const SourceFrame& a, const SourceFrame& b, const PlaneShape& p, int64_t enough) {
    const size_t rowBytes = size_t(p.samplesPerRow) * size_t(p.bytesPerSample);
    int64_t total = 0;
    for (int y = 0; y < p.rows && total < enough; ++y) {
        const uint8_t* ra = a.planes[p.plane] + size_t(y) * size_t(a.strides[p.plane]);
        const uint8_t* rb = b.planes[p.plane] + size_t(y) * size_t(b.strides[p.plane]);
        if (std::memcmp(ra, rb, rowBytes) == 0) continue;
        size_t first = 0, last = rowBytes - 1;
        while (ra[first] == rb[first]) ++first;
        while (ra[last] == rb[last]) --last;
        total += int64_t(last / size_t(p.bytesPerSample) - first / size_t(p.bytesPerSample) + 1) * p.pixelsPerSample;
    }
    return total;
}

std::string describe(const Rect& r) {
    std::ostringstream s;
    s << r.minX() << "," << r.minY() << "," << r.width() << "," << r.height();
    return s.str();
}

}  // namespace

ScreenRecorder::ScreenRecorder(fs::path folder, std::shared_ptr<ScreenSource> screen,
                               std::shared_ptr<AudioSource> audio, WriterFactory writerFactory)
    : folder_(std::move(folder)),
      screen_(std::move(screen)),
      audio_(std::move(audio)),
      writerFactory_(writerFactory ? std::move(writerFactory) : WriterFactory(makeScreenMovieWriter)) {}

ScreenRecorder::~ScreenRecorder() {
    stopStreams();
    queue_.sync([this] {
        stopping_ = true;
        if (writer_) writer_->cancel();
        writer_.reset();
        closeTracks();
        lastFrame_.reset();
    });
}

Result<ResolvedTarget> ScreenRecorder::resolve(const CaptureTarget& target, const CapturableContent& content) {
    ResolvedTarget r;
    r.target = target;
    std::vector<uint32_t> ours;
    for (const auto& w : content.windows)
        if (w.ownedByUs) ours.push_back(w.id);

    switch (target.kind) {
    case CaptureTarget::Kind::display:
    case CaptureTarget::Kind::area: {
        const CapturableDisplay* display = nullptr;
        if (target.displayID != CaptureTarget::kAnyDisplay) {
            display = content.display(target.displayID);
        } else if (target.kind == CaptureTarget::Kind::display) {
            display = content.mainDisplay();
        } else {
            display = displayOverlappingMost(content, target.area);
            if (!display && !content.displays.empty())
                return Error("The area " + describe(target.area) + " lies outside every display.", "Capture");
        }
        if (!display) return Error(ErrorKind::targetGone);
        r.target.displayID = display->id;
        r.filter.kind = CaptureFilter::Kind::display;
        r.filter.display = *display;
        r.filter.excludedWindows = ours;
        r.filter.pointPixelScale = display->scale;
        r.geometry.scale = display->scale;
        if (target.kind == CaptureTarget::Kind::display) {
            r.geometry.kind = display->isWindow ? CaptureKind::window : CaptureKind::display;
            r.geometry.captureRect = display->frame;
        } else {
            Rect clipped = target.area.intersection(display->frame);
            if (clipped.isEmpty()) return Error("The area to record lies outside the display.", "Capture");
            r.geometry.kind = CaptureKind::area;
            r.geometry.captureRect = integralRect(clipped);
            const Rect& c = r.geometry.captureRect;
            r.sourceRect = Rect(c.minX() - display->frame.minX(), c.minY() - display->frame.minY(), c.width(), c.height());
        }
        break;
    }
    case CaptureTarget::Kind::window: {
        const CapturableWindow* window = content.window(target.windowID);
        if (!window) return Error(ErrorKind::targetGone);
        const CapturableDisplay* display = displayContaining(content, window->frame);
        double scale = display ? display->scale : 1;
        r.filter.kind = CaptureFilter::Kind::window;
        r.filter.window = *window;
        r.filter.pointPixelScale = scale;
        r.geometry.kind = CaptureKind::window;
        r.geometry.scale = scale;
        r.geometry.captureRect = window->frame;
        r.geometry.appName = window->appName;
        r.geometry.windowTitle = window->title;
        r.geometry.windowID = window->id;
        break;
    }
    }
    r.geometry.videoSize = even(r.geometry.captureRect.size, r.geometry.scale);
    if (r.geometry.videoSize.width < 2 || r.geometry.videoSize.height < 2)
        return Error("The area to record is too small.", "Capture");
    return r;
}

Status ScreenRecorder::prepare(const CapturableContent& content, const CaptureOptions& options) {
    auto resolved = resolve(options.target, content);
    if (!resolved) return resolved.error();
    return prepare(*resolved, options);
}

Status ScreenRecorder::prepare(const ResolvedTarget& resolved, const CaptureOptions& options) {
    geometry_ = resolved.geometry;
    const bool isWindow = geometry_->kind == CaptureKind::window;

    StreamConfiguration config;
    config.width = int(geometry_->videoSize.width);
    config.height = int(geometry_->videoSize.height);
    config.fps = options.fps > 0 ? options.fps : 60;
    config.queueDepth = 8;
    config.showsCursor = false;
    config.pixelFormat = isWindow ? StreamPixelFormat::bgra : StreamPixelFormat::yuv420VideoRange;
    config.scalesToFit = isWindow;
    config.sourceRect = resolved.sourceRect;

    ScreenMovieWriter::Settings settings;
    settings.path = folder_ / "screen.mov";
    settings.width = config.width;
    settings.height = config.height;
    settings.fps = config.fps;
    settings.sourceHasAlpha = isWindow;
    fragmentSeconds_ = settings.fragmentSeconds;
    auto writer = writerFactory_(settings);
    if (!writer) return writer.error();

    queue_.sync([&] {
        options_ = options;
        writer_ = std::move(*writer);
        if (options.systemAudio) system_ = std::make_unique<AudioFileTrack>(folder_ / "system.caf");
        if (options.microphone) mic_ = std::make_unique<AudioFileTrack>(folder_ / "mic.caf");
    });

    auto reportStop = [this](const Error& error) { stopWith(error); };
    ScreenStreamCallbacks callbacks;
    callbacks.onFrame = [this](ScreenFrame&& frame) {
        // Nothing changed: counted here, without a trip to the capture queue (the frame would be
        // dropped there).
        // Before time 0 it still goes there: it says the kept frame is current (latestFrameTime).
        if (writingStopped_.load()) return;
        if (frame.status == FrameStatus::idle && begun_.load()) {
            ++unchanged_;
            return;
        }
        ++inFlight_;
        queue_.async([this, f = std::move(frame)]() mutable {
            --inFlight_;
            handleFrame(std::move(f));
        });
    };
    // Once writing, a grab is only worth making (and converting) when the encoder can take it:
    // otherwise it is counted as dropped without being made. The writer is set above and stays
    // until the stream has stopped.
    callbacks.wantsFrame = [this, writer = writer_.get()] {
        if (writingStopped_.load()) return false;
        if (!begun_.load()) return true;
        // While paused, a grab only replaces the picture kept for the resume; none waits in line.
        if (paused_.load()) return inFlight_.load() == 0;
        // The frame that is due to become a key frame is made even when it will have to wait.
        if (inFlight_.load() == 0 &&
            (writer->readyForMoreData() || hostNow() - pausedSeconds_.load() >= writer->keyFrameDue()))
            return true;
        ++skipped_;
        return false;
    };
    // A still screen is written again a fragment after its last frame and whenever the next key
    // frame is due, so that the fragments and the key frames stay within their intervals.
    callbacks.frameDue = [this, writer = writer_.get()] {
        if (!begun_.load() || paused_.load() || writingStopped_.load()) return std::numeric_limits<double>::infinity();
        const double fragmentDue = fragmentSeconds_ > 0 ? lastWritten_.load() + fragmentSeconds_
                                                        : std::numeric_limits<double>::infinity();
        return std::min(writer->keyFrameDue() + pausedSeconds_.load(), fragmentDue);
    };
    callbacks.onStop = reportStop;
    auto stream = screen_->openStream(resolved.filter, config, std::move(callbacks));
    if (!stream) return stream.error();

    auto audioCallbacks = [this](bool system) {
        AudioStreamCallbacks cb;
        cb.onBuffer = [this, system](const AudioSampleBuffer& buffer) {
            (system ? systemFlowing_ : micFlowing_) = true;
            auto owned = std::make_shared<OwnedAudioBuffer>(buffer);
            queue_.async([this, system, owned] {
                if (stopping_ || !started_) return;
                AudioFileTrack* track = system ? system_.get() : mic_.get();
                if (!track) return;
                track->append(owned->buffer);
                if (track->outOfSpace()) stopWriting(track->path().filename().string(), *track->outOfSpace());
            });
        };
        cb.onStop = [system](const Error& error) {
            log::warning(std::string(system ? "computer sound" : "microphone") + " stopped: " + error.message);
        };
        return cb;
    };
    std::unique_ptr<AudioStream> systemStream, micStream;
    if (options.systemAudio || options.microphone) {
        if (!audio_) return Error("No sound server is available.", "Capture");
        if (options.systemAudio) {
            auto s = audio_->openSystemSound(audioCallbacks(true));
            if (!s) return s.error();
            systemStream = std::move(*s);
        }
        if (options.microphone) {
            auto s = audio_->openMicrophone(options.microphoneID, audioCallbacks(false));
            if (!s) return s.error();
            micStream = std::move(*s);
        }
    }

    stream_ = std::move(*stream);
    awaitsSystem_ = bool(systemStream);
    awaitsMic_ = bool(micStream);
    systemStream_ = std::move(systemStream);
    micStream_ = std::move(micStream);
    if (Status st = stream_->start(); !st) return st;
    if (systemStream_)
        if (Status st = systemStream_->start(); !st) return st;
    if (micStream_)
        if (Status st = micStream_->start(); !st) return st;
    return {};
}

void ScreenRecorder::stopWith(const Error& error) {
    if (errorReported_.exchange(true)) return;
    {
        std::lock_guard<std::mutex> g(stoppedByLock_);
        stoppedBy_ = error;
    }
    if (onError) onError(error);
}

// A writer that failed writes nothing more: the recording ends here, by itself, rather than run on
// with frames and sound that go nowhere. A full disk keeps what reached it (finish()).
void ScreenRecorder::stopWriting(const std::string& file, const Error& failure) {
    if (writeFailure_) return;
    writeFailure_ = failure;
    stopping_ = true;
    writingStopped_ = true;
    log::debug(file + ": " + failure.message);
    if (isOutOfSpace(failure)) stopWith(diskFullError(file));
    else stopWith(Error(ErrorKind::writerFailed, failure.message));
}

Error ScreenRecorder::diskFullError(const std::string& file) const {
    return Error(ErrorKind::diskFull, "no room is left for " + file + " in " + folder_.string() + ".");
}

void ScreenRecorder::handleFrame(ScreenFrame&& frame) {
    if (stopping_) return;
    // Nothing changed since the last complete frame: it still shows the screen.
    if (frame.status == FrameStatus::idle && lastFrame_) lastFrameCurrentAt_ = frame.image.time;
    if (!frame.image.isValid()) return;
    if (frame.status != FrameStatus::complete) return;
    const double time = frame.image.time;
    // Grabbed during a pause: kept only as the picture the resume starts from.
    const bool inPause = started_ && time >= *started_ && clock_->skips(time);
    if (geometry_ && geometry_->kind == CaptureKind::window) {
        if (!measuredRadius_) measuredRadius_ = measureCornerRadius(frame.image, geometry_->scale);
        trackContent(frame, !inPause);
    }
    if (!inPause) noteScreenChange(frame);
    lastFrame_ = std::move(frame);
    lastFrameCurrentAt_ = time;
    if (!started_ || inPause) return;
    if (time < *started_) return;
    if (auto failure = writer_->failure()) return stopWriting("screen.mov", *failure);
    const double at = clock_->shifted(time);
    if (at <= lastAppended_) return;  // from before a pause, arriving after its resume
    if (!writer_->readyForMoreData() && at < writer_->keyFrameDue()) {
        ++framesDropped_;
        return;
    }
    // A frame due to become a key frame waits for room rather than be dropped: the wait is at
    // most the encoding of one queued frame.
    if (writer_->append(lastFrame_->image, at)) {
        ++framesWritten_;
        lastWritten_ = time;
        lastAppended_ = at;
        if (!pauseEdges_.empty()) {
            PauseEdges& edges = pauseEdges_.back();
            if (time < edges.pauseRequested) edges.lastKept = std::max(edges.lastKept.value_or(time), time);
            else if (edges.resumeRequested && !edges.firstNew) edges.firstNew = time;
        }
    } else if (auto failure = writer_->failure()) {
        stopWriting("screen.mov", *failure);
    }
}

// Compared with the picture before it, whether written or dropped for a busy encoder, so that no
// change falls between two frames. A change within the interval after the last report is held,
// and reported once the interval is over if nothing changes by then: the last change before the
// picture stands still keeps its own time (a still screen's picture comes again within half a
// second, which is when that happens).
void ScreenRecorder::noteScreenChange(const ScreenFrame& frame) {
    if (!started_ || !lastFrame_) return;
    if (frame.image.time < *started_) return;
    const double t = clock_->recordingTime(frame.image.time);
    const bool changed = !frame.repeated && changedVisibly(lastFrame_->image, frame.image);
    const bool due = !lastScreenChange_ || t >= *lastScreenChange_ + kScreenChangeIntervalSeconds;
    if (changed && !due) {
        heldScreenChange_ = t;
        return;
    }
    std::optional<double> report;
    if (changed) report = t;
    else if (due) report = heldScreenChange_;
    if (!report) return;
    lastScreenChange_ = *report;
    heldScreenChange_.reset();
    if (onScreenChange) onScreenChange(std::round(*report * 1e4) / 1e4);
}

void ScreenRecorder::trackContent(const ScreenFrame& frame, bool report) {
    if (!frame.contentRect) return;
    double contentScale = frame.contentScale.value_or(1);
    double factor = frame.scaleFactor.value_or(geometry_->scale);
    const Rect& r = *frame.contentRect;
    EventLog::Content c{0, Rect(r.minX() * factor, r.minY() * factor, r.width() * factor, r.height() * factor),
                        contentScale * factor};
    lastContent_ = c;
    if (!started_ || !report) return;
    c.t = clock_->recordingTime(frame.image.time);
    if (!sentContent_ || sentContent_->rect != c.rect || sentContent_->pointScale != c.pointScale) {
        sentContent_ = c;
        if (onContent) onContent(c);
    }
}

double ScreenRecorder::begin() {
    const double now = hostNow();
    const double start = queue_.sync([&]() -> double {
        if (started_) return *started_;
        if (!writer_) return now;
        if (Status st = writer_->startTimeline(now); !st) {
            // Nothing can be written: the recording fails now, with the writer's reason, rather
            // than run on and end as if the screen had sent nothing.
            startFailure_ = Error(ErrorKind::writerFailed,
                                  st.error().message.empty() ? "unknown error" : st.error().message);
            stopping_ = true;
            return now;
        }
        started_ = now;
        clock_->start(now);
        lastWritten_ = now;
        begun_ = true;
        if (system_) system_->setStart(now), system_->setClock(clock_);
        if (mic_) mic_->setStart(now), mic_->setClock(clock_);
        if (lastFrame_ && writer_->readyForMoreData()) {
            SourceFrame restamped = lastFrame_->image;
            restamped.time = now;
            if (writer_->append(restamped, now)) ++framesWritten_, lastAppended_ = now;
        }
        if (lastContent_ && (!sentContent_ || sentContent_->rect != lastContent_->rect ||
                             sentContent_->pointScale != lastContent_->pointScale)) {
            sentContent_ = lastContent_;
            sentContent_->t = 0;
            if (onContent) onContent(*sentContent_);
        }
        return now;
    });
    if (auto failure = queue_.sync([this] { return startFailure_; })) stopWith(*failure);
    return start;
}

std::optional<double> ScreenRecorder::pause(double hostTime) {
    return queue_.sync([&]() -> std::optional<double> {
        if (!started_ || stopping_) return std::nullopt;
        auto at = clock_->pause(hostTime);
        if (!at) return std::nullopt;
        paused_ = true;
        PauseEdges edges;
        edges.pauseRequested = hostTime;
        if (framesWritten_ > 0 && lastWritten_.load() < hostTime) edges.lastKept = lastWritten_.load();
        pauseEdges_.push_back(edges);
        return at;
    });
}

std::optional<double> ScreenRecorder::resume(double hostTime) {
    return queue_.sync([&]() -> std::optional<double> {
        if (stopping_) return std::nullopt;
        auto at = clock_->resume(hostTime);
        if (!at) return std::nullopt;
        pausedSeconds_ = clock_->pausedSeconds(hostTime);
        if (!pauseEdges_.empty()) pauseEdges_.back().resumeRequested = hostTime;
        // The screen as it is now (the newest grab, or an older one that idle frames said is
        // still current) is where the recording goes on.
        const double shifted = clock_->shifted(hostTime);
        if (lastFrame_ && !writingStopped_.load() && shifted > lastAppended_ &&
            writer_->append(lastFrame_->image, shifted)) {
            ++framesWritten_;
            lastAppended_ = shifted;
        }
        lastWritten_ = hostTime;
        if (lastContent_ && (!sentContent_ || sentContent_->rect != lastContent_->rect ||
                             sentContent_->pointScale != lastContent_->pointScale)) {
            sentContent_ = lastContent_;
            sentContent_->t = *at;
            if (onContent) onContent(*sentContent_);
        }
        paused_ = false;
        return at;
    });
}

bool ScreenRecorder::soundFlowing() const {
    return (!awaitsSystem_ || systemFlowing_.load()) && (!awaitsMic_ || micFlowing_.load());
}

std::optional<double> ScreenRecorder::startTime() {
    return queue_.sync([this] { return started_; });
}

std::optional<double> ScreenRecorder::latestFrameTime() {
    return queue_.sync([this] { return lastFrame_ ? lastFrameCurrentAt_ : std::nullopt; });
}

std::optional<double> ScreenRecorder::cornerRadius() {
    return queue_.sync([this] { return measuredRadius_; });
}

bool ScreenRecorder::hasSystemAudio() {
    return queue_.sync([this] { return system_ && system_->hasAudio(); });
}

bool ScreenRecorder::hasMicrophone() {
    return queue_.sync([this] { return mic_ && mic_->hasAudio(); });
}

int64_t ScreenRecorder::framesWritten() {
    return queue_.sync([this] { return framesWritten_; });
}

int64_t ScreenRecorder::framesDropped() {
    return queue_.sync([this] { return framesDropped_ + skipped_.load(); });
}

void ScreenRecorder::stopStreams() {
    // Streams are stopped off the capture queue: their threads may be waiting to post to it.
    if (stream_) stream_->stop();
    if (systemStream_) systemStream_->stop();
    if (micStream_) micStream_->stop();
    stream_.reset();
    systemStream_.reset();
    micStream_.reset();
}

void ScreenRecorder::closeTracks() {
    if (system_) system_->close();
    if (mic_) mic_->close();
}

Result<CaptureSummary> ScreenRecorder::finish(std::optional<double> endHostTime) {
    const double end = endHostTime.value_or(hostNow());
    queue_.sync([this] { stopping_ = true; });
    stopStreams();
    struct Snapshot {
        ScreenMovieWriter* writer;
        std::optional<double> started;
        int64_t written;
        std::optional<Error> startFailure;
        std::optional<Error> writeFailure;
    };
    Snapshot snap = queue_.sync([this] {
        return Snapshot{writer_.get(), started_, framesWritten_, startFailure_, writeFailure_};
    });
    const bool diskFilled = snap.writeFailure && isOutOfSpace(*snap.writeFailure);
    if (!snap.writer || !snap.started || snap.written == 0) {
        queue_.sync([this] {
            if (writer_) writer_->cancel();
            writer_.reset();
            closeTracks();
        });
        if (snap.startFailure) return *snap.startFailure;
        if (diskFilled) return diskFullError("screen.mov");
        return Error(ErrorKind::noFrames);
    }
    // After a full disk the movie is not finished (its last fragment would need the room that
    // is not there): it keeps the fragments it wrote.
    Status written;
    if (diskFilled) {
        snap.writer->abandon();
        written = *snap.writeFailure;
    } else {
        written = snap.writer->finish(clock_->shifted(end));
    }
    // The writer goes here, whatever happened: a writer left for the destructor would be
    // cancelled, and cancelling removes its file.
    queue_.sync([this] {
        closeTracks();
        lastFrame_.reset();
        writer_.reset();
    });
    std::optional<Error> stoppedBy;
    {
        std::lock_guard<std::mutex> g(stoppedByLock_);
        stoppedBy = stoppedBy_;
    }
    double duration = clock_->recordingTime(end);
    if (!written) {
        if (!isOutOfSpace(written.error()))
            return Error(ErrorKind::writerFailed,
                         written.error().message.empty() ? "unknown error" : written.error().message);
        // The disk filled: the recording is what screen.mov holds, up to its last whole fragment.
        auto kept = VideoDecoder::open(folder_ / "screen.mov");
        const double keptSeconds = kept ? (*kept)->info().durationSeconds : 0;
        if (!(keptSeconds > 0)) return diskFullError("screen.mov");
        duration = std::min(duration, keptSeconds);
        if (!stoppedBy || !isOutOfSpace(*stoppedBy)) stoppedBy = diskFullError("screen.mov");
    }
    CaptureSummary summary;
    summary.durationSeconds = duration;
    summary.framesWritten = framesWritten();
    summary.framesDropped = framesDropped();
    summary.framesUnchanged = framesUnchanged();
    summary.stoppedBy = stoppedBy;
    summary.pauses = queue_.sync([this] { return pauseEdges_; });
    return summary;
}

void ScreenRecorder::cancel() {
    queue_.sync([this] { stopping_ = true; });
    stopStreams();
    queue_.sync([this] {
        if (writer_) writer_->cancel();
        writer_.reset();
        closeTracks();
        lastFrame_.reset();
    });
}

std::optional<double> ScreenRecorder::measureCornerRadius(const SourceFrame& frame, double scale) {
    if (frame.format != PixelFormat::bgra || !frame.isValid() || scale <= 0) return std::nullopt;
    const int n = std::min({frame.width, frame.height, 400});
    for (int i = 0; i < n; ++i) {
        uint8_t alpha = frame.planes[0][size_t(i) * size_t(frame.strides[0]) + size_t(i) * 4 + 3];
        if (alpha >= 128) return double(i) / 0.29289321881345254 / scale;
    }
    return std::nullopt;
}

bool ScreenRecorder::changedVisibly(const SourceFrame& before, const SourceFrame& after) {
    if (before.format != after.format || before.nv12 != after.nv12 || before.width != after.width ||
        before.height != after.height || !before.isValid() || !after.isValid())
        return true;
    if (before.planes == after.planes && before.strides == after.strides) return false;  // one picture
    const int w = after.width, h = after.height;
    const int64_t enough = std::max<int64_t>(1, std::llround(kVisibleChangeShare * double(w) * double(h)));
    if (after.format == PixelFormat::bgra) return changedPixels(before, after, {0, w, h, 4, 1}, enough) >= enough;
    // Luma first: nearly every change shows there. A change of colour alone shows in the chroma
    // planes, each sample of which covers 2 x 2 pixels.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (changedPixels(before, after, {0, w, h, 1, 1}, enough) >= enough) return true;
    if (after.nv12) return changedPixels(before, after, {1, cw, ch, 2, 4}, enough) >= enough;
    return changedPixels(before, after, {1, cw, ch, 1, 4}, enough) >= enough ||
           changedPixels(before, after, {2, cw, ch, 1, 4}, enough) >= enough;
}

}  // namespace travo
