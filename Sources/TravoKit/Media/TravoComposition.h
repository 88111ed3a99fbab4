#pragma once
// A recording's media on one time line, tied to a frame renderer: the screen video 0..D, the
// system sound and microphone (volumes 0.85 and 1.0, each cut to min(its length, D)), the camera
// video when there is one, a video composition that draws every output frame (canvas size, 1/60 s
// apart) through TravoCompositor, and the audio mix. Nothing is decoded here: readers (the export
// reader, a still grab, the editor's player) open the files named by the tracks.
//
// Thread-safety: TravoComposition, TravoInstruction and VideoComposition are plain values, safe
// to copy and read from any thread; the renderer they point at is immutable.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Base/Geometry.h"
#include "Bundle/Recording.h"
#include "Image/Image.h"
#include "Image/ImageRenderer.h"
#include "Image/SourceFrame.h"
#include "Render/SceneRenderer.h"

namespace travo {

// Draws one output frame: the scene renderer in the application, anything small in tests.
// Implementations are immutable and may be called from several threads.
class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;
    virtual Size canvas() const = 0;       // output pixels
    virtual double fps() const = 0;        // output frames per second
    virtual bool drawsCamera() const = 0;  // whether camera frames are wanted
    // The finished frame for screen frame `frame` (on the video's pixel grid), an optional
    // camera frame (may be null) and recording time t; covering (0, 0, canvas).
    virtual Image render(const SourceFrame& frame, const SourceFrame* camera, double t) const = 0;
    // What the frame at t draws besides its source frames: two times with equal states and the
    // same source frames render the same pixels. Nothing: the frame is always drawn anew.
    virtual std::optional<SceneRenderer::FrameState> frameState(double t) const { return std::nullopt; }
};

// The scene renderer as the compositor's frame renderer.
class SceneFrameRenderer : public FrameRenderer {
public:
    explicit SceneFrameRenderer(std::shared_ptr<const SceneRenderer> scene) : scene_(std::move(scene)) {}
    Size canvas() const override;
    double fps() const override;
    bool drawsCamera() const override;
    Image render(const SourceFrame& frame, const SourceFrame* camera, double t) const override;
    std::optional<SceneRenderer::FrameState> frameState(double t) const override;
    const SceneRenderer& scene() const { return *scene_; }

private:
    std::shared_ptr<const SceneRenderer> scene_;
};

// Seconds.
struct TimeRange {
    double start = 0;
    double duration = 0;
    double end() const { return start + duration; }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

struct CompositionTrack {
    enum class Kind { video, audio };
    int32_t id = 0;
    Kind kind = Kind::video;
    std::filesystem::path file;  // the source file; its first track of `kind`
    TimeRange range;             // inserted at time 0
};

// The time line ("asset"): tracks in the order they were added, all starting at 0.
struct Timeline {
    std::vector<CompositionTrack> tracks;
    double duration() const;
    bool hasAudio() const;
    const CompositionTrack* track(int32_t id) const;
};

struct AudioMixParameters {
    int32_t trackID = 0;
    double volume = 1;  // from time 0, for the whole track
};
struct AudioMix {
    std::vector<AudioMixParameters> inputParameters;
};

struct TravoInstruction {
    TimeRange timeRange;
    bool enablePostProcessing = false;
    bool containsTweening = true;               // every frame is rendered, even when sources repeat
    std::vector<int32_t> requiredSourceTrackIDs;
    int32_t passthroughTrackID = 0;             // none: frames are never passed through untouched
    std::shared_ptr<const FrameRenderer> renderer;
    int32_t trackID = 0;
    std::optional<int32_t> cameraTrackID;
};

struct VideoComposition {
    Size renderSize;               // pixels: the renderer's canvas
    int64_t frameDurationValue = 1;
    int32_t frameDurationTimescale = 60;
    TravoInstruction instruction;  // the one instruction, over 0..duration

    double frameDuration() const { return double(frameDurationValue) / frameDurationTimescale; }
};

struct TravoComposition {
    Timeline asset;
    VideoComposition video;
    std::optional<AudioMix> audioMix;
    std::shared_ptr<const FrameRenderer> renderer;
    int32_t videoTrackID = 0;
    std::optional<int32_t> cameraTrackID;

    static constexpr double kSystemVolume = 0.85;
    static constexpr double kMicrophoneVolume = 1.0;

    // Builds the composition of a recording for a renderer made for it. Fails with "The screen
    // never sent a frame." when screen.mov has no video, or with "Couldn't read the recording: "
    // and the decoder's reason when screen.mov cannot be read at all. Unusable sound files are left out silently; any camera
    // problem only drops the camera track.
    static Result<TravoComposition> make(const Recording& recording, std::shared_ptr<const FrameRenderer> renderer);

    // The video composition alone, to swap a new renderer onto an existing time line.
    static VideoComposition videoComposition(std::shared_ptr<const FrameRenderer> renderer, int32_t trackID,
                                             std::optional<int32_t> cameraTrackID, double duration);
};

// Renders the frames of a composition. One compositor serves one reading run; the reader calls
// it on its own serial thread ("com.quillfen.travo.compositor"), one frame at a time.
class TravoCompositor {
public:
    static constexpr const char* kQueueLabel = "com.quillfen.travo.compositor";

    struct Request {
        double compositionTime = 0;                 // seconds
        const TravoInstruction* instruction = nullptr;
        // The source frame of a track at the composition time, or nothing.
        std::function<std::optional<SourceFrame>(int32_t trackID)> sourceFrame;
        const PixelBuffer* output = nullptr;        // the render context's buffer for this frame
    };

    // Renders the request into its output buffer. Without instruction, screen frame or buffer it
    // fails with "Missing frame" (domain "Travo", code 1); a missing camera frame only leaves
    // the bubble out.
    Status startRequest(const Request& request) const;
    void renderContextChanged() const {}
    void cancelAllPendingVideoCompositionRequests() const {}
};

}  // namespace travo
