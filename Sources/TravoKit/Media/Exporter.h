#pragma once
// Writes the finished video of a recording to an MPEG-4 file: an export-quality scene renderer
// at the look's full resolution, a composition on it, the composition's frames and mixed sound
// read by a CompositionReader and encoded by a MovieWriter (H.264 High or HEVC at
// factor × W × H × 60 bit/s, key frames at least every 2 s, BT.709 tags; AAC 48 kHz stereo
// 192 kbit/s when the recording has sound; the movie header in front).
//
// Two pumps move the samples, video and sound, on one thread each (kVideoQueueLabel,
// kAudioQueueLabel), pulled by the writer's readiness, so only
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

using Progress = std::function<void(double fraction)>;

// How a running export is going, updated on the video pump's thread as frames are written; read
// from any thread (for a progress line).
struct Counts {
    std::atomic<int64_t> framesWritten{0};
    // Frames that showed what the frame before showed: the encoder got that frame's buffer again.
    std::atomic<int64_t> framesReused{0};
    // Frames made from the frame before by drawing again only the rows that changed (the cursor,
    // a pill, part of the screen).
    std::atomic<int64_t> framesRedrawnInPart{0};
};

// The pumps' labels; their threads are named "travo-export-v" and "travo-export-a".
inline constexpr const char* kVideoQueueLabel = "com.quillfen.travo.export.video";
inline constexpr const char* kAudioQueueLabel = "com.quillfen.travo.export.audio";

// Encoder choices that are ours rather than the look's; the defaults are the measured ones
// (docs/architecture.md). Benchmarks override them to compare.
struct Tuning {
    std::string h264Preset = "superfast";
    std::string hevcPreset = "ultrafast";
};
const Tuning& defaultTuning();

// Exports `recording` with `style`, drawn by a scene renderer on `cache` (and its image
// renderer). `zooms` replaces the saved or automatic plan; `trim` limits
// the export to a time range of the recording. Failures are the composition's, the file
// system's, "Couldn't read the recording: ..." (ErrorKind::readFailed) when a source file cannot
// be opened for reading, or "Couldn't write the recording: ..." (ErrorKind::writerFailed) with the
// reason once reading and writing have started.
// `scene` carries the label of the user's own record hotkey, left out of the pills.
// A `url` that is one of the recording's own files (isBundleInput) is refused before anything is
// written.
Status exportRecording(RenderCache& cache, const Recording& recording, const Style& style,
                       const std::optional<ZoomPlan>& zooms,
                       const std::optional<TimeRange>& trim, Codec codec, const std::filesystem::path& url,
                       const Progress& progress, const Tuning& tuning = defaultTuning(),
                       const SceneRendererOptions& scene = {}, Counts* counts = nullptr);

// The same for a composition already built (any frame renderer); writes to `url` directly,
// without `replacing`.
Status writeComposition(const TravoComposition& composition, const std::optional<TimeRange>& trim, Codec codec,
                        const std::filesystem::path& url, const Progress& progress,
                        const Tuning& tuning = defaultTuning(), Counts* counts = nullptr);

// Runs `body` with a temporary location for `url` in a fresh hidden folder beside it (same file
// system), then moves the result to `url` in one rename, replacing any file there atomically. If
// `body` fails, or the rename does, nothing at `url` changes. The temporary folder is removed in
// every case; one left by a process that was killed while writing (its lock is gone with it) is
// removed by the next call for the same folder.
Status replacing(const std::filesystem::path& url, const std::function<Status(const std::filesystem::path&)>& body);

}  // namespace travo::Exporter
