// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records one display, window or area into screen.mov and, when asked, the computer's sound and a
// microphone into system.caf and mic.caf (AudioFileTrack).
//
// Life: resolve() turns a target into what to capture against a CapturableContent snapshot;
// prepare() takes that, opens the movie writer and the audio tracks and starts the streams (frames
// flow and the latest is kept, nothing is written); begin() fixes time 0 (host clock) and writes
// the kept frame there; finish() ends the movie at a host time and returns a CaptureSummary;
// cancel() abandons it. A writer that fails mid-recording ends it (onError); when the disk is full
// (isOutOfSpace), finish() keeps what reached the disk: screen.mov up to its last complete
// fragment (the summary's duration), the sound files repaired up to their last whole packet, and
// the summary's stoppedBy says "The disk is full: ...".
// pause() and resume() take a stretch out of the recording (RecordingClock):
// while paused the stream stays open and only its newest picture is kept (one, in place of the
// one before), nothing is written, measured or reported, and the sound tracks skip it; resume()
// writes that picture at the pause's place, so the recording goes on with the screen as it is.
//
// Thread-safety: every piece of capture state lives on the capture queue ("com.quillfen.travo.capture");
// the public calls hop onto it synchronously where they read or change that state. prepare(),
// finish() and cancel() block (stream start and writer finish) and must not be called on that
// queue. onContent and onScreenChange run on the capture queue; onError on the thread of the
// stream that stopped, on the capture queue when a writer fails, or on the caller of begin() when
// the writer cannot start.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "Base/Error.h"
#include "Bundle/Recording.h"
#include "Capture/AudioFileTrack.h"
#include "Capture/AudioSource.h"
#include "Capture/CaptureTypes.h"
#include "Capture/RecordingClock.h"
#include "Capture/ScreenSource.h"
#include "Capture/SerialQueue.h"
#include "Image/SourceFrame.h"

namespace travo {

// The part of a movie writer the screen recorder uses: one real-time video input whose frames keep
// their capture times. ScreenRecorder makes the FFmpeg-backed one (makeScreenMovieWriter); tests
// may hand in their own through ScreenRecorder::WriterFactory.
class ScreenMovieWriter {
public:
    struct Settings {
        std::filesystem::path path;
        int width = 0, height = 0;
        int fps = 60;
        bool sourceHasAlpha = false;  // BGRA window frames
        double quality = 0.82;
        double keyFrameIntervalSeconds = 2;
        // What a crash can cost at most (and a still screen's frame interval while recording).
        double fragmentSeconds = 0.5;
    };
    virtual ~ScreenMovieWriter() = default;
    // Starts the time line: a frame stamped `hostTime` lands at movie time 0.
    virtual Status startTimeline(double hostTime) = 0;
    // False while the encoder is busy: the frame offered now would have to wait.
    virtual bool readyForMoreData() const = 0;
    // The host time at or after which the next frame becomes a key frame (infinity: none). The
    // recorder keeps that frame even while the encoder is busy, so that dropped frames never
    // stretch the interval between key frames (and fragments).
    virtual double keyFrameDue() const { return std::numeric_limits<double>::infinity(); }
    // Hands one frame stamped `hostTime` to the encoder; waits for room only when offered while
    // not ready (a key frame).
    virtual bool append(const SourceFrame& frame, double hostTime) = 0;
    // Ends the movie at `endHostTime` and waits until everything is on disk.
    virtual Status finish(double endHostTime) = 0;
    // Stops writing and removes the file.
    virtual void cancel() = 0;
    // Stops writing and leaves the file as far as it got: its complete fragments play.
    virtual void abandon() { cancel(); }
    // The write or encoding failure that stopped the writer, if one did (it writes nothing after).
    virtual std::optional<Error> failure() const { return std::nullopt; }
};

Result<std::unique_ptr<ScreenMovieWriter>> makeScreenMovieWriter(const ScreenMovieWriter::Settings& settings);

// A target resolved against the displays and windows there are: the filter for the stream and
// the geometry of the bundle.
struct ResolvedTarget {
    CaptureTarget target;
    CaptureFilter filter;
    CaptureGeometry geometry;
    std::optional<Rect> sourceRect;  // area: the display's own points
};

// How the screen followed one pause, host-clock seconds: the request, the newest frame written
// from before it, the resume request and the first frame grabbed after it that was written.
struct PauseEdges {
    double pauseRequested = 0;
    std::optional<double> lastKept;
    std::optional<double> resumeRequested;
    std::optional<double> firstNew;
};

// How a recording ended.
struct CaptureSummary {
    double durationSeconds = 0;
    int64_t framesWritten = 0;
    int64_t framesDropped = 0;       // the encoder was busy: the grab skipped or the frame let go
    int64_t framesUnchanged = 0;     // ticks the screen showed no change: nothing grabbed or written
    std::optional<Error> stoppedBy;  // capture stopped by itself (onError); none: the owner ended it
    std::vector<PauseEdges> pauses;
};

class ScreenRecorder {
public:
    using WriterFactory = std::function<Result<std::unique_ptr<ScreenMovieWriter>>(const ScreenMovieWriter::Settings&)>;

    // While the picture keeps changing, one moment is reported per this many seconds (a playing
    // video costs four numbers a second); the last change before the picture stands still is
    // reported too, so both ends of a changing stretch keep their times. Never more than two
    // reports fall within one interval.
    static constexpr double kScreenChangeIntervalSeconds = 0.25;
    // A picture has visibly changed when this share of its pixels differs from the one before
    // (counted on each row from its first changed pixel to its last): a blinking text caret, a
    // spinner or a clock in a panel stays below it, a line of new text or a scrolling log does not.
    static constexpr double kVisibleChangeShare = 0.001;

    ScreenRecorder(std::filesystem::path folder, std::shared_ptr<ScreenSource> screen,
                   std::shared_ptr<AudioSource> audio, WriterFactory writerFactory = {});
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Fails with targetGone when the display or window is not in `content`, or when the area
    // overlaps no display. A display target without an id is the main display; an area without
    // one belongs to the display it overlaps most.
    static Result<ResolvedTarget> resolve(const CaptureTarget& target, const CapturableContent& content);

    // Records `target` (resolved from options.target) with the rest of `options`.
    Status prepare(const ResolvedTarget& target, const CaptureOptions& options);
    // resolve(options.target, content), then prepare.
    Status prepare(const CapturableContent& content, const CaptureOptions& options);
    double begin();
    // Pauses at `hostTime` (after begin, while not paused); the recording time of the pause.
    std::optional<double> pause(double hostTime);
    // Resumes at `hostTime`; the recording time at which the recording goes on.
    std::optional<double> resume(double hostTime);
    // The recording's time line, shared with the other writers of the bundle.
    std::shared_ptr<RecordingClock> clock() const { return clock_; }
    std::optional<double> startTime();
    // Host-clock time up to which the newest complete frame is known to show the screen (its own
    // time, or a later idle frame's): begin() writes that frame as frame 0, so a caller that just
    // took its own windows off the screen waits until this passes that moment.
    std::optional<double> latestFrameTime();
    // Whether every sound stream prepare() opened has delivered its first buffer. A sound server
    // may take a second or two to send the first sound of a new stream (PulseAudio's monitor of
    // an output renders in blocks of up to 2 s until asked for less): a caller that begins before
    // has no sound from time 0 and, if killed early, none to keep.
    bool soundFlowing() const;
    std::optional<double> cornerRadius();
    std::optional<CaptureGeometry> geometry() const { return geometry_; }
    bool hasSystemAudio();
    bool hasMicrophone();
    // Fails with noFrames when no frame was written, writerFailed, or diskFull when the disk
    // filled before anything playable reached it.
    Result<CaptureSummary> finish(std::optional<double> endHostTime = std::nullopt);
    void cancel();

    // The counts so far (after begin), as finish() reports them.
    int64_t framesWritten();
    int64_t framesDropped();
    int64_t framesUnchanged() const { return unchanged_.load(); }

    std::function<void(const Error&)> onError;
    std::function<void(const EventLog::Content&)> onContent;
    // Seconds since time 0 (rounded to 0.1 ms) of a frame whose picture visibly changed from the
    // one before; a still screen's picture sent again is no change. Thinned as
    // kScreenChangeIntervalSeconds says, in increasing order.
    std::function<void(double t)> onScreenChange;

    // The radius in points of a window's rounded top-left corner, measured on at most 400
    // diagonal pixels of a BGRA frame; none when the frame is not BGRA or no pixel is opaque.
    static std::optional<double> measureCornerRadius(const SourceFrame& frame, double scale);
    // Whether `after` differs visibly from `before` (kVisibleChangeShare); a picture of another
    // size or pixel format always does.
    static bool changedVisibly(const SourceFrame& before, const SourceFrame& after);

private:
    void handleFrame(ScreenFrame&& frame);
    // Ends capture by itself: the first error is kept for finish() and goes to onError.
    void stopWith(const Error& error);
    // A writer failed (`file` names its file): nothing more is written, and capture ends.
    void stopWriting(const std::string& file, const Error& failure);
    Error diskFullError(const std::string& file) const;
    void trackContent(const ScreenFrame& frame, bool report);
    void noteScreenChange(const ScreenFrame& frame);
    void stopStreams();
    void closeTracks();

    std::filesystem::path folder_;
    std::shared_ptr<ScreenSource> screen_;
    std::shared_ptr<AudioSource> audio_;
    WriterFactory writerFactory_;
    std::optional<CaptureGeometry> geometry_;  // set by prepare, then read-only
    const std::shared_ptr<RecordingClock> clock_ = std::make_shared<RecordingClock>();

    SerialQueue queue_{"com.quillfen.travo.capture", "travo-capture"};
    // Owned by the capture queue:
    std::unique_ptr<ScreenStream> stream_;
    std::unique_ptr<AudioStream> systemStream_;
    std::unique_ptr<AudioStream> micStream_;
    std::unique_ptr<ScreenMovieWriter> writer_;
    std::unique_ptr<AudioFileTrack> system_;
    std::unique_ptr<AudioFileTrack> mic_;
    std::optional<CaptureOptions> options_;
    std::optional<double> started_;
    std::optional<ScreenFrame> lastFrame_;
    std::optional<double> lastFrameCurrentAt_;
    std::optional<EventLog::Content> lastContent_;
    std::optional<EventLog::Content> sentContent_;
    std::optional<double> lastScreenChange_;  // recording seconds of the last one reported
    std::optional<double> heldScreenChange_;  // the latest one since, too soon to report yet
    int64_t framesWritten_ = 0;
    int64_t framesDropped_ = 0;
    double lastAppended_ = -std::numeric_limits<double>::infinity();  // writer's time of the last frame
    std::vector<PauseEdges> pauseEdges_;
    std::optional<double> measuredRadius_;
    std::optional<Error> startFailure_;  // the writer could not start its time line at begin()
    std::optional<Error> writeFailure_;  // the first failed write of the movie or a sound file
    bool stopping_ = false;
    std::atomic<bool> errorReported_{false};
    std::mutex stoppedByLock_;
    std::optional<Error> stoppedBy_;  // guarded by stoppedByLock_; the stream's first error
    // Shared with the stream's thread:
    std::atomic<bool> begun_{false};  // begin() has fixed time 0
    std::atomic<bool> paused_{false};
    // Seconds of pause before now: the writer's clock runs that much behind the host clock.
    std::atomic<double> pausedSeconds_{0};
    std::atomic<bool> writingStopped_{false};  // a writer failed: no frame is worth grabbing
    // Set by prepare (the caller's thread), read by soundFlowing; the flags by the sound streams.
    bool awaitsSystem_ = false, awaitsMic_ = false;
    std::atomic<bool> systemFlowing_{false}, micFlowing_{false};
    std::atomic<int> inFlight_{0};       // frames posted to the capture queue, not yet handled
    std::atomic<int64_t> skipped_{0};    // grabs skipped because the encoder was busy
    std::atomic<int64_t> unchanged_{0};  // idle frames after begin: the screen did not change
    // Host time of the last frame handed to the writer (the capture queue writes it, the stream's
    // thread reads it), and the fragment length: a still screen's picture comes again a fragment
    // after it, so that a crash never costs more than that.
    std::atomic<double> lastWritten_{0};
    double fragmentSeconds_ = 0;
};

}  // namespace travo
