#include "TravoComposition.h"

#include <algorithm>
#include <cmath>

#include "AudioReader.h"
#include "Base/Log.h"
#include "Render/SceneRenderer.h"
#include "VideoDecoder.h"

namespace travo {

Size SceneFrameRenderer::canvas() const { return scene_->layout().canvas; }
double SceneFrameRenderer::fps() const { return scene_->fps(); }
bool SceneFrameRenderer::drawsCamera() const { return scene_->drawsCamera(); }
Image SceneFrameRenderer::render(const SourceFrame& frame, const SourceFrame* camera, double t) const {
    return scene_->render(frame, camera, t);
}

std::optional<SceneRenderer::FrameState> SceneFrameRenderer::frameState(double t) const {
    return scene_->frameState(t);
}

double Timeline::duration() const {
    double d = 0;
    for (const auto& t : tracks) d = std::max(d, t.range.end());
    return d;
}

bool Timeline::hasAudio() const {
    return std::any_of(tracks.begin(), tracks.end(),
                       [](const CompositionTrack& t) { return t.kind == CompositionTrack::Kind::audio; });
}

const CompositionTrack* Timeline::track(int32_t id) const {
    for (const auto& t : tracks)
        if (t.id == id) return &t;
    return nullptr;
}

Result<TravoComposition> TravoComposition::make(const Recording& recording, std::shared_ptr<const FrameRenderer> renderer) {
    TravoComposition c;
    int32_t nextID = 1;

    auto screen = VideoDecoder::open(recording.videoURL());
    if (!screen) {
        if (screen.error().is(ErrorKind::noVideoTrack)) return Error(ErrorKind::noFrames);
        return Error(ErrorKind::readFailed, screen.error().message);
    }
    double D = (*screen)->info().durationSeconds;
    if (!(D > 0)) return Error(ErrorKind::noFrames);
    c.videoTrackID = nextID++;
    c.asset.tracks.push_back({c.videoTrackID, CompositionTrack::Kind::video, recording.videoURL(), {0, D}});

    std::vector<AudioMixParameters> mix;
    const std::pair<const char*, double> sounds[] = {{"system.caf", kSystemVolume}, {"mic.caf", kMicrophoneVolume}};
    for (const auto& [name, volume] : sounds) {
        auto file = recording.folder / name;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) continue;
        auto sound = AudioReader::open(file);
        if (!sound) {
            log::debug("leaving out " + file.string() + ": " + sound.error().message);
            continue;
        }
        double A = (*sound)->durationSeconds();
        if (!(A > 0)) continue;
        int32_t id = nextID++;
        c.asset.tracks.push_back({id, CompositionTrack::Kind::audio, file, {0, std::min(A, D)}});
        mix.push_back({id, volume});
    }
    if (!mix.empty()) c.audioMix = AudioMix{mix};

    if (recording.meta.hasCamera.value_or(false)) {
        std::error_code ec;
        if (std::filesystem::exists(recording.cameraURL(), ec)) {
            auto camera = VideoDecoder::open(recording.cameraURL());
            if (camera && (*camera)->info().durationSeconds > 0) {
                int32_t id = nextID++;
                double C = (*camera)->info().durationSeconds;
                c.asset.tracks.push_back({id, CompositionTrack::Kind::video, recording.cameraURL(), {0, std::min(C, D)}});
                c.cameraTrackID = id;
            } else if (!camera) {
                log::debug("no camera track: " + camera.error().message);
            }
        }
    }

    c.renderer = renderer;
    c.video = videoComposition(std::move(renderer), c.videoTrackID, c.cameraTrackID, D);
    return c;
}

VideoComposition TravoComposition::videoComposition(std::shared_ptr<const FrameRenderer> renderer, int32_t trackID,
                                                    std::optional<int32_t> cameraTrackID, double duration) {
    VideoComposition v;
    v.renderSize = renderer->canvas();
    v.frameDurationValue = 1;
    v.frameDurationTimescale = std::max(1, int32_t(std::lround(renderer->fps())));
    TravoInstruction& in = v.instruction;
    in.timeRange = {0, duration};
    in.trackID = trackID;
    if (cameraTrackID && renderer->drawsCamera()) in.cameraTrackID = cameraTrackID;
    in.requiredSourceTrackIDs = {trackID};
    if (in.cameraTrackID) in.requiredSourceTrackIDs.push_back(*in.cameraTrackID);
    in.renderer = std::move(renderer);
    return v;
}

Status TravoCompositor::startRequest(const Request& request) const {
    const TravoInstruction* instruction = request.instruction;
    if (!instruction || !instruction->renderer || !request.output || !request.sourceFrame)
        return Error(ErrorKind::missingFrame);
    std::optional<SourceFrame> screen = request.sourceFrame(instruction->trackID);
    if (!screen || !screen->isValid()) return Error(ErrorKind::missingFrame);
    double t = request.compositionTime;
    std::optional<SourceFrame> camera;
    if (instruction->cameraTrackID) {
        camera = request.sourceFrame(*instruction->cameraTrackID);
        if (camera && !camera->isValid()) camera.reset();
    }
    Image image = instruction->renderer->render(*screen, camera ? &*camera : nullptr, t);
    ImageRenderer::shared().render(image, *request.output, Point{0, 0});
    return {};
}

}  // namespace travo
