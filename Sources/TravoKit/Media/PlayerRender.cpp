// SPDX-License-Identifier: GPL-3.0-or-later
// The render thread ("travo-play-ren"): renders decoded source frames into the pool's BGRA buffers
// ahead of the clock, showing a frame that draws the same again and drawing only the changed rows
// of one that differs little from the frame before.

#include <pthread.h>

#include <optional>

#include "Base/HostClock.h"
#include "Base/Log.h"
#include "FrameReuse.h"
#include "PlayerImpl.h"

namespace travo {

using namespace player_detail;

void Player::Impl::renderLoop() {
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
        if (playing && !wanted && item && d.index < item->index(clockLocked(hostNow()) + renderSeconds))
            continue;  // too late
        std::shared_ptr<const VideoComposition> vc = video;
        std::shared_ptr<PlanePool> buffers = pool;
        std::shared_ptr<ItemState> drawn = item;
        uint64_t ep = epoch;
        g.unlock();

        double began = hostNow();
        double t = double(d.index) * vc->frameDuration();
        const double at = drawn ? drawn->sourceTime(t) : t;  // the recording time it shows
        const FrameRenderer& renderer = *vc->renderer;
        frame_reuse::Made made;
        frame_reuse::identify(made, d.screen, d.camera);
        std::optional<SceneRenderer::FrameState> state = renderer.frameState(at);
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
                s = renderer.renderRowsInto(buffer->pixels, d.screen, camera, at, *rows);
            } else {
                s = renderer.renderInto(buffer->pixels, d.screen, camera, at);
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

}  // namespace travo
