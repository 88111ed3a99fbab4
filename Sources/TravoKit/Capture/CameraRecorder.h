// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One open camera: a running pipeline whose frames are shown live (the floating bubble, the home
// window's preview: any number of viewers on the one pipeline) and, during a recording, written
// to camera.mov on the screen's host-clock time line.
//
// Life: open() picks the device (the given id, else the default) and sets it up; start() and
// stop() run the pipeline. record(path) arms it for a bundle's movie (a writer is made with the next
// frame), begin(time) fixes time 0 and writes the latest frame there, finish(time) repeats the
// latest frame just before the end and completes the movie (true only for a complete movie),
// cancel() abandons it. A later record(path) arms it again for a new bundle.
//
// camera.mov is a QuickTime movie in 2-second fragments with the capture codec of screen.mov;
// frames keep their capture times, are written when the encoder can take them and dropped
// otherwise. Nothing written means no file.
//
// Thread-safety: all recording state lives on the camera queue ("com.quillfen.travo.camera");
// record, begin, finish, cancel, lastFrame and the viewer calls may be called from any thread and
// hop onto it synchronously (finish waits for the writer off the queue). start() and stop() run on
// the control queue ("com.quillfen.travo.camera.control") and return at once. Viewers and onError
// are called on the camera queue.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Capture/CameraSource.h"
#include "Capture/RecordingClock.h"
#include "Capture/ScreenRecorder.h"
#include "Capture/SerialQueue.h"
#include "Image/SourceFrame.h"

namespace travo {

class CameraRecorder {
public:
    using WriterFactory = ScreenRecorder::WriterFactory;

    // Opens the camera with `deviceID`, or the default one when the id is absent or names no
    // camera present. Fails when there is no camera, access is denied or the device can't be set
    // up.
    static Result<std::shared_ptr<CameraRecorder>> open(std::shared_ptr<CameraSource> source,
                                                        const std::optional<std::string>& deviceID,
                                                        WriterFactory writerFactory = {});
    ~CameraRecorder();  // stops the pipeline and abandons an unfinished movie
    CameraRecorder(const CameraRecorder&) = delete;
    CameraRecorder& operator=(const CameraRecorder&) = delete;

    const std::string& deviceName() const { return device_.name; }
    const std::string& deviceID() const { return device_.id; }

    // Starts or stops the pipeline on the control queue; `done` is told the result there.
    void start(std::function<void(const Status&)> done = {});
    void stop(std::function<void()> done = {});

    // Arms the recorder for the movie at `path`: no writer yet, no time 0, nothing written.
    void record(const std::filesystem::path& path);
    // Fixes time 0 at `hostTime` (the screen recorder's start time). With the recording's clock,
    // frames from inside its pauses are left out and later ones moved back by them.
    void begin(double hostTime, std::shared_ptr<const RecordingClock> clock = nullptr);
    // The recording goes on after a pause: the latest frame is written where it goes on.
    void resumed(double hostTime);
    // Frames captured after `endHostTime` are no longer written: the owner fixes the end of the
    // recording here before it finishes the other writers, then calls finish() with that time.
    void endAt(double endHostTime);
    // Ends the movie at `endHostTime`; true when a complete movie was written. Blocks until the
    // file is on disk.
    bool finish(double endHostTime);
    // Abandons the movie (its file is removed).
    void cancel();

    // The latest frame, stamped on the host clock.
    std::optional<SourceFrame> lastFrame();
    int64_t framesWritten();
    int64_t framesDropped();  // after time 0, while the encoder was busy

    // A live viewer gets every frame the pipeline delivers (on the camera queue; copy what you
    // keep beyond the call). After removeViewer returns, that viewer is not called again.
    int addViewer(std::function<void(const SourceFrame&)> viewer);
    void removeViewer(int id);
    // Told when the camera stops by itself (unplugged, driver failure), with a message naming it.
    void setOnError(std::function<void(const Error&)> onError);

private:
    CameraRecorder(std::shared_ptr<CameraSource> source, CameraDevice device, WriterFactory writerFactory);
    void handleFrame(SourceFrame&& frame);
    void makeWriter(const SourceFrame& frame);
    bool appendFrame(const SourceFrame& frame, double hostTime, bool wait);
    // Where a host time lands on the movie's time line (moved back by the pauses before it).
    double recorded(double hostTime) const { return clock_ ? clock_->shifted(hostTime) : hostTime; }

    std::shared_ptr<CameraSource> source_;
    CameraDevice device_;
    WriterFactory writerFactory_;

    SerialQueue queue_{"com.quillfen.travo.camera", "travo-camera"};
    SerialQueue control_{"com.quillfen.travo.camera.control", "travo-camera-ct"};
    // Owned by the control queue:
    std::unique_ptr<CameraStream> stream_;
    // Owned by the camera queue:
    std::optional<std::filesystem::path> path_;
    std::unique_ptr<ScreenMovieWriter> writer_;
    bool timelineStarted_ = false;
    std::optional<double> started_;
    std::optional<double> ended_;  // endAt(), on the movie's time line
    std::shared_ptr<const RecordingClock> clock_;
    std::optional<SourceFrame> lastFrame_;
    bool finished_ = false;
    int64_t written_ = 0;
    int64_t dropped_ = 0;
    double lastWritten_ = -1e300;  // host time of the last frame handed to the writer
    std::map<int, std::function<void(const SourceFrame&)>> viewers_;
    int nextViewer_ = 1;
    std::function<void(const Error&)> onError_;
    // Shared with the stream's thread:
    std::atomic<int> inFlight_{0};
};

}  // namespace travo
