// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Player's private parts: the state its public functions and its four threads share, and the
// frames the threads pass along. Only the Player*.cpp files of Media include this header.
//
// Threads (one file each): PlayerDecode.cpp ("travo-play-dec"), PlayerRender.cpp
// ("travo-play-ren"), PlayerPresent.cpp ("travo-play-out", also the clock) and PlayerSound.cpp
// ("travo-play-snd"); Player.cpp holds the public functions, which run on the caller's thread.
// There is one lock, `Player::Impl::lock`; no thread holds it while decoding, rendering, writing
// sound or calling out.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Image/PlanePool.h"
#include "Player.h"
#include "VideoDecoder.h"

namespace travo {

namespace player_detail {

// The media and what the decode thread needs to read it. The decoders are used by the decode
// thread only; the rest is immutable.
struct ItemState {
    TravoComposition composition;
    std::unique_ptr<VideoDecoder> screen;
    std::unique_ptr<VideoDecoder> camera;
    double cameraEnd = 0;
    double duration = 0;  // of the video: through the composition's time map
    double fps = 60;
    int64_t frames = 1;

    // The recording time video time t shows.
    double sourceTime(double t) const {
        return composition.timeMap.isIdentity() ? t : composition.timeMap.recordingTime(t);
    }
    double videoTime(double recordingTime) const {
        return composition.timeMap.isIdentity() ? recordingTime : composition.timeMap.videoTime(recordingTime);
    }

    int64_t index(double t) const {
        auto k = int64_t(std::floor(t * fps + 1e-6));
        return std::clamp<int64_t>(k, 0, frames - 1);
    }
    double timeOf(int64_t k) const { return double(k) / fps; }

    // Whether the source frames in effect at t are those of `d` (a still screen shows one source
    // frame for many output frames), from the files' frame lists.
    template <typename D>
    bool sameSources(const D& d, double t, bool withCamera) const {
        auto screenTime = screen->frameTimeAt(t);
        if (!screenTime || std::abs(*screenTime - d.screen.time) > 1e-6) return false;
        if (!withCamera || !camera) return true;
        if (t >= cameraEnd) return !d.camera;
        auto cameraTime = camera->frameTimeAt(t);
        return cameraTime && d.camera && std::abs(*cameraTime - d.camera->time) <= 1e-6;
    }
};

struct Decoded {
    uint64_t epoch = 0;
    int64_t index = 0;
    SourceFrame screen;
    std::optional<SourceFrame> camera;
    bool cameraAsked = false;  // the camera frame was asked for (it may still be absent)
    // Shown in place of the frame for `index` while scrubbing: a frame at hand near it.
    bool approximate = false;
};

struct Rendered {
    uint64_t epoch = 0;
    int64_t index = 0;
    SourceFrame frame;
    Decoded sources;  // what it was drawn from, drawn again by a new look
};

struct Observer {
    double interval = 1.0 / 30;
    std::function<void(double)> callback;
    double nextDue = 0;
};

struct PendingSeek {
    uint64_t epoch = 0;
    std::function<void(bool)> completion;
};

}  // namespace player_detail

struct Player::Impl {
    Options options;

    // Everything below is guarded by `lock`; `changed` wakes every thread after any change.
    mutable std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;

    std::shared_ptr<player_detail::ItemState> item;
    std::optional<TimeMap> timeMap;  // setTimeMap's: every item plays through it
    std::shared_ptr<const VideoComposition> video;
    std::shared_ptr<PlanePool> pool;
    uint64_t epoch = 0;                    // bumped by seeks, item and composition changes: older frames are dropped
    std::atomic<uint64_t> latestEpoch{0};  // `epoch`, read without the lock to give up stale decoding
    bool scrubbing = false;                // a wanted frame may first be shown by a nearby one
    uint64_t run = 0;                      // bumped whenever the sound must restart or stop (play, pause, seek)

    bool playing = false;
    double position = 0;  // the time when paused; where the current run started when playing
    std::optional<double> reverseEnd, forwardEnd;
    bool audioDriven = false;    // this run's clock comes from the sound output
    bool audioAnchored = false;  // the sound output has reported a heard time
    double anchorMedia = 0, anchorHost = 0;
    double writtenEnd = 0;         // media time of the last sample written
    mutable double lastClock = 0;  // the clock never runs backwards within a run
    bool outputFailed = false;

    int64_t nextIndex = 0;             // the next frame the decode thread decodes
    std::optional<int64_t> wantIndex;  // a frame that must be shown (a seek, a redraw)
    bool wantDecoded = false;
    std::deque<player_detail::Decoded> decoded;
    std::deque<player_detail::Rendered> ready;

    std::optional<SourceFrame> current;
    std::optional<player_detail::Decoded> currentSources;  // what `current` was drawn from
    int64_t currentIndex = -1;
    int64_t lastShown = -1;  // for counting gaps; -1 after a jump
    Statistics stats;
    std::vector<player_detail::PendingSeek> seeks;
    bool notifyObservers = false;
    std::map<ObserverToken, player_detail::Observer> observers;
    ObserverToken nextToken = 1;
    std::function<void()> frameReady;
    double renderSeconds = 0;  // recent time to render one frame (moving average)

    std::thread decodeThread, renderThread, presentThread, audioThread;

    // --- helpers, lock held (the clock in PlayerPresent.cpp, jumps in Player.cpp) ---

    double endTime() const;
    double startTime() const;
    double clockLocked(double now) const;
    void bumpEpochLocked();
    // A jump to `t`: drops every frame in flight, restarts sound, shows the frame for t.
    void jumpLocked(double t, double now);
    void startRunLocked(double now);
    // The clock starts again from media time `t` at host time `now`: what a seek and a new run
    // both do, before the sound anchors it.
    void anchorClockLocked(double t, double now);

    // --- threads, each in its own file ---

    void decodeLoop();
    void renderLoop();
    void presentLoop();
    void audioLoop();
};

}  // namespace travo
