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
#include <vector>

#include "Base/Error.h"
#include "Bundle/Recording.h"
#include "Bundle/KeyNames.h"
#include "Bundle/Style.h"
#include "Library/SavedEdits.h"
#include "Motion/ZoomPlan.h"
#include "Render/SceneRenderer.h"
#include "Timeline/TimeMap.h"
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
    Codec codec = Codec::h264;                                      // MP4 only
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

// Everything an export is made from, as one value: what the caller shows or keeps, filled once
// by the caller (the editor from what it shows, the library and the command line from the
// bundle, `fromBundle`). The exporter reads no bundle file itself: the plan, trim and edits here
// are what it draws. Redactions are not part of it yet (nothing draws them).
//
// Thread-safety: a plain value, copied freely between threads; `fromBundle` blocks on file reads.
struct Job {
    Recording recording;
    // The look; its exportStyle says the file's format, frame rate, quality and GIF size.
    Style style;
    ZoomPlan plan;
    // The part of the recording to export, in recording time; none: all of it. The cuts and
    // speed-ups apply inside it.
    std::optional<Library::Trim> trim;
    std::vector<TimeEdit> edits;
    // What is hidden: the regions by hand and whether the logged password fields are.
    Redactions redactions;
    // How the shortcut pills write their keys, and the app's own record hotkey, never shown as a
    // pill.
    KeyNames keyNames = KeyNames::words;
    std::string hotkeyLabel = SceneRendererOptions().hotkeyLabel;
    Codec codec = Codec::h264;  // MP4 only

    // The text that identifies the file this job makes (Library::exportKey: look, zooms, trim,
    // pills' key names and hotkey, edits, hidden regions; an HEVC MP4 adds its codec), so that an unchanged
    // export is reused.
    std::string key() const;
    // The file in the library's root: one per recording and format (Library::exportURL).
    std::filesystem::path libraryFile() const;
    // The file's format, codec and quality, from the look and `codec`.
    Output output() const;
    // The trim as the reader's range.
    std::optional<TimeRange> timeRange() const;
    // The pills' settings and the edits as the scene renderer takes them.
    SceneRendererOptions sceneOptions() const;

    // What the bundle keeps for `recording`: its effective zoom plan for `style` (zooms.json, else
    // the automatic plan), its trim.json, its edits.json and its redactions.json (none when damaged).
    static Job fromBundle(Recording recording, Style style, KeyNames keyNames = KeyNames::words,
                          std::string hotkeyLabel = SceneRendererOptions().hotkeyLabel);
};

// Exports `job` into `url`, drawn by a scene renderer on `cache` (and its image renderer). The
// frame rate and the GIF's size are the look's. Failures are the composition's, the file
// system's, "Couldn't read the recording: ..." (ErrorKind::readFailed) when a source file cannot
// be opened for reading, "Couldn't write the recording: ..." (ErrorKind::writerFailed) with the
// reason once reading and writing have started, or ErrorKind::cancelled.
// A `url` that is one of the recording's own files (isBundleInput) is refused before anything is
// written.
Status exportRecording(RenderCache& cache, const Job& job, const std::filesystem::path& url, const Progress& progress,
                       const Tuning& tuning = defaultTuning(), Counts* counts = nullptr);

// The same for a composition already built (any frame renderer, whose canvas and frame rate are
// the file's); writes to `url` directly, without `replacing`.
Status writeComposition(const TravoComposition& composition, const std::optional<TimeRange>& trim, const Output& output,
                        const std::filesystem::path& url, const Progress& progress,
                        const Tuning& tuning = defaultTuning(), Counts* counts = nullptr);

// Runs `body` with a temporary location for `url` in a fresh hidden folder beside it (same file
// system), then moves the result to `url` in one rename, replacing any file there atomically. If
// `body` fails, or the rename does, nothing at `url` changes. The temporary folder is removed in
// every case; one left by a process that was killed while writing (its lock is gone with it) is
// removed by the next call for the same folder.
Status replacing(const std::filesystem::path& url, const std::function<Status(const std::filesystem::path&)>& body);

}  // namespace travo::Exporter
