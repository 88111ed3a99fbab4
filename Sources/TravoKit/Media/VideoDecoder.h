// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes the first video track of a movie file (screen.mov, camera.mov, an export): H.264 or
// HEVC in QuickTime/MP4, constant or variable frame rate.
//
// Frames come out as travo::SourceFrame without a copy: the planes point into the decoder's
// AVFrame, which `keeper` holds alive. 8-bit 4:2:0 (planar or NV12) passes straight through;
// any other pixel format (10-bit, 4:4:4, ...) is converted to 8-bit planar 4:2:0 first.
// Frame times are presentation times in seconds on the file's own time line (the first frame
// of a recording sits at 0).
//
// Thread-safety: one decoder is used by one thread at a time. Frames handed out may be read on
// any thread and outlive the decoder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Image/SourceFrame.h"

namespace travo {

struct VideoInfo {
    double durationSeconds = 0;  // end of the last frame
    int width = 0;               // pixels
    int height = 0;              // pixels
    int64_t frameCount = 0;
    std::string codecName;  // "h264", "hevc", ...
    // The longest stretch without a new frame, in seconds: between two listed frames, before the
    // first or after the last up to durationSeconds; 0 when the file lists no frames.
    double longestFrameGapSeconds = 0;
};

class VideoDecoder {
public:
    struct Options {
        int threads = 0;  // decoder threads; 0 lets FFmpeg choose from the core count
        // How the threads share the work. `frames`: several frames at once, the most frames a
        // second when reading on in order (an export), at the cost of a few frames of delay and
        // more work per frame. `slices`: the slices of one frame at once (the recorder writes
        // several), no delay and no extra work, for a reader that jumps and then decodes the
        // chain from a key frame up to one frame (the player); a file of one slice decodes on
        // one thread.
        enum class Threading { frames, slices };
        Threading threading = Threading::frames;
    };

    // Fails when the file cannot be opened or read, has no video track, or its codec has no
    // decoder. A file without a video track fails with ErrorKind::noVideoTrack.
    static Result<std::unique_ptr<VideoDecoder>> open(const std::filesystem::path& path);
    static Result<std::unique_ptr<VideoDecoder>> open(const std::filesystem::path& path, Options options);

    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoInfo& info() const;

    // Opens the codec again with these options (the file and its frame list stay open; frames
    // handed out stay valid); the next frame read starts from a key frame again.
    Status reopen(Options options);

    // The next frame in presentation order; nothing at the end of the file.
    Result<std::optional<SourceFrame>> next();

    // The frame in effect at time t: the last frame whose presentation time is at or before t
    // (the first frame for t before it; the last frame for t past the end). Moving forward in
    // small steps decodes sequentially; going backwards or jumping past a key frame seeks to the
    // key frame before t (from the frame list read at open) and decodes from there up to the
    // frame itself.
    Result<SourceFrame> frameAt(double t);
    // The same, but gives up on the way once `stop` returns true (asked before each frame is
    // decoded, and only once a frame is in hand: after a seek, the key frame): returns the frame
    // reached, the one in effect at its own time, from which a later call goes on.
    Result<SourceFrame> frameAt(double t, const std::function<bool()>& stop);
    // The same, and `passed` is given each frame decoded on the way and left behind, in
    // presentation order (to keep the frames a seek decoded before its target).
    Result<SourceFrame> frameAt(double t, const std::function<bool()>& stop,
                                const std::function<void(const SourceFrame&)>& passed);

    // From the list of frames read when the file opens, without decoding: the presentation time
    // of the frame frameAt(t) returns, and of the key frame decoding it starts from after a seek
    // (frameAt of that time decodes at most one frame). Nothing when the file lists no frames.
    std::optional<double> frameTimeAt(double t) const;
    std::optional<double> keyFrameTimeAt(double t) const;

    // Frames the codec has handed back since the file was opened: the decoding work done.
    int64_t framesDecoded() const;

private:
    struct Impl;
    explicit VideoDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace travo
