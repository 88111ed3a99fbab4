// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The movie writer: one video track (H.264 through libx264, HEVC through libx265 or VP9 through
// libvpx) and an optional AAC or Opus sound track, into a QuickTime .mov (optionally fragmented,
// so that a crash leaves a playable file), an MPEG-4 file (optionally with the movie header in
// front) or a WebM file (VP9 and Opus).
//
// Video frames are travo::SourceFrame (8-bit 4:2:0 planar or NV12, or BGRA) with their own
// presentation times in seconds; times may be irregular (variable frame rate) but must increase.
// 4:2:0 planar video-range frames of the output size go to the encoder without a copy; other
// frames are converted (BT.709 matrix, video range). Frames wait in a short queue for the
// encoding thread; readyFor(Track::video) says whether one more frame can be taken without
// blocking, so a real-time source can drop frames instead of queueing them without bound.
//
// Sound is 32-bit float planar at the configured rate and channel count, contiguous from the
// start of the timeline. The sound track is only "ready" while it is no more than a second ahead
// of the video, so two independent pumps interleave without buffering a whole track.
//
// Lifecycle: create (opens the encoders and the file) -> start(sourceTime) (writes the header;
// every time is measured from sourceTime) -> append... -> finish() or cancel() (cancel removes the
// file). Errors carry FFmpeg's text and are sticky: after a failure every call returns it.
//
// Thread-safety: appendVideo and appendAudio may be called from two different threads at once
// (one thread per track); readyFor and waitUntilReady from any thread; create, start, finish and
// cancel from one controlling thread while no append is running.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Image/SourceFrame.h"

namespace travo {

class MovieWriter {
public:
    enum class Codec { h264, hevc, vp9 };
    enum class AudioCodec { aac, opus };
    enum class Container { quickTime, mpeg4, webm };
    enum class Track { video, audio };
    enum class State { created, writing, completed, failed, cancelled };

    struct VideoSettings {
        Codec codec = Codec::h264;
        int width = 0;        // pixels
        int height = 0;       // pixels
        int64_t bitRate = 0;  // average bits per second; 0: constant quality (`crf`)
        int crf = 23;
        double expectedFrameRate = 60;  // frames per second the encoder plans for
        double maxKeyFrameIntervalSeconds = 2;
        std::string preset = "veryfast";  // x264/x265 preset; libvpx: "realtime" or "good"
        std::string tune;                 // e.g. "zerolatency"; empty for none
        std::string profile;              // e.g. "high"; empty for the encoder's default
        int maxBFrames = -1;              // -1: the preset's choice; 0: none
        int timeScale = 90000;            // ticks per second of the video timestamps
        int threads = 0;                  // encoder threads; 0: automatic
    };
    struct AudioSettings {
        AudioCodec codec = AudioCodec::aac;
        int sampleRate = 48000;
        int channels = 2;
        int64_t bitRate = 192000;
    };
    struct Settings {
        Container container = Container::mpeg4;
        VideoSettings video;
        std::optional<AudioSettings> audio;
        double fragmentSeconds = 0;  // QuickTime only: a self-contained fragment every N seconds
        bool fastStart = false;      // MPEG-4 only: the movie header placed before the media
        int queueFrames = 2;         // video frames that may wait for the encoder
    };

    // Opens the encoders and creates the file. Fails with the encoder's or the file system's
    // message (e.g. "can't create /x/y.mp4: Permission denied").
    static Result<std::unique_ptr<MovieWriter>> create(const std::filesystem::path& path, const Settings& settings);
    ~MovieWriter();  // cancels when neither finished nor cancelled
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Writes the header. Presentation times are measured from `sourceTime` seconds.
    Status start(double sourceTime = 0);

    bool readyFor(Track track) const;
    // Blocks until readyFor(track) or the writer has failed or stopped.
    void waitUntilReady(Track track) const;

    // Queues one frame (blocking while the queue is full). Fails when the time does not increase
    // or lies before the start, or when encoding has failed.
    Status appendVideo(const SourceFrame& frame);
    // Appends `sampleCount` samples per channel; `planes` holds one pointer per channel.
    Status appendAudio(const float* const* planes, int sampleCount);
    // No more samples of that track will come (the other may continue).
    void markFinished(Track track);

    // Drains the encoders and completes the file. `endTime` (seconds on the source time line)
    // fixes the duration of the last video frame; without it the last frame lasts one nominal
    // frame.
    Status finish(std::optional<double> endTime = std::nullopt);
    // Stops writing and removes the file.
    void cancel();
    // Stops writing and leaves the file as far as it got, unfinished: a fragmented QuickTime file
    // is cut after its last complete fragment (cutToWholeFragments) and plays up to there (what a
    // full disk leaves).
    void abandon();

    // Cuts a fragmented QuickTime file whose writing stopped part-way (a full disk, a crash) after
    // its last complete fragment: a fragment whose media data is torn would stop every reader at
    // it with a decoding error. Returns whether anything was cut. Only a regular file is touched.
    static Result<bool> cutToWholeFragments(const std::filesystem::path& path);

    // The source time at or after which the next video frame will be made a key frame (the key
    // frame interval less half a frame after the last one). A real-time source keeps that frame
    // even when the encoder is busy, so that key frames stay within the interval when it drops.
    double keyFrameDue() const;

    State state() const;
    // The first failure (sticky), if any: an append or the encoding thread's write.
    std::optional<Error> failure() const;
    const std::filesystem::path& path() const;

private:
    struct Impl;
    explicit MovieWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace travo
