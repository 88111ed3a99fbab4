// SPDX-License-Identifier: GPL-3.0-or-later
// The player's public functions, run on the caller's thread: the item and its look, play and
// pause, seeks and scrubbing, the playback range, observers and statistics. They change the state
// in PlayerImpl.h under its lock and wake the threads, which do the work.

#include "Player.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "PlayerImpl.h"

namespace travo {

using namespace player_detail;

namespace {

// The ready ones, the one shown, one a viewer holds, one rendering, the one kept for reuse.
int poolCapacity(int ahead) { return ahead + 4; }

}  // namespace

// Call with the lock held. The decode thread compares epoch under the lock before it queues a
// frame, but polls latestEpoch without the lock in the middle of a decode, so the two must change
// together or stale decoding would run on to its end.
void Player::Impl::bumpEpochLocked() {
    ++epoch;
    latestEpoch.store(epoch);
}

// Call with the lock held and with item already set to the one to be shown, since the frame index
// comes from its fps and frame count. Playing is left as it is, so a caller that stays in play
// must start the run again itself.
void Player::Impl::jumpLocked(double t, double now) {
    bumpEpochLocked();
    ++run;
    position = t;
    anchorClockLocked(t, now);
    // Emptying the queue also makes room: the decode thread takes no work, not even a wanted
    // frame, while decoded holds aheadFrames entries.
    decoded.clear();
    ready.clear();
    lastShown = -1;
    if (item) {
        // At 60 fps, t = 1.5 gives frame 90; a t at the very end is clamped to the last frame.
        nextIndex = item->index(t);
        wantIndex = nextIndex;
        // Left true from an earlier jump, this would tell the decode thread that the new frame had
        // been decoded already.
        wantDecoded = false;
    }
    changed.notify_all();
}

Player::Player() : Player(Options{}) {}

Player::Player(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    // With 0 the decode thread's test decoded.size() < aheadFrames could never hold and no frame
    // would come; a negative value would turn into a huge size_t and lift the limit.
    if (impl_->options.aheadFrames < 1) impl_->options.aheadFrames = 1;
    // The threads hold a plain pointer, not a share of impl_, so the destructor has to join them
    // before impl_ is released.
    Impl* p = impl_.get();
    p->decodeThread = std::thread([p] { p->decodeLoop(); });
    p->renderThread = std::thread([p] { p->renderLoop(); });
    p->presentThread = std::thread([p] { p->presentLoop(); });
    p->audioThread = std::thread([p] { p->audioLoop(); });
}

Player::~Player() {
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        // Set under the lock so that a thread between testing stopping and starting to wait can't
        // miss the wake-up.
        impl_->stopping = true;
        impl_->changed.notify_all();
        if (impl_->pool) impl_->pool->close();
    }
    // Joined after the lock is released: a thread waking from its wait needs the lock before it
    // can see stopping and leave its loop.
    for (std::thread* t : {&impl_->decodeThread, &impl_->renderThread, &impl_->presentThread, &impl_->audioThread})
        if (t->joinable()) t->join();
}

// Files are opened and the new state is built without the lock, so the threads go on meanwhile;
// the lock is taken briefly to read the time map, then again to swap everything in one step.
Status Player::replaceCurrentItem(std::optional<TravoComposition> composition) {
    std::shared_ptr<ItemState> state;
    if (composition) {
        state = std::make_shared<ItemState>();
        // Slice threads: a seek decodes the chain from a key frame to one frame, where frame
        // threads add a few frames of delay and a third more work per frame, and playback
        // needs one frame every 1/60 s, well within one thread's reach.
        VideoDecoder::Options threading;
        threading.threading = VideoDecoder::Options::Threading::slices;
        auto decoder = composition->openScreen();
        if (!decoder) return decoder.error();
        if (Status s = decoder.value()->reopen(threading); !s) return s.error();
        state->screen = std::move(decoder.value());
        // The camera is opened even when the renderer leaves it out: a later look may show it.
        if (composition->asset.camera) {
            auto camera = composition->openCamera();
            // A camera that can't be opened doesn't fail the item: state->camera stays null, and
            // the decode thread then reads the screen alone.
            if (camera && camera.value()->reopen(threading)) {
                state->camera = std::move(camera.value());
                state->cameraEnd = composition->asset.camera->durationSeconds;
            }
        }
        {
            std::lock_guard<std::mutex> g(impl_->lock);
            // Must come before the duration and frame count below, which are measured through this
            // map.
            if (impl_->timeMap) composition->timeMap = TimeMap(impl_->timeMap->edits(), composition->asset.duration());
        }
        state->duration = composition->timeMap.isIdentity() ? composition->asset.duration()
                                                            : composition->timeMap.videoDuration();
        state->fps = 1.0 / composition->video.frameDuration();
        // A partly filled last frame counts: 2.01 s at 60 fps is 120.6, so 121 frames. The 1e-6
        // keeps a product like 120.0000001 at 120. At least one frame is needed for index() to
        // have a valid range to clamp to.
        state->frames = std::max<int64_t>(1, int64_t(std::ceil(state->duration * state->fps - 1e-6)));
        // Moved last, because the lines above still read from composition.
        state->composition = std::move(*composition);
    }

    std::lock_guard<std::mutex> g(impl_->lock);
    Impl& p = *impl_;
    if (p.pool) p.pool->close();
    p.pool.reset();
    p.video.reset();
    p.item = state;
    p.playing = false;
    p.reverseEnd.reset();
    p.forwardEnd.reset();
    p.current.reset();
    p.currentSources.reset();
    p.currentIndex = -1;
    p.wantIndex.reset();
    p.scrubbing = false;
    if (state) {
        p.video = std::make_shared<const VideoComposition>(state->composition.video);
        Size size = p.video->renderSize();
        p.pool = PlanePool::make(BufferFormat::bgra, int(size.width), int(size.height),
                                 poolCapacity(p.options.aheadFrames));
    }
    // Runs after the new item is in place, and its new epoch makes the decode thread discard a
    // frame it is still reading from the old one.
    p.jumpLocked(0, hostNow());
    if (!state) p.wantIndex.reset();
    return {};
}

bool Player::hasItem() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->item != nullptr;
}

double Player::duration() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->item ? impl_->item->duration : 0;
}

void Player::setTimeMap(TimeMap map) {
    // The change also runs when there is no item, so the map is stored and applies to the next
    // one.
    reopenKeepingPlace([&](TravoComposition*) { impl_->timeMap = std::move(map); });
}

void Player::setVoiceCleanup(std::optional<VoiceCleanup> cleanup) {
    reopenKeepingPlace([&](TravoComposition* item) {
        if (item) item->voiceCleanup = std::move(cleanup);
    });
}

// The lock is released before replaceCurrentItem, setPlaybackRange, seek and play, as each takes
// it itself and it is not recursive.
void Player::reopenKeepingPlace(const std::function<void(TravoComposition*)>& change) {
    std::optional<TravoComposition> again;
    double at = 0;
    bool wasPlaying = false;
    std::optional<double> reverse, forward;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        Impl& p = *impl_;
        if (!p.item) {
            change(nullptr);
            return;
        }
        // A copy, because the decode thread may be reading the current item, which is not changed
        // once installed.
        again = p.item->composition;
        change(&*again);
        // setVideoComposition changes only p.video, so without this line the reopened item would
        // go back to its earlier look.
        if (p.video) again->video = *p.video;
        // Where the playhead and the range are in the recording, to find them in the new video.
        at = p.item->sourceTime(p.clockLocked(hostNow()));
        if (p.reverseEnd) reverse = p.item->sourceTime(*p.reverseEnd);
        if (p.forwardEnd) forward = p.item->sourceTime(*p.forwardEnd);
        wasPlaying = p.playing;
    }
    if (Status s = replaceCurrentItem(std::move(again)); !s) {
        log::warning("player: " + s.error().message);
        return;
    }
    std::shared_ptr<ItemState> item;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        item = impl_->item;
    }
    if (!item) return;
    // The swap cleared the range, so it is restored before play(), which checks the playhead
    // against the range's end.
    setPlaybackRange(reverse ? std::optional<double>(item->videoTime(*reverse)) : std::nullopt,
                     forward ? std::optional<double>(item->videoTime(*forward)) : std::nullopt);
    seek(item->videoTime(at));
    if (wasPlaying) play();
}

void Player::setVideoComposition(VideoComposition composition) {
    std::lock_guard<std::mutex> g(impl_->lock);
    Impl& p = *impl_;
    if (!p.item) return;
    Size old = p.video ? p.video->renderSize() : Size{};
    p.video = std::make_shared<const VideoComposition>(std::move(composition));
    Size size = p.video->renderSize();
    if (!p.pool || size.width != old.width || size.height != old.height) {
        if (p.pool) p.pool->close();
        p.pool = PlanePool::make(BufferFormat::bgra, int(size.width), int(size.height),
                                 poolCapacity(p.options.aheadFrames));
    }
    // Frames rendered with the old look are dropped; the sound and the clock go on. Their source
    // frames are drawn again with the new look, not decoded again.
    bool wantCamera = p.video->renderer->drawsCamera();
    auto usable = [&](const Decoded& d) { return !wantCamera || d.cameraAsked; };
    // Comes before the kept frames are relabelled below, so that they get the new epoch and count
    // as current.
    p.bumpEpochLocked();
    std::deque<Decoded> sources;
    if (p.playing) {
        // Frames in ready were decoded before those still in decoded, so taking them first keeps
        // the queue in frame order.
        for (Rendered& r : p.ready)
            if (usable(r.sources)) sources.push_back(std::move(r.sources));
        for (Decoded& d : p.decoded)
            if (usable(d)) sources.push_back(std::move(d));
        for (Decoded& d : sources) d.epoch = p.epoch;
    }
    p.decoded = std::move(sources);
    p.ready.clear();
    p.lastShown = -1;
    if (p.playing) {
        // Decoding goes on after the frames kept; with none, from the frame due now.
        if (p.decoded.empty()) p.nextIndex = p.item->index(p.clockLocked(hostNow())) + 1;
        p.wantIndex.reset();
    } else {
        // Redraws the frame on display, or the one for the paused position when none has been
        // shown yet.
        p.nextIndex = p.currentIndex >= 0 ? p.currentIndex : p.item->index(p.position);
        p.wantIndex = p.nextIndex;
        p.wantDecoded = false;
        // The paused frame is drawn again from the source frame it was drawn from.
        if (p.currentSources && p.currentSources->index == p.nextIndex && usable(*p.currentSources)) {
            Decoded d = *p.currentSources;
            d.epoch = p.epoch;
            // A frame standing in while scrubbing is drawn again too, and the exact one still comes.
            p.wantDecoded = !d.approximate;
            p.decoded.push_back(std::move(d));
            // The paused frame is queued already, so decoding continues with the one after it.
            p.nextIndex += 1;
        }
    }
    p.changed.notify_all();
}

void Player::play() {
    std::lock_guard<std::mutex> g(impl_->lock);
    Impl& p = *impl_;
    if (!p.item || p.playing) return;
    double now = hostNow();
    // The 1e-9 lets a position that rounding left just short of the end count as the end.
    if (p.position >= p.endTime() - 1e-9) p.jumpLocked(p.startTime(), now);
    p.playing = true;
    p.startRunLocked(now);
    p.notifyObservers = true;
    p.lastShown = p.currentIndex;
    p.changed.notify_all();
}

void Player::pause() {
    std::lock_guard<std::mutex> g(impl_->lock);
    Impl& p = *impl_;
    if (!p.playing) return;
    // Until now position held the time this run started from, so the clock is read before playing
    // is cleared.
    p.position = p.clockLocked(hostNow());
    p.playing = false;
    // Only run changes, not epoch: frames decoded and rendered ahead stay valid for the next
    // play().
    ++p.run;
    p.notifyObservers = true;
    p.changed.notify_all();
}

double Player::rate() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->playing ? 1 : 0;
}

double Player::currentTime() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->clockLocked(hostNow());
}

void Player::seek(double t, std::function<void(bool)> completion) {
    std::unique_lock<std::mutex> g(impl_->lock);
    Impl& p = *impl_;
    if (!p.item) {
        // Unlocked first, since the completion may call the player, which would take the same
        // lock.
        g.unlock();
        if (completion) completion(false);
        return;
    }
    // Snaps to the 1/600 s grid: 1.0004 becomes 600.24, then 600, then 1.0.
    double rounded = std::round(t * kSeekTimescale) / kSeekTimescale;
    // Tested before the clamp, because NaN passes through std::clamp unchanged.
    if (!std::isfinite(rounded)) rounded = 0;
    rounded = std::clamp(rounded, 0.0, p.item->duration);
    double now = hostNow();
    p.scrubbing = false;
    p.jumpLocked(rounded, now);
    if (p.playing) p.startRunLocked(now);
    // Tagged with the epoch the jump has just made. The lock is still held, so no woken thread can
    // see that epoch without its completion.
    p.seeks.push_back({p.epoch, std::move(completion)});
}

void Player::scrub(double t) {
    std::lock_guard<std::mutex> g(impl_->lock);
    Impl& p = *impl_;
    if (!p.item) return;
    double now = hostNow();
    if (p.playing) {
        // The clock isn't saved as in pause(), because the jump below sets position anyway.
        p.playing = false;
        ++p.run;
        p.notifyObservers = true;
    }
    double rounded = std::round(t * kSeekTimescale) / kSeekTimescale;
    if (!std::isfinite(rounded)) rounded = 0;
    p.jumpLocked(std::clamp(rounded, 0.0, p.item->duration), now);
    // Set after the jump but under the same lock, so the decode thread sees both when it picks up
    // the wanted frame.
    p.scrubbing = true;
}

void Player::endScrub(std::function<void(bool)> completion) {
    double t;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->scrubbing = false;
        // Read under the lock, which is then released because seek() takes it again.
        t = impl_->clockLocked(hostNow());
    }
    seek(t, std::move(completion));
}

void Player::setPlaybackRange(std::optional<double> reverseEnd, std::optional<double> forwardEnd) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->reverseEnd = reverseEnd;
    impl_->forwardEnd = forwardEnd;
    // A later end can give the decode thread work again, as it stops at endTime() and then waits.
    impl_->changed.notify_all();
}

std::optional<double> Player::reversePlaybackEndTime() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->reverseEnd;
}

std::optional<double> Player::forwardPlaybackEndTime() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->forwardEnd;
}

Player::ObserverToken Player::addPeriodicTimeObserver(double interval, std::function<void(double)> callback) {
    std::lock_guard<std::mutex> g(impl_->lock);
    // Tokens count up from 1 and are not reused, so removing an old one twice can't remove a newer
    // observer.
    ObserverToken token = impl_->nextToken++;
    impl_->observers[token] = {std::max(0.001, interval), std::move(callback), hostNow() + interval};
    impl_->changed.notify_all();
    return token;
}

void Player::removeTimeObserver(ObserverToken token) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->observers.erase(token);
}

std::optional<SourceFrame> Player::currentFrame() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->current;
}

void Player::setFrameReadyCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->frameReady = std::move(callback);
}

Player::Statistics Player::statistics() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->stats;
}

void Player::resetStatistics() {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->stats = {};
}

bool Player::audioActive() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    // pause() doesn't clear audioDriven, so playing is tested as well.
    return impl_->playing && impl_->audioDriven;
}

}  // namespace travo
