// SPDX-License-Identifier: GPL-3.0-or-later
#include "TravoComposition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "AudioReader.h"
#include "Base/Log.h"
#include "Render/SceneRenderer.h"
#include "VideoDecoder.h"

namespace travo {

// Draws single output frames through a FrameRenderer, and gathers a recording's files into a
// composition that readers can play or export. make() opens the screen, sound and camera files,
// takes their lengths and cuts the sounds and camera to the screen's duration. The decoders it
// opened wait in a state shared by all copies of the composition, guarded by one lock. The open
// calls take them from there, and open the file again once a slot is empty.
Status FrameRenderer::renderInto(const PixelBuffer& output, const SourceFrame& frame, const SourceFrame* camera,
                                 double t) const {
    return renderRowsInto(output, frame, camera, t, {0, output.height});
}

// A frame can't be drawn without a screen picture or a buffer, so either one missing is an error.
// A bad camera frame is treated as no camera. The end row is exclusive: a full frame 1080 high is
// rows 0 to 1080.
Status FrameRenderer::renderRowsInto(const PixelBuffer& output, const SourceFrame& frame, const SourceFrame* camera,
                                     double t, SceneRenderer::Rows rows) const {
    if (!frame.isValid() || !output.planes[0] || output.width <= 0 || output.height <= 0)
        return Error(ErrorKind::missingFrame);
    if (camera && !camera->isValid()) camera = nullptr;
    images_.renderRows(render(frame, camera, t), output, Point{0, 0}, rows.first, rows.end);
    return {};
}

// The base class is initialised first, so `scene` is still filled when its image renderer is read
// and is moved only afterwards. Holding the scene matters because the base keeps just a reference
// to that image renderer.
SceneFrameRenderer::SceneFrameRenderer(std::shared_ptr<const SceneRenderer> scene)
    : FrameRenderer(scene->imageRenderer()), scene_(std::move(scene)) {}
Size SceneFrameRenderer::canvas() const { return scene_->layout().canvas; }
double SceneFrameRenderer::fps() const { return scene_->fps(); }
bool SceneFrameRenderer::drawsCamera() const { return scene_->drawsCamera(); }
Image SceneFrameRenderer::render(const SourceFrame& frame, const SourceFrame* camera, double t) const {
    return scene_->render(frame, camera, t);
}

std::optional<SceneRenderer::FrameState> SceneFrameRenderer::frameState(double t) const {
    return scene_->frameState(t);
}

std::optional<SceneRenderer::Rows> SceneFrameRenderer::changedRows(const SceneRenderer::FrameState& a,
                                                                   const SceneRenderer::FrameState& b,
                                                                   SceneRenderer::Rows screenRows) const {
    return scene_->changedRows(a, b, screenRows);
}

// 29.97 fps becomes 30. A rate below 0.5 would round to 0 and is raised to 1, since
// frameDuration() divides by the result.
int32_t VideoComposition::frameRate() const { return std::max(1, int32_t(std::lround(renderer->fps()))); }

// Guarded by `lock`: each decoder is handed out once, then the slot is empty.
struct TravoComposition::Opened {
    // Covers all the slots and is held only while something is moved out; files are opened anew
    // after it is released.
    std::mutex lock;
    std::unique_ptr<VideoDecoder> screen;
    std::unique_ptr<VideoDecoder> camera;
    std::vector<std::unique_ptr<AudioReader>> sounds;  // one per audioMix input, in its order
};

// Only the screen video is required. Sounds and the camera are left out when they can't be used,
// and the composition is still made.
Result<TravoComposition> TravoComposition::make(const Recording& recording, std::shared_ptr<const FrameRenderer> renderer,
                                                const std::vector<TimeEdit>& edits) {
    TravoComposition c;
    c.opened_ = std::make_shared<Opened>();
    Opened& opened = *c.opened_;

    auto screen = openScreenVideo(recording.videoURL());
    if (!screen) return screen.error();
    // D bounds the sound and camera tracks and is the length the time map covers. It is read here
    // because the decoder is moved away below.
    double D = (*screen)->info().durationSeconds;
    c.asset.screen = {recording.videoURL(), D};
    c.timeMap = TimeMap(edits, D);
    opened.screen = std::move(screen.value());

    std::vector<AudioMixParameters> mix;
    const std::pair<const char*, double> sounds[] = {{"system.caf", kSystemVolume}, {"mic.caf", kMicrophoneVolume}};
    for (const auto& [name, volume] : sounds) {
        auto file = recording.folder / name;
        std::error_code ec;
        // The error_code overload doesn't throw, so a file that can't be checked is treated as
        // absent.
        if (!std::filesystem::exists(file, ec)) continue;
        auto sound = AudioReader::open(file);
        if (!sound) {
            log::debug("leaving out " + file.string() + ": " + sound.error().message);
            continue;
        }
        double A = (*sound)->durationSeconds();
        // Written as a negation so that NaN is refused along with zero and negative lengths.
        if (!(A > 0)) continue;
        // The two lists grow together, because openAudioMix() pairs them by index; a sound skipped
        // above enters neither. A sound of 12.5 s over a 12 s screen is cut to 12 s.
        mix.push_back({{file, std::min(A, D)}, volume, std::string_view(name) == "mic.caf"});
        opened.sounds.push_back(std::move(sound.value()));
    }
    // Left unset when no sound was usable, which openAudioMix() answers with an empty pointer and
    // no error.
    if (!mix.empty()) c.audioMix = AudioMix{mix};

    // A recording that doesn't say whether it has a camera counts as having none, even if the file
    // exists.
    if (recording.meta.hasCamera.value_or(false)) {
        std::error_code ec;
        if (std::filesystem::exists(recording.cameraURL(), ec)) {
            auto camera = VideoDecoder::open(recording.cameraURL());
            if (camera && !fitsFrameBudget((*camera)->info().width, (*camera)->info().height)) {
                // A camera that opens and fits but has no length matches none of these branches,
                // so it gets no track and no log line.
                log::debug("no camera track: " + frameBudgetText("camera.mov", (*camera)->info()));
            } else if (camera && (*camera)->info().durationSeconds > 0) {
                c.asset.camera = CompositionTrack{recording.cameraURL(), std::min((*camera)->info().durationSeconds, D)};
                opened.camera = std::move(camera.value());
            } else if (!camera) {
                log::debug("no camera track: " + camera.error().message);
            }
        }
    }

    c.video = videoComposition(std::move(renderer));
    return c;
}

// Checks in turn that the file opens, has a length, has no overlong gap between frames and has
// frames within the memory limit. The first failure is the one returned.
Result<std::unique_ptr<VideoDecoder>> TravoComposition::openScreenVideo(const std::filesystem::path& videoURL) {
    auto screen = VideoDecoder::open(videoURL);
    if (!screen) {
        // A readable file without a video track is told apart from one that can't be read, whose
        // error carries the decoder's own message.
        if (screen.error().is(ErrorKind::noVideoTrack)) return Error(ErrorKind::noFrames);
        return Error(ErrorKind::readFailed, screen.error().message);
    }
    const VideoInfo& info = (*screen)->info();
    if (!(info.durationSeconds > 0)) return Error(ErrorKind::noFrames);
    // The work of an export follows the time line; a movie whose frames lie far apart (or a
    // length it declares beyond its frames) would have it render and write for hours what two
    // frames hold. Our recorder writes a frame at least every second.
    const std::string name = videoURL.filename().string();
    if (info.longestFrameGapSeconds > kMaxScreenFrameGapSeconds) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s: %.1f s pass without a frame, in %.1f s of %lld frames; a recording has "
                      "one at least every %.0f s",
                      name.c_str(), info.longestFrameGapSeconds, info.durationSeconds,
                      static_cast<long long>(info.frameCount), kMaxScreenFrameGapSeconds);
        return Error(ErrorKind::readFailed, text);
    }
    if (!fitsFrameBudget(info.width, info.height)) return Error(ErrorKind::readFailed, frameBudgetText(name, info));
    return screen;
}

// The product is taken in 64 bits because an int would overflow for large sizes. 8192 × 8192 × 4
// bytes is exactly the limit and passes; 8193 × 8192 doesn't.
bool TravoComposition::fitsFrameBudget(int width, int height) {
    return width > 0 && height > 0 && int64_t(width) * int64_t(height) * 4 <= kMaxFrameBytes;
}

// Megabytes are decimal here, so the limit of 256 × 2^20 bytes reads as 268 MB. A text too long
// for the buffer is cut short by snprintf.
std::string TravoComposition::frameBudgetText(const std::string& name, const VideoInfo& info) {
    char text[200];
    std::snprintf(text, sizeof text, "%s: its frames of %d × %d pixels take %.0f MB each; at most %.0f MB fit",
                  name.c_str(), info.width, info.height, double(info.width) * double(info.height) * 4 / 1e6,
                  double(kMaxFrameBytes) / 1e6);
    return text;
}

Status TravoComposition::checkScreenVideo(const std::filesystem::path& videoURL) {
    auto screen = openScreenVideo(videoURL);
    if (!screen) return screen.error();
    // A header that reads but frames that don't (a cut or overwritten file) fail an export at its
    // first frame.
    auto first = (*screen)->next();
    if (!first) return Error(ErrorKind::readFailed, first.error().message);
    // A result without an error may still hold no frame, which means the video ended before its
    // first picture.
    if (!first.value()) return Error(ErrorKind::noFrames);
    return {};
}

// Clamps the range to the time line before mapping it. With D = 10, a range from 8 s lasting 5 s
// ends at 10 and gives 2 s; one that starts past D gives 0. If 2 s inside the range are cut, the
// mapped length is 2 s shorter.
double TravoComposition::videoDuration(const std::optional<TimeRange>& range) const {
    const double D = asset.duration();
    const double start = std::clamp(range ? range->start : 0.0, 0.0, D);
    const double end = std::clamp(range ? range->end() : D, start, D);
    if (timeMap.isIdentity()) return end - start;
    return timeMap.videoTime(end) - timeMap.videoTime(start);
}

VideoComposition TravoComposition::videoComposition(std::shared_ptr<const FrameRenderer> renderer) {
    return VideoComposition{std::move(renderer)};
}

// The member pointer picks the slot. Moving the decoder out leaves the slot null, so of several
// callers just one gets it and the others get null. A composition not built by make() has no
// shared state and also gives null.
std::unique_ptr<VideoDecoder> TravoComposition::takeOpened(std::unique_ptr<VideoDecoder> Opened::*slot) const {
    if (!opened_) return nullptr;
    std::lock_guard<std::mutex> g(opened_->lock);
    return std::move((*opened_).*slot);
}

// Reopening skips the checks of openScreenVideo(), which make() has already run on this file.
Result<std::unique_ptr<VideoDecoder>> TravoComposition::openScreen() const {
    if (auto screen = takeOpened(&Opened::screen)) return screen;
    return VideoDecoder::open(asset.screen.file);
}

// Asking without a camera track is an error, so callers check readsCamera() or the asset first.
Result<std::unique_ptr<VideoDecoder>> TravoComposition::openCamera() const {
    if (!asset.camera) return Error("the composition has no camera track");
    if (auto camera = takeOpened(&Opened::camera)) return camera;
    return VideoDecoder::open(asset.camera->file);
}

Result<std::unique_ptr<AudioMixer>> TravoComposition::openAudioMix(double start, double end) const {
    if (!audioMix) return std::unique_ptr<AudioMixer>();
    std::vector<std::unique_ptr<AudioReader>> readers;
    if (opened_) {
        std::lock_guard<std::mutex> g(opened_->lock);
        // The first caller takes all the readers at once, whatever its start and end. Later
        // callers find the list empty.
        readers = std::move(opened_->sounds);
        // A moved-from vector is only promised to be valid, not empty, so it is emptied
        // explicitly.
        opened_->sounds.clear();
    }
    std::vector<AudioMixer::Input> inputs;
    for (size_t i = 0; i < audioMix->inputParameters.size(); ++i) {
        const AudioMixParameters& p = audioMix->inputParameters[i];
        AudioMixer::Input input{p.track.file, p.volume, p.track.durationSeconds, nullptr, p.voice};
        // Without a reader left over from make(), the input carries a null reader beside its file
        // path.
        if (i < readers.size()) input.reader = std::move(readers[i]);
        inputs.push_back(std::move(input));
    }
    // The cleanup settings are passed as a pointer into this composition, or null for the plain
    // mix.
    return AudioMixer::open(std::move(inputs), start, end, voiceCleanup ? &*voiceCleanup : nullptr);
}

}  // namespace travo
