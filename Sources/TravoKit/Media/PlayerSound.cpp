// SPDX-License-Identifier: GPL-3.0-or-later
// The sound thread ("travo-play-snd"): opens the sound output, mixes the item's sound from the
// playhead and writes it in 10 ms chunks, and anchors the clock to the sample being heard. A
// failing output turns the run over to the monotonic clock.

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "AudioReader.h"
#include "MappedSound.h"
#include "Base/HostClock.h"
#include "Base/Log.h"
#include "PlayerImpl.h"

namespace travo {

using namespace player_detail;

void Player::Impl::audioLoop() {
    pthread_setname_np(pthread_self(), "travo-play-snd");
    constexpr int kChunk = 480;  // 10 ms
    std::unique_ptr<PlayerAudioOutput> out;
    std::unique_ptr<AudioMixer> mixer;
    std::unique_ptr<MappedSound> mapped;  // the mixer's sound through the item's time map
    uint64_t myRun = 0;
    double runStart = 0;
    int64_t written = 0;
    bool mixerDone = false;
    std::vector<float> left(kChunk), right(kChunk), interleaved(2 * kChunk);
    std::unique_lock<std::mutex> g(lock);
    while (!stopping) {
        bool active = playing && audioDriven;
        if (run != myRun) {
            myRun = run;
            mapped.reset();
            mixer.reset();
            if (out) {
                g.unlock();
                out->flush();
                g.lock();
                // The lock was given up: the item may have gone (an editor closing) or playback
                // stopped meanwhile.
                active = playing && audioDriven && item;
            }
            if (!active) continue;
            runStart = position;
            written = 0;
            mixerDone = false;
            std::shared_ptr<ItemState> sounding = item;
            double end = endTime();
            uint64_t r = run;
            g.unlock();
            Status started;
            if (!out) {
                auto made = options.audioOutput();
                if (made) out = std::move(made.value());
                else started = made.error();
            }
            if (started) {
                // The run's video times in the recording; the sound goes through the map.
                const double from = sounding->sourceTime(runStart), to = sounding->sourceTime(std::max(runStart, end));
                auto opened = sounding->composition.openAudioMix(from, to);
                if (opened) {
                    mixer = std::move(opened.value());
                    if (!sounding->composition.timeMap.isIdentity()) {
                        AudioMixer* m = mixer.get();
                        mapped = MappedSound::make([m](float* l, float* r, int count) { return m->read(l, r, count); },
                                                   sounding->composition.timeMap, from, to);
                    }
                } else {
                    started = opened.error();
                }
            }
            g.lock();
            if (!started) {
                log::warning("player: playing without sound: " + started.error().message);
                if (!out) outputFailed = true;
                if (r == run && playing) {
                    audioDriven = false;
                    anchorMedia = position;
                    anchorHost = hostNow();
                    changed.notify_all();
                }
            }
            continue;
        }
        if (!out && !outputFailed && item && item->composition.audioMix && options.audioOutput) {
            // Opened with the first item that has sound, so that the first play starts at once.
            g.unlock();
            auto made = options.audioOutput();
            g.lock();
            if (made) {
                out = std::move(made.value());
            } else {
                log::warning("player: playing without sound: " + made.error().message);
                outputFailed = true;
            }
            continue;
        }
        if (!active || !mixer) {
            changed.wait(g);
            continue;
        }
        g.unlock();

        int n = 0;
        if (!mixerDone) {
            auto got = mapped ? mapped->read(left.data(), right.data(), kChunk)
                              : mixer->read(left.data(), right.data(), kChunk);
            if (got) n = got.value();
            if (!got || n < kChunk) mixerDone = true;
        }
        std::fill(left.begin() + n, left.end(), 0.0f);  // silence after the sound keeps the clock going
        std::fill(right.begin() + n, right.end(), 0.0f);
        for (int i = 0; i < kChunk; ++i) {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        Status s = out->write(interleaved.data(), kChunk);
        double latency = s ? out->latencySeconds() : 0;
        double now = hostNow();

        g.lock();
        if (!s) {
            log::warning("player: sound output failed: " + s.error().message);
            out.reset();
            mapped.reset();
            mixer.reset();
            outputFailed = true;
            if (myRun == run && playing) {
                audioDriven = false;
                anchorMedia = clockLocked(now);
                anchorHost = now;
            }
            continue;
        }
        if (myRun != run) continue;
        written += kChunk;
        writtenEnd = runStart + double(written) / kSampleRate;
        double heard = writtenEnd - latency;
        if (heard >= runStart) {
            bool first = !audioAnchored;
            anchorMedia = heard;
            anchorHost = now;
            audioAnchored = true;
            if (first) changed.notify_all();
        }
    }
}

}  // namespace travo
