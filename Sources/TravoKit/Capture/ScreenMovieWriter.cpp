// SPDX-License-Identifier: GPL-3.0-or-later
// screen.mov through the engine's MovieWriter: QuickTime in 2-second fragments, BT.709, no frame
// reordering, a key frame at least every 2 s, real-time encoding.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "Capture/ScreenRecorder.h"
#include "Media/MovieWriter.h"

namespace travo {

namespace {

class FFmpegScreenMovieWriter final : public ScreenMovieWriter {
public:
    explicit FFmpegScreenMovieWriter(std::unique_ptr<MovieWriter> writer) : writer_(std::move(writer)) {}

    Status startTimeline(double hostTime) override { return writer_->start(hostTime); }
    bool readyForMoreData() const override { return writer_->readyFor(MovieWriter::Track::video); }
    double keyFrameDue() const override { return writer_->keyFrameDue(); }
    bool append(const SourceFrame& frame, double hostTime) override {
        SourceFrame f = frame;
        f.time = hostTime;
        return bool(writer_->appendVideo(f));
    }
    Status finish(double endHostTime) override {
        writer_->markFinished(MovieWriter::Track::video);
        return writer_->finish(endHostTime);
    }
    void cancel() override { writer_->cancel(); }
    void abandon() override { writer_->abandon(); }
    std::optional<Error> failure() const override { return writer_->failure(); }

private:
    std::unique_ptr<MovieWriter> writer_;
};

}  // namespace

Result<std::unique_ptr<ScreenMovieWriter>> makeScreenMovieWriter(const ScreenMovieWriter::Settings& s) {
    MovieWriter::Settings settings;
    settings.container = MovieWriter::Container::quickTime;
    settings.fragmentSeconds = s.fragmentSeconds;
    // HEVC would need a working VA-API encoder; software HEVC cannot keep 60 fps on a CPU, so
    // screen.mov is H.264 tuned for real time (readers take either codec).
    settings.video.codec = MovieWriter::Codec::h264;
    settings.video.width = s.width;
    settings.video.height = s.height;
    settings.video.expectedFrameRate = s.fps;
    // The recorder keeps the first frame grabbed once a key frame is due; with the due time a
    // frame and a half before the interval ends, that frame lands within it despite the grab
    // clock's phase and jitter.
    settings.video.maxKeyFrameIntervalSeconds = s.keyFrameIntervalSeconds - 1.0 / std::max(1, s.fps);
    settings.video.preset = "ultrafast";
    settings.video.tune = "zerolatency";
    settings.video.maxBFrames = 0;
    // Quality 0.82 of 1: a constant-quality factor a little better than x264's default (23).
    settings.video.crf = 21;
    // A few frames of slack absorb the moments the encoder is not scheduled on a busy machine;
    // the screen stream keeps enough buffers for them (StreamConfiguration::queueDepth).
    settings.queueFrames = 4;
    auto writer = MovieWriter::create(s.path, settings);
    if (!writer) return Error(ErrorKind::writerFailed, writer.error().message);
    return std::unique_ptr<ScreenMovieWriter>(new FFmpegScreenMovieWriter(std::move(*writer)));
}

}  // namespace travo
