// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes an animated GIF (GIF89a, looping) from BGRA frames, in two passes over the same frames.
//
// Pass 1 (`addToPalette`) gathers the colours of every frame into one palette of 255 colours and
// a transparent entry (libavfilter's palettegen, counting in its "diff" mode only the pixels that
// changed from the frame before, so a long still stretch does not crowd out what moves). Pass 2
// (`append`) maps each frame onto that palette (paletteuse, Sierra-2-4A error diffusion, which
// leaves colours that are in the palette, flat UI, undithered; only the rectangle that changed is
// mapped again, so unchanged areas keep their exact indices). Then each frame is compared with the
// one before: a frame that shows nothing new only lengthens the previous frame's delay; otherwise
// only the bounding rectangle of the changed pixels is written, with the unchanged pixels inside
// it transparent (disposal "leave in place"), LZW-compressed by our own encoder.
//
// Delays are in hundredths of a second, taken from the frames' times so that rounding never
// accumulates: the file lasts exactly (to 1/100 s) from the start to `finish`'s end time.
//
// Pass 1 also keeps the frames, each as the rectangle that changed from the one before, as long as
// they fit `Settings::keepBytes`; then pass 2 can replay them (`replayKept`) instead of the caller
// drawing every frame a second time. Past the budget they are dropped and the caller runs pass 2.
//
// Lifecycle: create -> addToPalette... -> start(sourceTime) (builds the palette, creates the file)
// -> append... or replayKept -> finish(endTime) or cancel() (removes the file); a writer destroyed
// unfinished removes its file too. Errors carry FFmpeg's text or the file system's and are sticky.
//
// Thread-safety: none; one thread drives a writer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Base/Error.h"
#include "Image/SourceFrame.h"

namespace travo {

class GifWriter {
public:
    struct Settings {
        int width = 0;      // pixels; every frame is BGRA of this size
        int height = 0;     // pixels
        int loopCount = 0;  // 0: forever
        // palettegen's stats_mode ("diff" or "full") and paletteuse's dither ("sierra2_4a",
        // "bayer", "none", ...); the defaults are the measured ones (docs/architecture.md).
        std::string statsMode = "diff";
        std::string dither = "sierra2_4a";
        // Memory for pass 1's frames (their changed rectangles); 0 keeps none.
        size_t keepBytes = size_t(512) << 20;
    };

    static Result<std::unique_ptr<GifWriter>> create(const std::filesystem::path& path, const Settings& settings);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Pass 1: one frame's colours. A frame sharing the previous one's pixels is skipped cheaply.
    Status addToPalette(const SourceFrame& frame);
    // Ends pass 1 and creates the file. Times of pass 2 are measured from `sourceTime` seconds.
    Status start(double sourceTime);
    // Pass 2: the same frames again, times increasing.
    Status append(const SourceFrame& frame);
    // True when every frame of pass 1 is kept, so that `replayKept` can stand for pass 2.
    bool keptAll() const;
    // Pass 2 from the kept frames, after `start`. `each` is called after every frame with its
    // time; an error from it (e.g. cancelled) stops the replay and is returned. The kept frames are
    // released as they are used.
    Status replayKept(const std::function<Status(double time)>& each);
    // Writes the last frame to last until `endTime` (source seconds) and closes the file.
    Status finish(double endTime);
    // Stops and removes the file.
    void cancel();

    // Frames stored in the file so far (repeats merged into the frame before).
    int64_t framesStored() const;

private:
    struct Impl;
    explicit GifWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace travo
