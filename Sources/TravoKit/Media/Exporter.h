// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes the finished video of a recording to a file: an export-quality scene renderer, a
// composition on it, the composition's frames (and mixed sound) read by a CompositionReader.
//
// - MP4: H.264 High or HEVC at factor × W × H × fps bit/s (fps 30 or 60 from the look; the
//   look's "high" quality gives 1.5 times that), key frames at least every 2 s, BT.709 tags; AAC
//   48 kHz stereo 192 kbit/s when the recording has sound; the movie header in front.
// - WebM: VP9 (libvpx, real time, factor 0.09) with the same rate rules; Opus 48 kHz stereo
//   192 kbit/s.
// - GIF: the same renderer draws the frames straight at the GIF's size (the look's gifWidth, the
//   height in the canvas's shape) and frame rate, looping, no sound (GifWriter: one palette for
//   the export, frame differencing with transparency). The frames are read twice, once for the
//   palette and once to write.
//
// Two pumps move the samples of MP4 and WebM, video and sound, on one thread each
// (kVideoQueueLabel, kAudioQueueLabel), pulled by the writer's readiness, so only
// a few frames are in memory at any time. The file appears at its destination only when it is
// complete (see `replacing`).
//
// Every function blocks until it is done; callers run it off their UI thread. `progress` is
// called on the video pump's thread while writing and once more with exactly 1 from the calling
// thread when the file is finished.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Error.h"
#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "Motion/ZoomPlan.h"
#include "Render/SceneRenderer.h"
#include "TravoComposition.h"

namespace travo::Exporter {

enum class Codec { h264, hevc };

// Only "h264" and "hevc" parse (case matters).
std::optional<Codec> codecFromString(std::string_view rawValue);
std::string rawValue(Codec codec);
// Bits per pixel per frame: 0.14 for H.264, 0.09 for HEVC.
double bitRateFactor(Codec codec);
// factor × W × H × fps, truncated.
int64_t bitRate(Codec codec, int width, int height, double fps);

using Format = ExportStyle::Format;

// What file an export writes. MP4 in H.264 unless told otherwise.
struct Output {
    Format format = Format::mp4;
    Codec codec = Codec::h264;  // MP4 only
    ExportStyle::Quality quality = ExportStyle::Quality::standard;  // MP4 and WebM

    Output() = default;
    Output(Codec c) : codec(c) {}    // NOLINT(google-explicit-constructor): an MP4 in that codec
    Output(Format f) : format(f) {}  // NOLINT(google-explicit-constructor)
};

// factor × W × H × fps × the quality's scale, truncated; the factor is the codec's (VP9: 0.09).
// GIF has no bit rate: 0.
int64_t bitRate(const Output& output, int width, int height, double fps);

using Progress = std::function<void(double fraction)>;

// How a running export is going, updated on the video pump's thread as frames are written; read
// from any thread (for a progress line). `cancelRequested`, set from any thread, stops the export:
// it then fails with ErrorKind::cancelled and leaves nothing at its destination.
struct Counts {
    std::atomic<int64_t> framesWritten{0};
    // Frames that showed what the frame before showed: the encoder got that frame's buffer again.
    std::atomic<int64_t> framesReused{0};
    // Frames made from the frame before by drawing again only the rows that changed (the cursor,
    // a pill, part of the screen).
    std::atomic<int64_t> framesRedrawnInPart{0};
    std::atomic<bool> cancelRequested{false};
};

// The pumps' labels; their threads are named "travo-export-v" and "travo-export-a".
inline constexpr const char* kVideoQueueLabel = "com.quillfen.travo.export.video";
inline constexpr const char* kAudioQueueLabel = "com.quillfen.travo.export.audio";

// Encoder choices that are ours rather than the look's; the defaults are the measured ones
// (docs/architecture.md). Benchmarks override them to compare.
struct Tuning {
    std::string h264Preset = "superfast";
    std::string hevcPreset = "ultrafast";
    std::string vp9Deadline = "realtime";
};
const Tuning& defaultTuning();

// Exports `recording` with `style`, drawn by a scene renderer on `cache` (and its image
// renderer), into the format `output` names (its quality is taken from the look, as are the frame
// rate and the GIF's size). `zooms` replaces the saved or automatic plan; `trim` limits
// the export to a time range of the recording (recording time; the cuts and speed-ups apply
// inside it). The edits are `scene.edits`, or without them the bundle's edits.json. Failures are the composition's, the file
// system's, "Couldn't read the recording: ..." (ErrorKind::readFailed) when a source file cannot
// be opened for reading, "Couldn't write the recording: ..." (ErrorKind::writerFailed) with the
// reason once reading and writing have started, or ErrorKind::cancelled.
// `scene` carries the label of the user's own record hotkey, left out of the pills.
// A `url` that is one of the recording's own files (isBundleInput) is refused before anything is
// written.
Status exportRecording(RenderCache& cache, const Recording& recording, const Style& style,
                       const std::optional<ZoomPlan>& zooms,
                       const std::optional<TimeRange>& trim, const Output& output, const std::filesystem::path& url,
                       const Progress& progress, const Tuning& tuning = defaultTuning(),
                       const SceneRendererOptions& scene = {}, Counts* counts = nullptr);

// The same for a composition already built (any frame renderer, whose canvas and frame rate are
// the file's); writes to `url` directly, without `replacing`.
Status writeComposition(const TravoComposition& composition, const std::optional<TimeRange>& trim,
                        const Output& output, const std::filesystem::path& url, const Progress& progress,
                        const Tuning& tuning = defaultTuning(), Counts* counts = nullptr);

// Runs `body` with a temporary location for `url` in a fresh hidden folder beside it (same file
// system), then moves the result to `url` in one rename, replacing any file there atomically. If
// `body` fails, or the rename does, nothing at `url` changes. The temporary folder is removed in
// every case; one left by a process that was killed while writing (its lock is gone with it) is
// removed by the next call for the same folder.
Status replacing(const std::filesystem::path& url, const std::function<Status(const std::filesystem::path&)>& body);

}  // namespace travo::Exporter
