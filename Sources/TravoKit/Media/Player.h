// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's real-time player: plays a TravoComposition as the finished video, every frame drawn
// by the composition's frame renderer (the scene renderer at preview quality in the app), with
// the mixed sound going out through a PlayerAudioOutput.
//
// Clock: while sound plays, the audio clock is the master: the time of the sample being heard
// (samples written minus the output's latency), extrapolated on the monotonic clock between
// writes. Without an item that has sound, or without an output, the monotonic clock runs alone.
//
// Pipeline: a decode thread ("travo-play-dec") decodes the source frames of the coming output
// frames a few frames ahead; a render thread ("travo-play-ren") renders them into a small pool of
// BGRA buffers; a presenter thread ("travo-play-out") shows each rendered frame when the clock
// reaches its time and calls the periodic time observers; an audio thread ("travo-play-snd")
// mixes and writes the sound. A frame whose time has already passed is skipped (not decoded,
// not rendered or not shown), so slow rendering costs frames, never sound. A frame that draws the
// same as the one before is shown again unrendered, and one whose camera and content stand still
// is the one before with only its changed rows (cursor, pill, changed screen rows) drawn again, as
// the export does. The last few decoded source frames are kept (with those a seek decoded on its
// way from the key frame), so a step back, a seek near the playhead and a look change never
// decode what was decoded already; a look change keeps the source frames in flight and, while
// paused, redraws from the frame on display.
//
// Frames are composition frames on the 1/fps grid: time t shows frame floor(t × fps), clamped
// to the last frame. Seeks are exact: the frame shown after seek(t) is the one for t. A seek
// decodes from the key frame before its target (from the file's frame list), or nothing when the
// source frame is among those kept; decoding for a time a later jump has left is given up.
//
// Trim: `setPlaybackRange` is the item's reverse and forward playback end times; playback stops
// (rate 0) at the forward end, and play() at the forward end starts again at the reverse end.
//
// Cuts and speed-ups: an item plays through its composition's time map, or the one given to
// setTimeMap. The time line is then the video's: duration, the clock, seeks, scrubbing, the
// playback range and the observers' times are video time; each frame shows the recording at
// map.recordingTime of its time (cuts are skipped, sped-up stretches play fast), and the sound
// goes through MappedSound.
//
// Shown frames are handed out as shared BGRA buffers (premultiplied) without a copy: a
// SourceFrame whose keeper holds the buffer; a viewer keeps it as long as it draws from it.
//
// Thread-safety: every public function may be called from any thread. Callbacks (frame ready,
// time observers, seek completions) run on the player's presenter thread and must not call
// back into the player's destructor; they may call anything else.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Base/Error.h"
#include "Image/SourceFrame.h"
#include "TravoComposition.h"

namespace travo {

// Where the player's sound goes: 48 kHz stereo float, interleaved. Used by the player's audio
// thread only, one call at a time.
class PlayerAudioOutput {
public:
    virtual ~PlayerAudioOutput() = default;
    // Writes `frames` sample frames; blocks while the output's buffer is full.
    virtual Status write(const float* interleaved, int frames) = 0;
    // Seconds of sound written but not heard yet.
    virtual double latencySeconds() = 0;
    // Drops every sample written and not heard yet.
    virtual void flush() = 0;
};

class Player {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int32_t kSeekTimescale = 600;

    struct Options {
        // Makes the sound output when an item with sound starts playing; null or a failure
        // (no sound server) plays without sound on the monotonic clock.
        std::function<Result<std::unique_ptr<PlayerAudioOutput>>()> audioOutput;
        int aheadFrames = 3;  // decoded and rendered frames kept ready, each
    };

    struct Statistics {
        int64_t framesShown = 0;
        int64_t framesSkipped = 0;        // output frames whose time passed before they could be shown
        int64_t framesDecoded = 0;        // source frames read from the screen file (not already at hand)
        int64_t framesReused = 0;         // frames that drew the same as the frame before: not rendered
        int64_t framesRedrawnInPart = 0;  // the frame before with only its changed rows drawn again
    };

    using ObserverToken = int64_t;

    Player();
    explicit Player(Options options);
    ~Player();  // stops every thread
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Replaces the item: takes or opens the composition's files (fails with the decoder's error and keeps
    // no item then); nothing removes the current item. Paused at time 0 afterwards, the first
    // frame drawn.
    Status replaceCurrentItem(std::optional<TravoComposition> item);
    bool hasItem() const;
    double duration() const;  // seconds of the item's time line, 0 without one

    // Plays the current item and every later one through `map` (edits over the recording; the
    // map is made again over each item's duration). The playhead stays on the same moment of the
    // recording, the playback range too, and playing goes on.
    void setTimeMap(TimeMap map);

    // Plays the current item's sound with this voice clean-up (nothing: the plain mix), the
    // playhead and range kept, playing going on; later items keep their own.
    void setVoiceCleanup(std::optional<VoiceCleanup> cleanup);

    // Swaps the video composition of the current item without reopening its media: frames
    // from now on are drawn by the new renderer (ones already rendered ahead are dropped).
    void setVideoComposition(VideoComposition composition);

    void play();
    void pause();
    double rate() const;  // 1 while playing, 0 while paused

    // Seconds.
    double currentTime() const;
    // Moves to t (clamped to the time line), rounded to 1/600 s. `completion` is called once
    // the frame for t is on display (true), or when a later seek or item change replaced this
    // one (false).
    void seek(double t, std::function<void(bool finished)> completion = {});

    // Scrubbing (the playhead dragged): pauses and moves to t like seek, but shows at once the
    // nearest frame at hand (one of the decoded frames kept, or the key frame before t, one frame
    // to decode) drawn at t, then the exact frame once decoded. Each call replaces the one before:
    // no decoding is spent on a time the drag has left. endScrub() ends it with an exact seek to
    // the last time scrubbed to (completion as for seek).
    void scrub(double t);
    void endScrub(std::function<void(bool finished)> completion = {});

    // The item's trim points, seconds; nothing means the start or the end of the time line.
    void setPlaybackRange(std::optional<double> reverseEnd, std::optional<double> forwardEnd);
    std::optional<double> reversePlaybackEndTime() const;
    std::optional<double> forwardPlaybackEndTime() const;

    // Calls `callback` with the current time every `interval` seconds while playing, and once
    // after every seek, pause and end of playback.
    ObserverToken addPeriodicTimeObserver(double interval, std::function<void(double time)> callback);
    void removeTimeObserver(ObserverToken token);

    // The frame on display, if one was drawn yet.
    std::optional<SourceFrame> currentFrame() const;
    // Called (presenter thread) each time currentFrame changes; ask for the frame then.
    void setFrameReadyCallback(std::function<void()> callback);

    Statistics statistics() const;
    void resetStatistics();
    // Whether the sound of the current run goes to an output (false without sound or server).
    bool audioActive() const;

private:
    struct Impl;
    // Makes the current item again with `change` applied (called under the lock, with null
    // when there is no item), keeping the playhead, the range and playing.
    void reopenKeepingPlace(const std::function<void(TravoComposition*)>& change);
    std::shared_ptr<Impl> impl_;
};

}  // namespace travo
