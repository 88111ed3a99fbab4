// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a reader of a recording's finished video reads: the screen file and its duration D, the
// sound inputs with their volumes and cuts (system sound 0.85, microphone 1.0, each cut to
// min(its length, D)), the camera file when there is one, and the video composition: the frame
// renderer that draws every output frame (canvas size, 1/fps apart). Readers (the export reader,
// a still grab, the editor's player) decode the files and call the frame renderer themselves.
//
// `make` opens every file once, to learn its duration, and keeps what it opened for the first
// reader: each decoder goes to the first `open...` call that asks for it, so an export or a
// still opens nothing twice; a later reader (the player's next sound run, a second export)
// opens the files anew.
//
// The time map: a composition may carry the cuts and speed-ups of the recording (a TimeMap over
// the screen's 0 … D). Its readers then read the video's time line: frame k of a range shows the
// recording at map.recordingTime(start + k / fps), and the sound goes through the same map. A
// range (a trim) is always given in recording time; its ends stay where they are and the map
// applies inside them, so the range plays for map.videoTime(end) - map.videoTime(start) seconds.
// Without edits the map is the identity and video time is recording time.
//
// Thread-safety: TravoComposition and VideoComposition are values, safe to copy and read from
// any thread; copies share the files `make` opened, and the open... calls may come from any
// thread. The frame renderer they point at is immutable.

#include <cstdint>
#include <filesystem>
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
#include "Media/AudioReader.h"
#include "Media/VideoDecoder.h"
#include "Render/SceneRenderer.h"
#include "Timeline/TimeMap.h"

namespace travo {

class AudioMixer;
struct VoiceCleanup;
class SceneRenderer;
class VideoDecoder;

// Draws one output frame: the scene renderer in the application, anything small in tests.
// Implementations are immutable and may be called from several threads.
class FrameRenderer {
public:
    // `images` draws the frames into buffers; it must outlive the frame renderer.
    explicit FrameRenderer(const ImageRenderer& images) : images_(images) {}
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
    // The rows in which frames of two states can differ, drawn from the same camera frame and
    // from screen frames that differ in `screenRows` (none: the same picture); nothing:
    // anywhere.
    virtual std::optional<SceneRenderer::Rows> changedRows(const SceneRenderer::FrameState& a,
                                                           const SceneRenderer::FrameState& b,
                                                           SceneRenderer::Rows screenRows) const {
        return std::nullopt;
    }

    // Draws render(...) into `output`, which must be canvas-sized. Fails with "Missing frame"
    // (domain "Travo", code 1) when the screen frame is invalid or the buffer has no pixels; an
    // invalid camera frame only leaves the bubble out.
    Status renderInto(const PixelBuffer& output, const SourceFrame& frame, const SourceFrame* camera, double t) const;
    // The same, writing only `rows` of `output`; the other rows keep what they hold.
    Status renderRowsInto(const PixelBuffer& output, const SourceFrame& frame, const SourceFrame* camera, double t,
                          SceneRenderer::Rows rows) const;

    const ImageRenderer& images() const { return images_; }

private:
    const ImageRenderer& images_;
};

// The scene renderer as the frame renderer; frames are drawn by the scene's own image renderer.
class SceneFrameRenderer : public FrameRenderer {
public:
    explicit SceneFrameRenderer(std::shared_ptr<const SceneRenderer> scene);
    Size canvas() const override;
    double fps() const override;
    bool drawsCamera() const override;
    Image render(const SourceFrame& frame, const SourceFrame* camera, double t) const override;
    std::optional<SceneRenderer::FrameState> frameState(double t) const override;
    std::optional<SceneRenderer::Rows> changedRows(const SceneRenderer::FrameState& a, const SceneRenderer::FrameState& b,
                                                   SceneRenderer::Rows screenRows) const override;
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

// A source file on the time line, from time 0.
struct CompositionTrack {
    std::filesystem::path file;  // its first track of the kind the owner names
    double durationSeconds = 0;  // how much of it plays: cut to the screen's duration
};

// The time line ("asset"): the screen video 0..D and the camera video when there is one.
struct Timeline {
    CompositionTrack screen;
    std::optional<CompositionTrack> camera;
    double duration() const { return screen.durationSeconds; }
};

// One sound input: its file, cut to `track.durationSeconds`, at `volume` for the whole track.
struct AudioMixParameters {
    CompositionTrack track;
    double volume = 1;
    bool voice = false;  // the microphone
};
struct AudioMix {
    std::vector<AudioMixParameters> inputParameters;  // system sound first, then the microphone
};

// How every output frame is drawn: by `renderer`, on its canvas, 1 / round(fps) s apart.
struct VideoComposition {
    std::shared_ptr<const FrameRenderer> renderer;

    Size renderSize() const { return renderer->canvas(); }
    int32_t frameRate() const;  // whole frames per second, at least 1
    double frameDuration() const { return 1.0 / frameRate(); }
};

struct TravoComposition {
    Timeline asset;
    VideoComposition video;
    std::optional<AudioMix> audioMix;  // nothing when the recording has no usable sound
    TimeMap timeMap;                   // over 0 … asset.duration(); the identity without edits
    // "Enhance voice": how the microphone is cleaned up in the mix (AudioReader.h); nothing: the
    // plain mix. Set by the reader's owner (the editor, the exporter) after make.
    std::optional<VoiceCleanup> voiceCleanup;

    static constexpr double kSystemVolume = 0.85;
    static constexpr double kMicrophoneVolume = 1.0;

    // Builds the composition of a recording for a renderer made for it. Fails with "The screen
    // never sent a frame." when screen.mov has no video, or with "Couldn't read the recording: "
    // and the decoder's reason when screen.mov cannot be read at all. Unusable sound files are
    // left out silently; any camera problem only drops the camera track. `edits` make its time
    // map (none: the identity).
    static Result<TravoComposition> make(const Recording& recording, std::shared_ptr<const FrameRenderer> renderer,
                                         const std::vector<TimeEdit>& edits = {});

    // What a recording's movies may hold. The longest stretch of screen.mov without a frame
    // (our recorder writes one at least every second): the work of an export or of the player
    // follows the time line, and is bounded by the frames only so. The memory one decoded frame
    // of screen.mov or camera.mov may take (BGRA): 64 million pixels, 8192 × 8192 (an export holds
    // a few such frames at a time, with the canvas and the encoder's).
    static constexpr double kMaxScreenFrameGapSeconds = 10;
    static constexpr int64_t kMaxFrameBytes = int64_t(256) << 20;
    static bool fitsFrameBudget(int width, int height);
    static std::string frameBudgetText(const std::string& name, const VideoInfo& info);

    // Opens a recording's screen video as make() does, with its failures (also a movie whose
    // frames lie further apart, or are larger, than the limits above): the movie an export works
    // from, or why there is none.
    static Result<std::unique_ptr<VideoDecoder>> openScreenVideo(const std::filesystem::path& videoURL);
    // Whether an export could play a recording's screen video: opened as make() opens it, and
    // its first frame decoded. The reason it can't, else success.
    static Status checkScreenVideo(const std::filesystem::path& videoURL);

    // The length of the video a range of recording time (nothing: the whole time line) plays for.
    double videoDuration(const std::optional<TimeRange>& range = std::nullopt) const;

    // The video composition alone, to swap a new renderer onto an existing time line.
    static VideoComposition videoComposition(std::shared_ptr<const FrameRenderer> renderer);

    // Whether readers decode camera frames: the time line has a camera and the renderer draws it.
    bool readsCamera() const { return asset.camera && video.renderer->drawsCamera(); }

    // The decoders of the screen and the camera (fails without a camera), and the sound mixed
    // from `start` to `end` seconds (nothing when there is no sound): the ones `make` opened if
    // no reader took them yet, else newly opened. Fail with the decoder's error.
    Result<std::unique_ptr<VideoDecoder>> openScreen() const;
    Result<std::unique_ptr<VideoDecoder>> openCamera() const;
    Result<std::unique_ptr<AudioMixer>> openAudioMix(double start, double end) const;

private:
    struct Opened;  // the files make opened, not yet taken by a reader
    std::unique_ptr<VideoDecoder> takeOpened(std::unique_ptr<VideoDecoder> Opened::*slot) const;
    std::shared_ptr<Opened> opened_;
};

}  // namespace travo
