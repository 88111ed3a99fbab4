#include "Player.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioReader.h"
#include "FrameReuse.h"
#include "Base/HostClock.h"
#include "Base/Log.h"
#include "Image/PlanePool.h"
#include "VideoDecoder.h"

namespace travo {

namespace {

// The media and what the decode thread needs to read it. The decoders are used by the decode
// thread only; the rest is immutable.
struct ItemState {
    TravoComposition composition;
    std::unique_ptr<VideoDecoder> screen;
    std::unique_ptr<VideoDecoder> camera;
    double cameraEnd = 0;
    double duration = 0;
    double fps = 60;
    int64_t frames = 1;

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

// Decoded source frames kept around the playhead (a step back or a near seek decodes nothing).
constexpr size_t kDecodedKept = 10;

// While scrubbing, decoding toward the target shows the frame it has reached after this long.
constexpr double kScrubPatience = 0.04;

struct Observer {
    double interval = 1.0 / 30;
    std::function<void(double)> callback;
    double nextDue = 0;
};

struct PendingSeek {
    uint64_t epoch = 0;
    std::function<void(bool)> completion;
};

// The ready ones, the one shown, one a viewer holds, one rendering, the one kept for reuse.
int poolCapacity(int ahead) { return ahead + 4; }

}  // namespace

struct Player::Impl {
    Options options;

    // Everything below is guarded by `lock`; `changed` wakes every thread after any change.
    mutable std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;

    std::shared_ptr<ItemState> item;
    std::shared_ptr<const VideoComposition> video;
    std::shared_ptr<PlanePool> pool;
    uint64_t epoch = 0;  // bumped by seeks, item and composition changes: older frames are dropped
    std::atomic<uint64_t> latestEpoch{0};  // `epoch`, read without the lock to give up stale decoding
    bool scrubbing = false;               // a wanted frame may first be shown by a nearby one
    uint64_t run = 0;    // bumped whenever the sound must restart or stop (play, pause, seek)

    bool playing = false;
    double position = 0;                  // the time when paused; where the current run started when playing
    std::optional<double> reverseEnd, forwardEnd;
    bool audioDriven = false;             // this run's clock comes from the sound output
    bool audioAnchored = false;           // the sound output has reported a heard time
    double anchorMedia = 0, anchorHost = 0;
    double writtenEnd = 0;                // media time of the last sample written
    mutable double lastClock = 0;         // the clock never runs backwards within a run
    bool outputFailed = false;

    int64_t nextIndex = 0;                // the next frame the decode thread decodes
    std::optional<int64_t> wantIndex;     // a frame that must be shown (a seek, a redraw)
    bool wantDecoded = false;
    std::deque<Decoded> decoded;
    std::deque<Rendered> ready;

    std::optional<SourceFrame> current;
    std::optional<Decoded> currentSources;  // what `current` was drawn from
    int64_t currentIndex = -1;
    int64_t lastShown = -1;               // for counting gaps; -1 after a jump
    Statistics stats;
    std::vector<PendingSeek> seeks;
    bool notifyObservers = false;
    std::map<ObserverToken, Observer> observers;
    ObserverToken nextToken = 1;
    std::function<void()> frameReady;
    double renderSeconds = 0;             // recent time to render one frame (moving average)

    std::thread decodeThread, renderThread, presentThread, audioThread;

    // --- helpers, lock held ---

    double endTime() const {
        if (!item) return 0;
        return std::clamp(forwardEnd.value_or(item->duration), 0.0, item->duration);
    }
    double startTime() const {
        if (!item) return 0;
        return std::clamp(reverseEnd.value_or(0.0), 0.0, endTime());
    }

    double clockLocked(double now) const {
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

    // A jump to `t`: drops every frame in flight, restarts sound, shows the frame for t.
    void bumpEpochLocked() {
        ++epoch;
        latestEpoch.store(epoch);
    }

    void jumpLocked(double t, double now) {
        bumpEpochLocked();
        ++run;
        position = t;
        lastClock = t;
        anchorMedia = t;
        anchorHost = now;
        writtenEnd = t;
        audioAnchored = false;
        decoded.clear();
        ready.clear();
        lastShown = -1;
        if (item) {
            nextIndex = item->index(t);
            wantIndex = nextIndex;
            wantDecoded = false;
        }
        changed.notify_all();
    }

    void startRunLocked(double now) {
        ++run;
        anchorMedia = position;
        anchorHost = now;
        writtenEnd = position;
        lastClock = position;
        audioAnchored = false;
        audioDriven = item && item->composition.audioMix && options.audioOutput && !outputFailed;
    }

    // --- threads ---

    // The kept frame nearest to t when it is no farther than the key frame before t (what a
    // seek would decode first), as an approximate frame for output frame d.index.
    static bool nearestAtHand(const std::deque<Decoded>& kept, const std::shared_ptr<ItemState>& it, double t,
                              bool wantCamera, Decoded& d) {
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

    void decodeLoop() {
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
            double t = it->timeOf(k);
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
                    bool now = latestEpoch.load() != ep ||
                               (approx && approxShown != ep && hostNow() - began > kScrubPatience);
                    if (now) gaveUp = true;
                    return now;
                };
                // The camera decodes beside the screen: a seek waits for the slower of the two.
                std::future<Result<SourceFrame>> camera;
                if (wantCamera && it->camera && t < it->cameraEnd)
                    camera = std::async(std::launch::async, [&] { return it->camera->frameAt(t, stop); });
                auto frame = it->screen->frameAt(t, stop);
                std::optional<SourceFrame> cameraFrame;
                if (camera.valid())
                    if (auto c = camera.get()) cameraFrame = std::move(c.value());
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

    void renderLoop() {
        pthread_setname_np(pthread_self(), "travo-play-ren");
        // The frame rendered last, what it was made from and by which look: a frame that draws
        // the same is shown again, one that differs in a few rows is drawn from it.
        std::optional<frame_reuse::Made> previous;
        std::shared_ptr<const VideoComposition> previousVideo;
        std::unique_lock<std::mutex> g(lock);
        while (!stopping) {
            if (decoded.empty() || ready.size() >= size_t(options.aheadFrames) || !video || !pool) {
                changed.wait(g);
                continue;
            }
            Decoded d = std::move(decoded.front());
            decoded.pop_front();
            changed.notify_all();
            if (d.epoch != epoch) continue;
            bool wanted = wantIndex && *wantIndex == d.index;
            if (playing && !wanted && item && d.index < item->index(clockLocked(hostNow()) + renderSeconds)) continue;  // too late
            std::shared_ptr<const VideoComposition> vc = video;
            std::shared_ptr<PlanePool> buffers = pool;
            uint64_t ep = epoch;
            g.unlock();

            double began = hostNow();
            double t = double(d.index) * vc->frameDuration();
            const FrameRenderer& renderer = *vc->renderer;
            frame_reuse::Made made;
            frame_reuse::identify(made, d.screen, d.camera);
            std::optional<SceneRenderer::FrameState> state = renderer.frameState(t);
            std::optional<SceneRenderer::Rows> rows;
            if (vc != previousVideo) previous.reset();
            if (state && previous) rows = frame_reuse::rowsToDraw(renderer, *previous, made, *state);
            if (!rows) previous.reset();  // gives its buffer back before a new one is asked for
            std::optional<SourceFrame> out;
            bool reused = false;
            if (rows && rows->isEmpty()) {
                out = previous->out;
                out->time = t;
                reused = true;
            } else if (std::optional<PlanePool::Buffer> buffer = buffers->acquire()) {
                const SourceFrame* camera = d.camera ? &*d.camera : nullptr;
                Status s;
                if (rows) {
                    frame_reuse::copyRowsOutside(previous->out, buffer->pixels, *rows);
                    s = renderer.renderRowsInto(buffer->pixels, d.screen, camera, t, *rows);
                } else {
                    s = renderer.renderInto(buffer->pixels, d.screen, camera, t);
                }
                if (!s) {
                    log::warning("player: " + s.error().message);
                    previous.reset();
                } else {
                    SourceFrame f;
                    f.format = PixelFormat::bgra;
                    f.premultiplied = true;
                    f.width = buffer->pixels.width;
                    f.height = buffer->pixels.height;
                    f.planes[0] = buffer->pixels.planes[0];
                    f.strides[0] = buffer->pixels.strides[0];
                    f.time = t;
                    f.keeper = std::move(buffer->keeper);
                    out = std::move(f);
                    if (state) {
                        made.state = *state;
                        made.out = *out;
                        previous = std::move(made);
                        previousVideo = vc;
                    } else {
                        previous.reset();
                    }
                }
            }

            double took = hostNow() - began;
            g.lock();
            if (out && !reused) renderSeconds = renderSeconds == 0 ? took : 0.8 * renderSeconds + 0.2 * took;
            if (!out || ep != epoch) continue;
            if (reused) ++stats.framesReused;
            else if (rows) ++stats.framesRedrawnInPart;
            ready.push_back({ep, d.index, std::move(*out), std::move(d)});
            changed.notify_all();
        }
    }

    void presentLoop() {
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

    void audioLoop() {
        pthread_setname_np(pthread_self(), "travo-play-snd");
        constexpr int kChunk = 480;  // 10 ms
        std::unique_ptr<PlayerAudioOutput> out;
        std::unique_ptr<AudioMixer> mixer;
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
                mixer.reset();
                if (out) {
                    g.unlock();
                    out->flush();
                    g.lock();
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
                    auto opened = sounding->composition.openAudioMix(runStart, std::max(runStart, end));
                    if (opened) mixer = std::move(opened.value());
                    else started = opened.error();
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
                auto got = mixer->read(left.data(), right.data(), kChunk);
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
};

Player::Player() : Player(Options{}) {}

Player::Player(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    if (impl_->options.aheadFrames < 1) impl_->options.aheadFrames = 1;
    Impl* p = impl_.get();
    p->decodeThread = std::thread([p] { p->decodeLoop(); });
    p->renderThread = std::thread([p] { p->renderLoop(); });
    p->presentThread = std::thread([p] { p->presentLoop(); });
    p->audioThread = std::thread([p] { p->audioLoop(); });
}

Player::~Player() {
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->stopping = true;
        impl_->changed.notify_all();
        if (impl_->pool) impl_->pool->close();
    }
    for (std::thread* t : {&impl_->decodeThread, &impl_->renderThread, &impl_->presentThread, &impl_->audioThread})
        if (t->joinable()) t->join();
}

Status Player::replaceCurrentItem(std::optional<TravoComposition> composition) {
    std::shared_ptr<ItemState> state;
    if (composition) {
        state = std::make_shared<ItemState>();
        auto decoder = composition->openScreen();
        if (!decoder) return decoder.error();
        state->screen = std::move(decoder.value());
        // The camera is opened even when the renderer leaves it out: a later look may show it.
        if (composition->asset.camera) {
            if (auto camera = composition->openCamera()) {
                state->camera = std::move(camera.value());
                state->cameraEnd = composition->asset.camera->durationSeconds;
            }
        }
        state->duration = composition->asset.duration();
        state->fps = 1.0 / composition->video.frameDuration();
        state->frames = std::max<int64_t>(1, int64_t(std::ceil(state->duration * state->fps - 1e-6)));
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
    p.bumpEpochLocked();
    std::deque<Decoded> sources;
    if (p.playing) {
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
    p.position = p.clockLocked(hostNow());
    p.playing = false;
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
        g.unlock();
        if (completion) completion(false);
        return;
    }
    double rounded = std::round(t * kSeekTimescale) / kSeekTimescale;
    if (!std::isfinite(rounded)) rounded = 0;
    rounded = std::clamp(rounded, 0.0, p.item->duration);
    double now = hostNow();
    p.scrubbing = false;
    p.jumpLocked(rounded, now);
    if (p.playing) p.startRunLocked(now);
    p.seeks.push_back({p.epoch, std::move(completion)});
}

void Player::scrub(double t) {
    std::lock_guard<std::mutex> g(impl_->lock);
    Impl& p = *impl_;
    if (!p.item) return;
    double now = hostNow();
    if (p.playing) {
        p.playing = false;
        ++p.run;
        p.notifyObservers = true;
    }
    double rounded = std::round(t * kSeekTimescale) / kSeekTimescale;
    if (!std::isfinite(rounded)) rounded = 0;
    p.jumpLocked(std::clamp(rounded, 0.0, p.item->duration), now);
    p.scrubbing = true;
}

void Player::endScrub(std::function<void(bool)> completion) {
    double t;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->scrubbing = false;
        t = impl_->clockLocked(hostNow());
    }
    seek(t, std::move(completion));
}

void Player::setPlaybackRange(std::optional<double> reverseEnd, std::optional<double> forwardEnd) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->reverseEnd = reverseEnd;
    impl_->forwardEnd = forwardEnd;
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
    return impl_->playing && impl_->audioDriven;
}

}  // namespace travo
