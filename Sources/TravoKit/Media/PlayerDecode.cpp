// SPDX-License-Identifier: GPL-3.0-or-later
// The decode thread ("travo-play-dec"): reads the source frames (screen, and camera beside it) of
// the coming output frames a few frames ahead, for seeks and scrubbing first, and keeps the last
// few so that a step back, a near seek or a look change decodes nothing.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "PlayerImpl.h"

namespace travo {

using namespace player_detail;

namespace {

// Decoded source frames kept around the playhead (a step back or a near seek decodes nothing).
constexpr size_t kDecodedKept = 10;

// While scrubbing, decoding toward the target shows the frame it has reached after this long.
constexpr double kScrubPatience = 0.04;

// The kept frame nearest to t when it is no farther than the key frame before t (what a
// seek would decode first), as an approximate frame for output frame d.index.
bool nearestAtHand(const std::deque<Decoded>& kept, const std::shared_ptr<ItemState>& it, double t, bool wantCamera,
                   Decoded& d) {
    const Decoded* nearest = nullptr;
    for (const Decoded& c : kept)
        if ((!wantCamera || c.cameraAsked) &&
            (!nearest || std::abs(c.screen.time - t) < std::abs(nearest->screen.time - t)))
            nearest = &c;
    if (!nearest) return false;
    auto key = it->screen->keyFrameTimeAt(t);
    if (key && std::abs(nearest->screen.time - t) > t - *key + 1e-6) return false;
    d.screen = nearest->screen;
    d.camera = nearest->camera;
    d.cameraAsked = nearest->cameraAsked;
    d.approximate = true;
    return true;
}

}  // namespace

void Player::Impl::decodeLoop() {
    pthread_setname_np(pthread_self(), "travo-play-dec");
    std::shared_ptr<ItemState> keptItem;  // the last frames decoded, reused for redraws and near seeks
    std::deque<Decoded> kept;
    uint64_t approxShown = 0;  // the epoch for which a frame at hand stood in while scrubbing
    std::unique_lock<std::mutex> g(lock);
    while (!stopping) {
        bool work = false;
        if (item && decoded.size() < size_t(options.aheadFrames)) {
            if (wantIndex && !wantDecoded) work = true;
            else if (playing && nextIndex < item->frames && item->timeOf(nextIndex) < endTime() - 1e-9) work = true;
        }
        if (!work) {
            changed.wait(g);
            continue;
        }
        int64_t k = nextIndex;
        bool wanted = wantIndex && !wantDecoded;
        if (wanted) {
            k = *wantIndex;
        } else {
            // Late: aim at the frame that will be due when this one is rendered.
            int64_t due = item->index(clockLocked(hostNow()) + renderSeconds);
            if (k <= due) k = std::min(item->frames - 1, due + 1);
        }
        nextIndex = k + 1;
        if (wanted) wantDecoded = true;
        std::shared_ptr<ItemState> it = item;
        uint64_t ep = epoch;
        bool wantCamera = video && video->renderer->drawsCamera();
        bool approx = wanted && scrubbing;
        g.unlock();

        Decoded d;
        d.epoch = ep;
        d.index = k;
        bool ok = true, read = false;
        if (keptItem != it) {
            kept.clear();
            keptItem = it;
        }
        double t = it->sourceTime(it->timeOf(k));  // the recording time frame k shows
        auto found = std::find_if(kept.begin(), kept.end(), [&](const Decoded& c) {
            return (!wantCamera || c.cameraAsked) && (c.index == k || it->sameSources(c, t, wantCamera));
        });
        if (found != kept.end()) {
            d.screen = found->screen;
            d.camera = found->camera;
            d.cameraAsked = found->cameraAsked;
        } else if (approx && approxShown != ep && nearestAtHand(kept, it, t, wantCamera, d)) {
            // Scrubbing: a frame at hand nearer than the key frame decoding starts from is
            // shown at once, and decoding goes on toward the frame itself.
            approxShown = ep;
        } else {
            // Decoding gives up once a later jump makes its frame stale, and while scrubbing
            // shows the frame it has reached after a moment if nothing was shown yet.
            double began = hostNow();
            std::atomic<bool> gaveUp{false};  // a decoder stopped short of its frame for t
            auto stop = [&, ep, approx] {
                bool now = latestEpoch.load() != ep || (approx && approxShown != ep && hostNow() - began > kScrubPatience);
                if (now) gaveUp = true;
                return now;
            };
            // For a jump the camera decodes beside the screen, so that it waits for the slower of
            // the two; playing on, each has a frame or none to decode and a thread is not worth it.
            std::future<Result<SourceFrame>> camera;
            std::optional<SourceFrame> cameraFrame;
            // A jump keeps the last frames decoded on the way to its frame, so that a step back
            // or a seek just before it decodes nothing.
            std::deque<SourceFrame> screenPassed, cameraPassed;
            auto keepIn = [&](std::deque<SourceFrame>& passed) -> std::function<void(const SourceFrame&)> {
                if (!wanted) return nullptr;
                return [&passed](const SourceFrame& f) {
                    passed.push_back(f);
                    if (passed.size() > kDecodedKept) passed.pop_front();
                };
            };
            bool readsCamera = wantCamera && it->camera && t < it->cameraEnd;
            if (readsCamera && wanted)
                camera = std::async(std::launch::async,
                                    [&] { return it->camera->frameAt(t, stop, keepIn(cameraPassed)); });
            auto frame = it->screen->frameAt(t, stop, keepIn(screenPassed));
            if (camera.valid()) {
                if (auto c = camera.get()) cameraFrame = std::move(c.value());
            } else if (readsCamera && frame) {
                if (auto c = it->camera->frameAt(t, stop)) cameraFrame = std::move(c.value());
            }
            if (!frame) {
                log::warning("player: " + frame.error().message);
                ok = false;
            } else {
                read = true;
                d.screen = std::move(frame.value());
                d.cameraAsked = wantCamera;
                d.camera = std::move(cameraFrame);
                d.approximate = gaveUp;
                if (d.approximate) approxShown = ep;
                for (const SourceFrame& passed : screenPassed) {
                    Decoded p;
                    p.index = -1;
                    p.screen = passed;
                    p.cameraAsked = wantCamera;
                    if (wantCamera && it->camera && passed.time < it->cameraEnd) {
                        // With the camera frame in effect at the same time, when that is in hand.
                        auto wantedTime = it->camera->frameTimeAt(passed.time);
                        if (!wantedTime) continue;
                        auto same = [&](const SourceFrame& c) { return std::abs(c.time - *wantedTime) <= 1e-6; };
                        auto c = std::find_if(cameraPassed.begin(), cameraPassed.end(), same);
                        if (c != cameraPassed.end()) p.camera = *c;
                        else if (d.camera && same(*d.camera)) p.camera = d.camera;
                        else continue;
                    }
                    std::erase_if(kept, [&](const Decoded& c) {
                        return c.index < 0 && std::abs(c.screen.time - passed.time) <= 1e-6;
                    });
                    kept.push_back(std::move(p));
                    if (kept.size() > kDecodedKept) kept.pop_front();
                }
                Decoded keep = d;
                if (d.approximate) keep.index = -1;  // found again by its source frames only
                else std::erase_if(kept, [&](const Decoded& c) { return c.index == k; });
                kept.push_back(std::move(keep));
                if (kept.size() > kDecodedKept) kept.pop_front();
            }
        }

        g.lock();
        if (read) ++stats.framesDecoded;
        if (!ok || ep != epoch) {
            if (ok || ep != epoch) continue;
            if (wanted) wantIndex.reset();  // an unreadable frame: nothing to show for it
            continue;
        }
        if (d.approximate) wantDecoded = false;  // the frame itself comes next
        decoded.push_back(std::move(d));
        changed.notify_all();
    }
}

}  // namespace travo
