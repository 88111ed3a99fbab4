// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraRecorder.h"

#include <future>
#include <system_error>

#include "Base/Log.h"

namespace travo {

namespace fs = std::filesystem;

namespace {

// The last frame is repeated this long before the end, so the movie's picture lasts to the end.
constexpr double kEndFrameLead = 1.0 / 600;
// Only fills in the writer's fps setting; frames are stamped with their capture times, whatever
// rate the camera delivers.
constexpr int kExpectedFps = 30;

}  // namespace

// Picks the device, builds the recorder and opens its stream with callbacks that lead back into
// it. Frames flow only after start(), and any failure on the way returns an error without a
// recorder.
Result<std::shared_ptr<CameraRecorder>> CameraRecorder::open(std::shared_ptr<CameraSource> source,
                                                             const std::optional<std::string>& deviceID,
                                                             WriterFactory writerFactory) {
    if (!source) return Error("No camera is connected.", "Camera");
    if (!source->accessAllowed())
        return Error("Zentrope isn't allowed to use the camera. Add your user to the \"video\" group and log in again.",
                     "Camera");
    auto devices = source->cameras();
    if (!devices) return devices.error();
    if (devices->empty()) return Error("No camera is connected.", "Camera");
    // cameras() lists the default first, so the front entry is the fallback when no id is given or
    // the id matches nothing.
    CameraDevice chosen = devices->front();
    if (deviceID) {
        bool found = false;
        for (const auto& d : *devices)
            if (d.id == *deviceID) chosen = d, found = true;
        if (!found) log::info("camera \"" + *deviceID + "\" isn't connected; using \"" + chosen.name + "\"");
    }
    std::shared_ptr<CameraRecorder> recorder(new CameraRecorder(std::move(source), chosen, std::move(writerFactory)));
    // The callbacks hold a plain pointer. The recorder owns the stream they are given to, so a
    // shared_ptr in them could keep the recorder alive for ever; the destructor stops the stream
    // before the members go.
    CameraRecorder* self = recorder.get();
    CameraStreamCallbacks callbacks;
    // Late frames are not queued: while the camera queue still works on one, the next is dropped
    // before it is even decoded.
    callbacks.wantsFrame = [self] { return self->inFlight_.load() == 0; };
    callbacks.onFrame = [self](SourceFrame&& frame) {
        ++self->inFlight_;
        self->queue_.async([self, f = std::move(frame)]() mutable {
            // The count drops before the frame is handled, so it covers frames still waiting in
            // the queue: while one frame is being handled a second may wait, and a third is
            // refused until the second has its turn.
            --self->inFlight_;
            self->handleFrame(std::move(f));
        });
    };
    callbacks.onStop = [self](const Error& error) {
        Error e("The camera \"" + self->device_.name + "\" isn't available any more (" + error.message + ").", "Camera");
        // onError_ belongs to the camera queue, so the stream's thread posts the message there
        // instead of calling it directly.
        self->queue_.async([self, e] {
            if (self->onError_) self->onError_(e);
        });
    };
    auto stream = self->source_->openStream(chosen, std::move(callbacks));
    if (!stream) return stream.error();
    self->stream_ = std::move(*stream);
    return recorder;
}

// An empty factory falls back to makeScreenMovieWriter.
CameraRecorder::CameraRecorder(std::shared_ptr<CameraSource> source, CameraDevice device, WriterFactory writerFactory)
    : source_(std::move(source)),
      device_(std::move(device)),
      writerFactory_(writerFactory ? std::move(writerFactory) : WriterFactory(makeScreenMovieWriter)) {}

CameraRecorder::~CameraRecorder() {
    // The stream posts to the camera queue: stop it first, then let the queue settle.
    control_.sync([this] {
        if (stream_) stream_->stop();
        stream_.reset();
    });
    // Blocks posted earlier still use this object; waiting behind them here lets them run before
    // the members are destroyed.
    queue_.sync([this] {
        finished_ = true;
        if (writer_) writer_->cancel();
        writer_.reset();
        viewers_.clear();
        onError_ = nullptr;
    });
}

void CameraRecorder::start(std::function<void(const Status&)> done) {
    control_.async([this, done = std::move(done)] {
        Status st = stream_ ? stream_->start() : Status(Error("The camera is closed.", "Camera"));
        if (!st) log::warning("camera \"" + device_.name + "\": " + st.error().message);
        if (done) done(st);
    });
}

void CameraRecorder::stop(std::function<void()> done) {
    control_.async([this, done = std::move(done)] {
        if (stream_) stream_->stop();
        if (done) done();
    });
}

// Resets everything that belongs to one movie but keeps lastFrame_ and the viewers, so the live
// picture goes on and begin() can use a frame that arrived before this call.
void CameraRecorder::record(const fs::path& path) {
    queue_.sync([&] {
        if (writer_) writer_->cancel();
        writer_.reset();
        path_ = path;
        timelineStarted_ = false;
        started_.reset();
        ended_.reset();
        clock_.reset();
        finished_ = false;
        written_ = 0;
        dropped_ = 0;
        lastWritten_ = -1e300;
    });
}

// Runs on the camera queue with a writer present. `hostTime` is already on the movie's time line,
// with pauses taken out, as are lastWritten_ and ended_. `wait` skips the check for a busy
// encoder, for frames the movie needs.
bool CameraRecorder::appendFrame(const SourceFrame& frame, double hostTime, bool wait) {
    // Times must rise: a frame stamped at or before the last written one is left out.
    if (hostTime <= lastWritten_) return false;
    if (ended_ && hostTime > *ended_) return false;
    // A busy encoder costs the frame unless a key frame is due: with keyFrameDue() at 12.0, a
    // frame at 11.97 is dropped and counted, while one at 12.0 still goes to the writer.
    if (!wait && !writer_->readyForMoreData() && hostTime < writer_->keyFrameDue()) {
        ++dropped_;
        return false;
    }
    if (!writer_->append(frame, hostTime)) return false;
    lastWritten_ = hostTime;
    ++written_;
    return true;
}

// The frame sets the movie's size, so no writer can exist before the first one. If time 0 is
// already fixed the time line starts here, otherwise begin() starts it.
void CameraRecorder::makeWriter(const SourceFrame& frame) {
    if (!path_ || !frame.isValid()) return;
    std::error_code ec;
    fs::remove(*path_, ec);
    ScreenMovieWriter::Settings settings;
    settings.path = *path_;
    settings.width = frame.width;
    settings.height = frame.height;
    settings.fps = kExpectedFps;
    settings.sourceHasAlpha = false;
    settings.quality = 0.7;
    auto writer = writerFactory_(settings);
    if (!writer) {
        // Tried again with the next frame.
        log::debug("camera.mov: " + writer.error().message);
        return;
    }
    writer_ = std::move(*writer);
    if (started_) {
        if (Status st = writer_->startTimeline(*started_); !st) {
            log::debug("camera.mov: " + st.error().message);
            writer_->cancel();
            writer_.reset();
            return;
        }
        timelineStarted_ = true;
    }
}

void CameraRecorder::handleFrame(SourceFrame&& frame) {
    if (!frame.isValid()) return;
    // Kept even when the frame is not written, for instance during a pause: begin(), resumed() and
    // finish() repeat it.
    lastFrame_ = frame;
    for (auto& [id, viewer] : viewers_) viewer(frame);
    if (finished_) return;
    if (!writer_ && path_) {
        makeWriter(frame);
        // A first frame after time 0 is also written at time 0, so the movie starts there.
        if (writer_ && started_ && frame.time > *started_) appendFrame(frame, *started_, false);
    }
    // A first frame written at time 0 above is written again at its own time: with time 0 at 5.0
    // and the frame at 5.2, the movie gets it at both.
    if (started_ && writer_ && timelineStarted_ && frame.time >= *started_) {
        if (clock_ && clock_->skips(frame.time)) return;  // paused
        appendFrame(frame, recorded(frame.time), false);
    }
}

void CameraRecorder::begin(double hostTime, std::shared_ptr<const RecordingClock> clock) {
    queue_.sync([&] {
        // Time 0 is fixed once per movie; a second call does nothing until record() clears it.
        if (finished_ || started_) return;
        started_ = hostTime;
        clock_ = std::move(clock);
        if (!writer_) {
            // started_ is set by now, so makeWriter() also starts the time line. Without a frame
            // yet, handleFrame() makes the writer when one arrives.
            if (lastFrame_) makeWriter(*lastFrame_);
        } else if (!timelineStarted_) {
            if (Status st = writer_->startTimeline(hostTime); !st) {
                log::debug("camera.mov: " + st.error().message);
                writer_->cancel();
                writer_.reset();
            } else {
                timelineStarted_ = true;
            }
        }
        if (writer_ && timelineStarted_ && lastFrame_) appendFrame(*lastFrame_, hostTime, false);
    });
}

void CameraRecorder::resumed(double hostTime) {
    queue_.sync([&] {
        if (finished_ || !started_ || !writer_ || !timelineStarted_ || !lastFrame_) return;
        appendFrame(*lastFrame_, recorded(hostTime), true);
    });
}

void CameraRecorder::endAt(double endHostTime) {
    // Stored with the pauses taken out, because appendFrame() compares it with times shifted the
    // same way.
    queue_.sync([&] { ended_ = recorded(endHostTime); });
}

bool CameraRecorder::finish(double endHostTime) {
    ScreenMovieWriter* writer = queue_.sync([&]() -> ScreenMovieWriter* {
        finished_ = true;
        if (!writer_ || !timelineStarted_ || written_ == 0) return nullptr;
        // With the end at 10.0 this is about 9.9983: if the last written frame is at 9.97, the
        // latest picture is repeated there.
        const double last = recorded(endHostTime) - kEndFrameLead;
        // The latest picture lasts to the end (a frame that arrived past the end stands in for
        // the one before it).
        if (lastFrame_ && lastWritten_ < last) appendFrame(*lastFrame_, last, true);
        return writer_.get();
    });
    // Reached when nothing was written, and also on a second call after a finished movie, since
    // writer_ is then empty.
    if (!writer) {
        cancel();
        return false;
    }
    // The writer is left alone by the queue once finished_ is set; waiting for it happens here.
    Status st = writer->finish(queue_.sync([&] { return recorded(endHostTime); }));
    queue_.sync([this] { writer_.reset(); });
    if (!st) log::warning("camera.mov: " + st.error().message);
    return st.ok();
}

void CameraRecorder::cancel() {
    queue_.sync([this] {
        // path_ stays set, so this flag is what keeps the next frame from making a new writer;
        // record() clears it.
        finished_ = true;
        if (writer_) writer_->cancel();
        writer_.reset();
    });
}

std::optional<SourceFrame> CameraRecorder::lastFrame() {
    return queue_.sync([this] { return lastFrame_; });
}

int64_t CameraRecorder::framesWritten() {
    return queue_.sync([this] { return written_; });
}

int64_t CameraRecorder::framesDropped() {
    return queue_.sync([this] { return dropped_; });
}

int CameraRecorder::addViewer(std::function<void(const SourceFrame&)> viewer) {
    return queue_.sync([&] {
        // Ids count up and are not reused, so removing an old id twice can't take away a newer
        // viewer.
        int id = nextViewer_++;
        viewers_[id] = std::move(viewer);
        return id;
    });
}

void CameraRecorder::removeViewer(int id) {
    queue_.sync([&] { viewers_.erase(id); });
}

void CameraRecorder::setOnError(std::function<void(const Error&)> onError) {
    queue_.sync([&] { onError_ = std::move(onError); });
}

}  // namespace travo
