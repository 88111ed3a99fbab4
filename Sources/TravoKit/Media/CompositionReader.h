// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a composition over a time range, pulled by its consumer: rendered video frames exactly
// 1/fps apart (range start + k/fps, for every k with that time inside the range), each the
// canvas size and drawn by the composition's frame renderer, and the mixed sound as 48 kHz
// stereo float.
//
// Times: the range asked for is in recording time; everything read comes on the video's time
// line of the composition's time map (the identity without edits). Frame k of a range
// [a, b) is at video time map.videoTime(a) + k/fps and shows the recording at
// map.recordingTime of that: the renderer draws that recording time, and the decoders go there
// (seeking past a cut instead of decoding it). The sound goes through MappedSound.
//
// Video frames are rendered ahead on the reader's compositor thread into a small pool of
// buffers; a frame's buffer returns to the pool when the last copy of its SourceFrame is gone,
// so a consumer that stops pulling stops the rendering and memory stays bounded. A frame that
// would show the same source frames in the same state as the one before it (the renderer's
// frameState, e.g. a still screen with a resting cursor) is not rendered again: it shares the
// previous frame's buffer, which is never written once handed out. One where only the cursor,
// the pill or part of the screen picture changed (the camera standing still) is the previous
// frame with only the rows they cover drawn again. Sound is decoded and mixed on the thread that
// asks for it.
//
// Thread-safety: nextVideoFrame and nextAudio may be called from two different threads at once;
// state, error and cancelReading from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Base/Error.h"
#include "Image/ImageRenderer.h"
#include "Image/SourceFrame.h"
#include "TravoComposition.h"

namespace travo {

class CompositionReader {
public:
    enum class State { created, reading, completed, failed, cancelled };

    struct Options {
        std::optional<TimeRange> timeRange;  // recording time; default: the whole recording
        bool readVideo = true;
        bool readAudio = true;                          // ignored when the time line has no sound
        BufferFormat videoFormat = BufferFormat::bgra;  // bgra, or yuv420 (BT.709, video range)
        int bufferedFrames = 4;                         // rendered frames alive at once, at most
    };

    struct AudioChunk {
        double time = 0;  // seconds of video time
        std::vector<float> left, right;
        int sampleCount() const { return int(left.size()); }
    };

    // Takes the files the composition opened (or opens them again when another reader took
    // them). Fails with the decoder's error.
    static Result<std::unique_ptr<CompositionReader>> create(const TravoComposition& composition, Options options);
    ~CompositionReader();  // cancels and waits for the compositor thread
    CompositionReader(const CompositionReader&) = delete;
    CompositionReader& operator=(const CompositionReader&) = delete;

    // The range read, on the video's time line.
    const TimeRange& timeRange() const;
    bool hasVideo() const;
    bool hasAudio() const;
    int64_t frameCount() const;  // video frames the range holds
    // Frames handed out so far that share the buffer of the frame before them.
    int64_t framesReused() const;
    // Frames made from the previous one by drawing again only the rows that changed.
    int64_t framesRedrawnInPart() const;
    // Screen frames decoded so far, the ones a seek went through included.
    int64_t screenFramesDecoded() const;

    Status startReading();
    // The next rendered frame (its `time` is video time), nothing after the last.
    // Blocks while the compositor catches up. Fails with the reading error.
    Result<std::optional<SourceFrame>> nextVideoFrame();
    // Up to `maxSamples` mixed samples, nothing after the end of the range.
    Result<std::optional<AudioChunk>> nextAudio(int maxSamples = 1024);

    State state() const;
    std::optional<Error> error() const;
    void cancelReading();

private:
    struct Impl;
    explicit CompositionReader(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace travo
