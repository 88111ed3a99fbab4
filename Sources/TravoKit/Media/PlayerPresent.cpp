// SPDX-License-Identifier: GPL-3.0-or-later
// The presenter thread ("travo-play-out") and the clock: shows each rendered frame when the clock
// reaches its time, stops at the forward end, finishes seeks and calls the frame-ready callback and
// the periodic time observers. The clock follows the sound output while sound plays, the
// monotonic clock otherwise.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "Base/HostClock.h"
#include "PlayerImpl.h"

namespace travo {

using namespace player_detail;

double Player::Impl::endTime() const {
    if (!item) return 0;
    return std::clamp(forwardEnd.value_or(item->duration), 0.0, item->duration);
}

double Player::Impl::startTime() const {
    if (!item) return 0;
    return std::clamp(reverseEnd.value_or(0.0), 0.0, endTime());
}

double Player::Impl::clockLocked(double now) const {
    if (!playing) return position;
    double c = position;
    if (audioDriven) {
        if (audioAnchored) c = std::min(anchorMedia + (now - anchorHost), writtenEnd);
    } else {
        c = anchorMedia + (now - anchorHost);
    }
    c = std::clamp(c, lastClock, std::max(lastClock, endTime()));
    lastClock = c;
    return c;
}

void Player::Impl::anchorClockLocked(double t, double now) {
    anchorMedia = t;
    anchorHost = now;
    writtenEnd = t;
    lastClock = t;
    audioAnchored = false;
}

void Player::Impl::startRunLocked(double now) {
    ++run;
    anchorClockLocked(position, now);
    audioDriven = item && item->composition.audioMix && options.audioOutput && !outputFailed;
}

void Player::Impl::presentLoop() {
    pthread_setname_np(pthread_self(), "travo-play-out");
    std::unique_lock<std::mutex> g(lock);
    while (!stopping) {
        double now = hostNow();
        std::vector<std::function<void(bool)>> finished, replaced;
        bool shown = false;
        double deadline = now + 3600;

        if (playing && item && clockLocked(now) >= endTime() - 1e-9) {
            position = endTime();
            playing = false;
            ++run;
            notifyObservers = true;
            changed.notify_all();
        }

        while (!ready.empty()) {
            Rendered& f = ready.front();
            if (f.epoch != epoch) {
                ready.pop_front();
                continue;
            }
            bool wanted = wantIndex && *wantIndex == f.index;
            if (!wanted && !playing) break;  // kept for when playback resumes
            if (!wanted) {
                double c = clockLocked(now);
                int64_t ci = item->index(c);
                // A frame whose time has passed is dropped for a later one that is also due,
                // and shown late when it is the newest there is.
                if (f.index < ci && ready.size() > 1 && ready[1].epoch == epoch && ready[1].index <= ci) {
                    ready.pop_front();
                    changed.notify_all();
                    continue;
                }
                if (f.index > ci) {
                    deadline = std::min(deadline, now + (item->timeOf(f.index) - c));
                    break;
                }
            }
            current = std::move(f.frame);
            currentSources = std::move(f.sources);
            if (lastShown >= 0 && f.index > lastShown) stats.framesSkipped += f.index - lastShown - 1;
            currentIndex = f.index;
            lastShown = f.index;
            ++stats.framesShown;
            ready.pop_front();
            shown = true;
            changed.notify_all();
            if (wanted && !currentSources->approximate) {
                wantIndex.reset();
                for (auto& s : seeks) (s.epoch == epoch ? finished : replaced).push_back(std::move(s.completion));
                seeks.clear();
                notifyObservers = true;
            }
            if (currentSources->approximate) break;  // on screen before the exact one replaces it
        }
        // Seeks overtaken by a later jump end unfinished.
        for (auto it = seeks.begin(); it != seeks.end();) {
            if (it->epoch != epoch) {
                replaced.push_back(std::move(it->completion));
                it = seeks.erase(it);
            } else {
                ++it;
            }
        }

        std::vector<std::function<void(double)>> calls;
        double time = clockLocked(now);
        for (auto& [token, o] : observers) {
            if (notifyObservers || (playing && now >= o.nextDue)) {
                calls.push_back(o.callback);
                o.nextDue = now + o.interval;
            }
            if (playing) deadline = std::min(deadline, o.nextDue);
        }
        notifyObservers = false;
        if (playing) {
            double toEnd = endTime() - time;
            deadline = std::min(deadline, now + std::max(0.001, toEnd));
            if (audioDriven && !audioAnchored) deadline = std::min(deadline, now + 0.005);
        }
        std::function<void()> onFrame = shown ? frameReady : nullptr;

        if (onFrame || !calls.empty() || !finished.empty() || !replaced.empty()) {
            g.unlock();
            for (auto& c : replaced)
                if (c) c(false);
            if (onFrame) onFrame();
            for (auto& c : finished)
                if (c) c(true);
            for (auto& c : calls) c(time);
            g.lock();
            continue;
        }
        double wait = deadline - hostNow();
        if (wait > 0) changed.wait_for(g, std::chrono::duration<double>(wait));
    }
}

}  // namespace travo
