// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompositionReader.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "AudioReader.h"
#include "FrameReuse.h"
#include "MappedSound.h"
#include "Image/PlanePool.h"
#include "VideoDecoder.h"

namespace travo {

// Runs a two-stage pipeline over a time range: decodeLoop() fetches source pictures into
// `decoded`, renderLoop() draws them into pool buffers and queues them in `ready`, and
// nextVideoFrame() takes them from there. Sound has no thread of its own; nextAudio() mixes it in
// the caller's. The queues, the done flags and the state share `lock`, and the one condition
// variable `changed` announces every kind of progress, so each waiter tests its own condition
// again. Completed, failed and cancelled are final states, and the latter two stop both loops.
struct CompositionReader::Impl {
    std::shared_ptr<const FrameRenderer> renderer;
    Options options;
    TimeRange range;  // on the video's time line
    TimeMap map;
    bool mapped = false;  // the map is not the identity
    int64_t frames = 0;
    double fps = 60;
    std::unique_ptr<VideoDecoder> screen;
    std::unique_ptr<VideoDecoder> camera;
    // Recording time from which decodeLoop() no longer asks the camera for pictures.
    double cameraEnd = 0;
    std::unique_ptr<AudioMixer> mixer;
    std::unique_ptr<MappedSound> sound;  // the mixer's sound through the map, when mapped
    // Kept apart from `lock`, so that mixing a chunk doesn't hold up the video threads.
    std::mutex audioLock;                // the mixer belongs to whoever asks for sound
    std::shared_ptr<PlanePool> pool;
    std::atomic<int64_t> reused{0};
    std::atomic<int64_t> redrawnInPart{0};

    // Guarded by `lock`.
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<SourceFrame> ready;
    // Set once the last frame is queued, not once it is taken: `ready` may still hold frames.
    bool videoDone = false;
    bool audioDone = false;
    State state = State::created;
    std::optional<Error> failure;
    std::thread thread;

    bool stopped() {
        std::lock_guard<std::mutex> g(lock);
        return state == State::cancelled || state == State::failed;
    }

    // Takes `lock` itself, so the caller must not hold it. The first error wins; one that comes
    // after a cancel or another failure changes neither the state nor the stored error.
    void fail(const Error& e) {
        std::lock_guard<std::mutex> g(lock);
        if (state == State::reading) {
            state = State::failed;
            failure = e;
        }
        changed.notify_all();
        pool->close();
    }

    // A stream that isn't read counts as done, so a reader with neither video nor mixer completes
    // as soon as it starts.
    void finishIfDone() {
        // Lock held by the caller.
        if (state == State::reading && (videoDone || !options.readVideo) && (audioDone || !mixer))
            state = State::completed;
        changed.notify_all();
    }

    // The decoder runs one step ahead of the compositor on its own thread, so decoding the next
    // source frame overlaps with rendering this one.
    struct Sources {
        double time = 0;           // video time
        double recordingTime = 0;  // what it shows
        SourceFrame screen;
        std::optional<SourceFrame> camera;
    };
    // Counts queued items only: the decode thread may hold a third one, finished and waiting for
    // room.
    static constexpr size_t kDecodeAhead = 2;
    std::deque<Sources> decoded;  // guarded by `lock`
    bool decodeDone = false;      // guarded by `lock`
    std::thread decodeThread;

    // For code that already holds `lock`, such as the wait conditions; stopped() would lock the
    // mutex a second time and hang.
    bool stoppedLocked() const { return state == State::cancelled || state == State::failed; }

    void decodeLoop() {
        for (int64_t k = 0; k < frames; ++k) {
            if (stopped()) return;
            // Computed from k each time instead of adding up steps, so rounding errors don't
            // accumulate: frame 90 at 60 fps lies 1.5 s after the start.
            const double v = range.start + double(k) / fps;
            // Past a cut the decoder seeks rather than decode the frames left out (when a key
            // frame lies between); a sped-up stretch skips the frames between two it shows.
            const double t = mapped ? map.recordingTime(v) : v;
            auto frame = screen->frameAt(t);
            // Without the screen there is no picture, so this error ends the whole reading, unlike
            // a camera error below.
            if (!frame) return fail(frame.error());
            Sources item{v, t, frame.value(), std::nullopt};
            if (camera && t < cameraEnd) {
                auto c = camera->frameAt(t);
                if (c) item.camera = c.value();  // a camera frame that fails only leaves the bubble out
            }
            // Locked only after decoding, so the renderer and the consumer can go on in the
            // meantime.
            std::unique_lock<std::mutex> g(lock);
            changed.wait(g, [&] { return stoppedLocked() || decoded.size() < kDecodeAhead; });
            if (stoppedLocked()) return;
            decoded.push_back(std::move(item));
            changed.notify_all();
        }
        std::lock_guard<std::mutex> g(lock);
        // Tells renderLoop() that an empty queue will not fill again. The early returns above
        // leave it unset; there the stopped state ends the wait.
        decodeDone = true;
        changed.notify_all();
    }

    using Made = frame_reuse::Made;

    void renderLoop() {
        // The last frame drawn, with the state it was drawn in. It holds on to its buffer, which
        // is why the pool has spare ones.
        std::optional<Made> previous;
        for (;;) {
            Sources item;
            {
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [&] { return stoppedLocked() || !decoded.empty() || decodeDone; });
                // Items queued before decodeDone was set are still drawn, as the loop ends only
                // when the queue is empty or reading has stopped.
                if (stoppedLocked() || decoded.empty()) break;
                item = std::move(decoded.front());
                decoded.pop_front();
                changed.notify_all();
            }
            Made made;
            frame_reuse::identify(made, item.screen, item.camera);
            std::optional<SceneRenderer::FrameState> state = renderer ? renderer->frameState(item.recordingTime)
                                                                      : std::nullopt;
            // What changed since the frame before: nothing, only some rows (the cursor, the pill,
            // the part of the screen that changed), or everything.
            std::optional<SceneRenderer::Rows> rows;
            if (state && previous) rows = frame_reuse::rowsToDraw(*renderer, *previous, made, *state);
            // `previous` stays as it is, so the next frame is compared with the one last drawn;
            // only the copy's time changes.
            if (rows && rows->isEmpty()) {
                SourceFrame out = previous->out;
                out.time = item.time;
                ++reused;
                std::lock_guard<std::mutex> g(lock);
                ready.push_back(std::move(out));
                changed.notify_all();
                continue;
            }
            if (!rows) previous.reset();  // gives its buffer back before a new one is asked for
            std::optional<PlanePool::Buffer> buffer = pool->acquire();
            // Leaves videoDone unset. fail() and cancelReading() set the state before they close
            // the pool, so the consumer learns the reason from there.
            if (!buffer) return;
            const SourceFrame* camera = item.camera ? &*item.camera : nullptr;
            if (rows) {
                // The previous frame, with only the changed rows drawn again.
                frame_reuse::copyRowsOutside(previous->out, buffer->pixels, *rows);
                if (Status s = renderer->renderRowsInto(buffer->pixels, item.screen, camera, item.recordingTime, *rows); !s)
                    return fail(s.error());
                ++redrawnInPart;
                previous.reset();
            } else if (Status s = renderer->renderInto(buffer->pixels, item.screen, camera, item.recordingTime); !s) {
                return fail(s.error());
            }
            SourceFrame out;
            out.format = options.videoFormat == BufferFormat::yuv420 ? PixelFormat::yuv420VideoRange : PixelFormat::bgra;
            out.premultiplied = true;
            out.width = buffer->pixels.width;
            out.height = buffer->pixels.height;
            for (int i = 0; i < 3; ++i) {
                out.planes[i] = buffer->pixels.planes[i];
                out.strides[i] = buffer->pixels.strides[i];
            }
            out.time = item.time;
            out.keeper = std::move(buffer->keeper);
            // Without a state there is nothing to compare the next frame with, so this one isn't
            // kept and the next is drawn in full.
            if (state) {
                made.state = *state;
                // This copy shares the keeper, so the buffer is held until both the consumer and
                // `previous` have let go of it.
                made.out = out;
                previous = std::move(made);
            }
            std::lock_guard<std::mutex> g(lock);
            ready.push_back(std::move(out));
            changed.notify_all();
        }
        std::lock_guard<std::mutex> g(lock);
        // After a cancel or a failure the video must not count as done, as frames are missing.
        if (!stoppedLocked()) {
            videoDone = true;
            finishIfDone();
        }
    }
};

CompositionReader::CompositionReader(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

CompositionReader::~CompositionReader() {
    // Must come before the joins: it wakes threads that wait for room, for an item or for a
    // buffer. The threads use the Impl through a plain reference, so they have to end before it
    // goes away.
    cancelReading();
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->decodeThread.joinable()) impl_->decodeThread.join();
}

Result<std::unique_ptr<CompositionReader>> CompositionReader::create(const TravoComposition& composition, Options options) {
    auto impl = std::make_shared<Impl>();
    impl->renderer = composition.video.renderer;
    impl->options = options;
    double D = composition.asset.duration();
    impl->range = options.timeRange.value_or(TimeRange{0, D});
    impl->range.start = std::max(0.0, impl->range.start);
    // Cuts the end to the recording: start 8 with duration 5 in a 10 s recording leaves 2 s. A
    // start past the end gives an empty range, not a negative one.
    impl->range.duration = std::max(0.0, std::min(impl->range.end(), D) - impl->range.start);
    // The range is in recording time; the map turns it into the stretch of video it plays for.
    const TimeRange recorded = impl->range;
    impl->map = composition.timeMap;
    impl->mapped = !impl->map.isIdentity();
    if (impl->mapped) {
        // Both ends are mapped, since edits inside the range change its length: 10 s of recording
        // with a 2 s cut inside play for 8 s.
        const double start = impl->map.videoTime(recorded.start);
        impl->range = TimeRange{start, std::max(0.0, impl->map.videoTime(recorded.end()) - start)};
    }
    impl->fps = 1.0 / composition.video.frameDuration();
    // Counts every k with k/fps before the end: 2.01 s at 60 fps is 120.6, so 121 frames. The
    // small subtraction keeps a product that lands just above a whole number, such as
    // 60.0000000001, from adding a frame.
    impl->frames = std::max<int64_t>(0, int64_t(std::ceil(impl->range.duration * impl->fps - 1e-6)));

    if (options.readVideo) {
        auto screen = composition.openScreen();
        if (!screen) return screen.error();
        impl->screen = std::move(screen.value());
        if (composition.readsCamera()) {
            // A camera that cannot be read only leaves the bubble out.
            if (auto camera = composition.openCamera()) {
                impl->camera = std::move(camera.value());
                impl->cameraEnd = composition.asset.camera->durationSeconds;
            }
        }
        Size canvas = composition.video.renderSize();
        // Two buffers more than the frames in flight: the last rendered frame is kept for reuse,
        // and a frame redrawn in part is made from it in another buffer.
        impl->pool = PlanePool::make(options.videoFormat, int(canvas.width), int(canvas.height),
                                     std::max(1, options.bufferedFrames) + 2);
    }
    if (options.readAudio && composition.audioMix) {
        // Opened over recording time, not the mapped `range`: the sound is read as recorded and
        // MappedSound moves it to video time.
        auto mixer = composition.openAudioMix(recorded.start, recorded.end());
        if (!mixer) return mixer.error();
        impl->mixer = std::move(mixer.value());
        if (impl->mapped) {
            // The lambda keeps a plain pointer. That holds because the Impl owns both objects and
            // declares `mixer` before `sound`, so the sound is destroyed first.
            AudioMixer* m = impl->mixer.get();
            impl->sound = MappedSound::make([m](float* l, float* r, int n) { return m->read(l, r, n); }, impl->map,
                                            recorded.start, recorded.end());
        }
    }
    return std::unique_ptr<CompositionReader>(new CompositionReader(std::move(impl)));
}

const TimeRange& CompositionReader::timeRange() const { return impl_->range; }
bool CompositionReader::hasVideo() const { return impl_->options.readVideo; }
bool CompositionReader::hasAudio() const { return impl_->mixer != nullptr; }
// Derived from the range alone, so it is set even when no video is read.
int64_t CompositionReader::frameCount() const { return impl_->frames; }
int64_t CompositionReader::framesReused() const { return impl_->reused.load(); }
int64_t CompositionReader::framesRedrawnInPart() const { return impl_->redrawnInPart.load(); }
int64_t CompositionReader::screenFramesDecoded() const { return impl_->screen ? impl_->screen->framesDecoded() : 0; }

Status CompositionReader::startReading() {
    Impl& r = *impl_;
    {
        std::lock_guard<std::mutex> g(r.lock);
        // A reader cancelled before its start ends up here too; a reader can't be started twice.
        if (r.state != State::created) return Error("the reader has already started");
        // Set before the threads start, because fail() and finishIfDone() act only in this state.
        r.state = State::reading;
        r.finishIfDone();
    }
    if (r.options.readVideo) {
        r.thread = std::thread([&r] {
            pthread_setname_np(pthread_self(), "travo-compose");
            r.renderLoop();
        });
        r.decodeThread = std::thread([&r] {
            pthread_setname_np(pthread_self(), "travo-decode");
            r.decodeLoop();
        });
    }
    return {};
}

// Call startReading() first: before it, the wait ends at once and the result is empty, just as
// after the last frame.
Result<std::optional<SourceFrame>> CompositionReader::nextVideoFrame() {
    Impl& r = *impl_;
    std::unique_lock<std::mutex> g(r.lock);
    r.changed.wait(g, [&] { return !r.ready.empty() || r.videoDone || r.state != State::reading; });
    // Checked before the queue, so frames still waiting there are not handed out after a failure.
    if (r.state == State::failed) return *r.failure;
    if (r.state == State::cancelled) return Error("reading was cancelled");
    // Checked whatever the done flag says: the state may be completed while the last frames are
    // still queued.
    if (!r.ready.empty()) {
        SourceFrame f = std::move(r.ready.front());
        // No notification is needed, as no thread waits for room in `ready`; drawing waits for a
        // free buffer in the pool instead.
        r.ready.pop_front();
        return std::optional<SourceFrame>(std::move(f));
    }
    return std::optional<SourceFrame>();
}

Result<std::optional<CompositionReader::AudioChunk>> CompositionReader::nextAudio(int maxSamples) {
    Impl& r = *impl_;
    {
        std::lock_guard<std::mutex> g(r.lock);
        if (r.state == State::failed) return *r.failure;
        if (r.state == State::cancelled) return Error("reading was cancelled");
        if (!r.mixer || r.audioDone) return std::optional<AudioChunk>();
    }
    std::lock_guard<std::mutex> a(r.audioLock);
    AudioChunk chunk;
    // Read before the samples are, as reading moves the position on; this is the time of the
    // chunk's first sample.
    chunk.time = r.sound ? r.sound->position() : r.mixer->position();
    chunk.left.resize(maxSamples);
    chunk.right.resize(maxSamples);
    auto n = r.sound ? r.sound->read(chunk.left.data(), chunk.right.data(), maxSamples)
                     : r.mixer->read(chunk.left.data(), chunk.right.data(), maxSamples);
    if (!n) {
        r.fail(n.error());
        return n.error();
    }
    // Only an empty read is the end. A short one is handed out cut to its length: with 300 samples
    // left, a request for 1024 returns 300, and the call after it finds the end.
    if (n.value() == 0) {
        std::lock_guard<std::mutex> g(r.lock);
        r.audioDone = true;
        r.finishIfDone();
        return std::optional<AudioChunk>();
    }
    chunk.left.resize(n.value());
    chunk.right.resize(n.value());
    return std::optional<AudioChunk>(std::move(chunk));
}

CompositionReader::State CompositionReader::state() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->state;
}

std::optional<Error> CompositionReader::error() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    // Filled by a failure only; a cancelled reader has no error here.
    return impl_->failure;
}

void CompositionReader::cancelReading() {
    Impl& r = *impl_;
    {
        std::lock_guard<std::mutex> g(r.lock);
        // A completed or failed reader keeps its state, and with it the stored error. The queues
        // are emptied in any case, so frames not yet taken are lost.
        if (r.state == State::created || r.state == State::reading) r.state = State::cancelled;
        r.ready.clear();
        r.decoded.clear();
        r.changed.notify_all();
    }
    // Closed after the state is set, so a render thread that gets no buffer finds the reader
    // already stopped. Without video there is no pool.
    if (r.pool) r.pool->close();
}

}  // namespace travo
