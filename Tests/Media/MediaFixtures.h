// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small media files made inside a test with the ffmpeg command line, and ffprobe queries.

#include <filesystem>
#include <string>
#include <vector>

namespace travo::test {

// Runs `ffmpeg -hide_banner -loglevel error -y <args>`; fails the test when it fails.
void ffmpeg(const std::string& args);

// A variable-frame-rate movie of `frames` test-pattern frames: ten at 0.1 s spacing, a gap to
// 1.5 s, then frames about 1/30 s apart. `codec` is "libx264" or "libx265".
void makeVariableRateMovie(const std::filesystem::path& path, const std::string& codec = "libx264", int frames = 30,
                           int width = 320, int height = 240);

// Presentation times of the first video stream's frames, as ffprobe reads them.
std::vector<double> frameTimes(const std::filesystem::path& path);

// Presentation times of the first video stream's key frames, ascending, as ffprobe reads them.
std::vector<double> keyFrameTimes(const std::filesystem::path& path);

// One ffprobe value, e.g. probe(file, "v:0", "stream=codec_name").
std::string probe(const std::filesystem::path& path, const std::string& stream, const std::string& entry);

// The built zentrope-cli and a path, each quoted for a shell command line.
std::string cli();
std::string q(const std::filesystem::path& path);

}  // namespace travo::test

#include "Image/SourceFrame.h"

namespace travo::test {

// A synthetic frame that owns its pixels: a diagonal gradient shifted by `seed`, with a bright
// square whose position moves with the seed, so motion and content are visible after encoding.
SourceFrame makeBgraFrame(int width, int height, double time, int seed);
SourceFrame makeYuvFrame(int width, int height, double time, int seed);

// The four-letter names of an MPEG-4/QuickTime file's top-level boxes, in file order.
std::vector<std::string> topLevelAtoms(const std::filesystem::path& path);

}  // namespace travo::test

#include <optional>

#include "Bundle/Recording.h"
#include "Media/TravoComposition.h"

namespace travo::test {

// A flat grey 4:2:0 frame whose luma is 16 + 8 × level: which source frame an output frame
// shows can be read back from one pixel after encoding.
SourceFrame makeLevelFrame(int width, int height, double time, int level);

// Writes a movie of the frames at their times (H.264, QuickTime, no B-frames, near lossless).
void writeMovie(const std::filesystem::path& path, const std::vector<SourceFrame>& frames, double endTime);

// Writes screen.mov from level frames at the given times (H.264, QuickTime, no B-frames).
void writeLevelMovie(const std::filesystem::path& path, int width, int height, const std::vector<double>& times,
                     double endTime);

// A sound file of `seconds` of a sine tone (PCM float in CAF unless the name ends otherwise).
void writeTone(const std::filesystem::path& path, double seconds, double frequency = 440, int sampleRate = 44100);

// A bundle folder with meta.json and events.json for a display recording of size w × h.
Recording makeBundle(const std::filesystem::path& folder, int width, int height, double duration, bool hasCamera = false);

// Fills the canvas with the source frame, stretched; draws the camera frame, when there is one,
// into a 16 × 16 square at the top-left.
class StretchRenderer : public FrameRenderer {
public:
    StretchRenderer(Size canvas, bool drawsCamera = false, double fps = 60)
        : FrameRenderer(ImageRenderer::shared()), canvas_(canvas), camera_(drawsCamera), fps_(fps) {}
    Size canvas() const override { return canvas_; }
    double fps() const override { return fps_; }
    bool drawsCamera() const override { return camera_; }
    Image render(const SourceFrame& frame, const SourceFrame* camera, double t) const override;

private:
    Size canvas_;
    bool camera_;
    double fps_;
};

}  // namespace travo::test
