// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exporter.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "Base/UsableCpus.h"
#include "CompositionReader.h"
#include "GifWriter.h"
#include "SoundActivity.h"
#include "MovieWriter.h"
#include "Render/SceneRenderer.h"
#include "Library/Library.h"
#include "Timeline/Edits.h"

namespace travo::Exporter {

namespace {

std::string describeOr(const std::optional<Error>& e, const char* fallback) {
    return e && !e->message.empty() ? e->message : fallback;
}

}  // namespace

std::optional<Codec> codecFromString(std::string_view raw) {
    if (raw == "h264") return Codec::h264;
    if (raw == "hevc") return Codec::hevc;
    return std::nullopt;
}

std::string rawValue(Codec codec) { return codec == Codec::h264 ? "h264" : "hevc"; }

double bitRateFactor(Codec codec) { return codec == Codec::h264 ? 0.14 : 0.09; }

int64_t bitRate(Codec codec, int width, int height, double fps) {
    // The factors are not exact in binary: 0.09 × 1920 × 1080 × 60 lands a hair under 11 197 440.
    return int64_t(std::floor(bitRateFactor(codec) * width * height * fps + 1e-6));
}

int64_t bitRate(const Output& output, int width, int height, double fps) {
    if (output.format == Format::gif) return 0;
    double factor = output.format == Format::webm ? 0.09 : bitRateFactor(output.codec);
    return int64_t(std::floor(factor * ExportStyle::bitRateScale(output.quality) * width * height * fps + 1e-6));
}

const Tuning& defaultTuning() {
    static const Tuning tuning;
    return tuning;
}

namespace {

constexpr const char* kTemporaryPrefix = ".zentrope-export-";
constexpr const char* kLockName = ".lock";

// Removes the temporary folders that exports into `parent` left behind when they were killed.
// A writer holds an exclusive lock on its folder's lock file for as long as it runs, and the
// kernel drops that lock when the process ends however it ends; so a folder whose lock can be
// taken has no writer. A folder still without a lock file is one being set up right now, unless
// it is older than a minute.
void removeAbandonedFolders(const std::filesystem::path& parent) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeEc;
        if (name.rfind(kTemporaryPrefix, 0) != 0 || !it->is_directory(typeEc) || it->is_symlink(typeEc)) continue;
        fs::path lockPath = it->path() / kLockName;
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        bool abandoned = false;
        if (fd >= 0) {
            abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        } else if (errno == ENOENT) {
            auto age = fs::file_time_type::clock::now() - fs::last_write_time(it->path(), typeEc);
            abandoned = !typeEc && age > std::chrono::minutes(1);
        }
        if (abandoned) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace

Status replacing(const std::filesystem::path& url, const std::function<Status(const std::filesystem::path&)>& body) {
    namespace fs = std::filesystem;
    fs::path parent = url.parent_path().empty() ? fs::path(".") : url.parent_path();
    removeAbandonedFolders(parent);
    std::string pattern = (parent / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return Error("can't make a temporary folder in " + parent.string() + ": " + std::strerror(errno), "POSIX", errno);
    fs::path folder(pattern);
    // Held until this function returns; it marks the folder as in use (removeAbandonedFolders).
    int lockFd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
    auto cleanup = [&] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
    };
    fs::path temporary = folder / url.filename();
    Status s = body(temporary);
    if (!s) {
        cleanup();
        return s;
    }
    // rename() swaps the new file in under the old name in one step; readers of the old file
    // keep what they opened.
    if (std::rename(temporary.c_str(), url.c_str()) != 0) {
        int code = errno;
        cleanup();
        return Error("can't move the finished file to " + url.string() + ": " + std::strerror(code), "POSIX", code);
    }
    cleanup();
    return {};
}

namespace {

bool cancelRequested(const Counts* counts) { return counts && counts->cancelRequested.load(); }

// Two passes over the range: the palette's, then the file's. The second replays the frames the
// writer kept from the first when they fitted its memory, and reads them again otherwise. Progress
// runs from 0 to one half over the first and on to 1 over the second.
Status writeGif(const TravoComposition& composition, const std::optional<TimeRange>& trim,
                const std::filesystem::path& url, const Progress& progress, Counts* counts) {
    Size canvas = composition.video.renderSize();
    GifWriter::Settings settings;
    settings.width = int(canvas.width);
    settings.height = int(canvas.height);
    auto created = GifWriter::create(url, settings);
    if (!created) return Error(ErrorKind::writerFailed, created.error().message);
    GifWriter& writer = **created;
    const double fps = composition.video.frameRate();
    TimeRange range;
    int64_t frames = 0;
    // Each pass is half of the bar.
    auto report = [&](int pass, double time) {
        if (progress)
            progress((pass + std::clamp((time - range.start) / std::max(range.duration, 0.001), 0.0, 1.0)) / 2);
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && writer.keptAll()) {
            if (Status s = writer.start(range.start); !s) return Error(ErrorKind::writerFailed, s.error().message);
            Status replayed = writer.replayKept([&](double time) -> Status {
                if (cancelRequested(counts)) return Error(ErrorKind::cancelled);
                if (counts) ++counts->framesWritten;
                report(1, time);
                return {};
            });
            if (!replayed) {
                writer.cancel();
                if (replayed.error().kind == ErrorKind::cancelled) return replayed.error();
                return Error(ErrorKind::writerFailed, replayed.error().message);
            }
            break;
        }
        CompositionReader::Options readOptions;
        readOptions.timeRange = trim;
        readOptions.readAudio = false;
        readOptions.videoFormat = BufferFormat::bgra;
        auto reader = CompositionReader::create(composition, readOptions);
        if (!reader) return Error(ErrorKind::readFailed, reader.error().message);
        range = (*reader)->timeRange();
        frames = (*reader)->frameCount();
        if (frames == 0)
            return Error("nothing to export: the range " + std::to_string(range.start) + " s to " +
                         std::to_string(range.end()) + " s holds no video");
        if (Status s = (*reader)->startReading(); !s)
            return Error(ErrorKind::writerFailed,
                         s.error().message.empty() ? "can't read the recording" : s.error().message);
        if (pass == 1)
            if (Status s = writer.start(range.start); !s) return Error(ErrorKind::writerFailed, s.error().message);
        for (;;) {
            if (cancelRequested(counts)) {
                (*reader)->cancelReading();
                writer.cancel();
                return Error(ErrorKind::cancelled);
            }
            auto next = (*reader)->nextVideoFrame();
            if (!next) {
                writer.cancel();
                return Error(ErrorKind::writerFailed,
                             next.error().message.empty() ? "reading failed" : next.error().message);
            }
            if (!next.value()) break;
            const SourceFrame& frame = *next.value();
            Status s = pass == 0 ? writer.addToPalette(frame) : writer.append(frame);
            if (!s) {
                (*reader)->cancelReading();
                writer.cancel();
                return Error(ErrorKind::writerFailed, s.error().message);
            }
            if (counts) {
                if (pass == 1) ++counts->framesWritten;
                counts->framesReused = (*reader)->framesReused();
                counts->framesRedrawnInPart = (*reader)->framesRedrawnInPart();
            }
            report(pass, frame.time);
        }
        if ((*reader)->state() == CompositionReader::State::failed) {
            writer.cancel();
            return Error(ErrorKind::writerFailed, describeOr((*reader)->error(), "reading failed"));
        }
    }
    // The last frame lasts one frame, as in the movies.
    if (Status s = writer.finish(range.start + double(frames) / fps); !s)
        return Error(ErrorKind::writerFailed, s.error().message);
    if (progress) progress(1.0);
    return {};
}

}  // namespace

Status writeComposition(const TravoComposition& composition, const std::optional<TimeRange>& trim, const Output& output,
                        const std::filesystem::path& url, const Progress& progress, const Tuning& tuning, Counts* counts) {
    if (output.format == Format::gif) return writeGif(composition, trim, url, progress, counts);
    const bool webm = output.format == Format::webm;
    const double fps = composition.video.frameRate();
    CompositionReader::Options readOptions;
    readOptions.timeRange = trim;
    readOptions.videoFormat = BufferFormat::yuv420;
    auto created = CompositionReader::create(composition, readOptions);
    if (!created) return Error(ErrorKind::readFailed, created.error().message);
    CompositionReader& reader = **created;
    const TimeRange range = reader.timeRange();
    if (reader.frameCount() == 0)
        return Error("nothing to export: the range " + std::to_string(range.start) + " s to " +
                     std::to_string(range.end()) + " s holds no video");

    Size canvas = composition.video.renderSize();
    int width = int(canvas.width), height = int(canvas.height);
    MovieWriter::Settings settings;
    settings.container = webm ? MovieWriter::Container::webm : MovieWriter::Container::mpeg4;
    settings.fastStart = !webm;
    MovieWriter::VideoSettings& v = settings.video;
    const Codec codec = output.codec;
    v.codec = webm                   ? MovieWriter::Codec::vp9
              : codec == Codec::h264 ? MovieWriter::Codec::h264
                                     : MovieWriter::Codec::hevc;
    v.width = width;
    v.height = height;
    v.bitRate = bitRate(output, width, height, fps);
    v.expectedFrameRate = fps;
    v.maxKeyFrameIntervalSeconds = 2;
    v.preset = webm ? tuning.vp9Deadline : codec == Codec::h264 ? tuning.h264Preset : tuning.hevcPreset;
    v.profile = !webm && codec == Codec::h264 ? "high" : "";
    v.timeScale = int(fps);
    // x264's automatic count is 1.5 frame threads per core, each holding its own frames: at 4K
    // that alone is about 230 MB more than one thread per core (measured on 2 cores), while the
    // decoder and the renderer keep the other cores busy anyway.
    v.threads = usableCpuCount();
    if (reader.hasAudio())
        settings.audio = MovieWriter::AudioSettings{webm ? MovieWriter::AudioCodec::opus : MovieWriter::AudioCodec::aac,
                                                    48000, 2, 192000};
    auto writerCreated = MovieWriter::create(url, settings);
    if (!writerCreated) return writerCreated.error();
    MovieWriter& writer = **writerCreated;

    if (Status s = reader.startReading(); !s)
        return Error(ErrorKind::writerFailed, s.error().message.empty() ? "can't read the recording" : s.error().message);
    if (Status s = writer.start(range.start); !s) {
        reader.cancelReading();
        return Error(ErrorKind::writerFailed, s.error().message.empty() ? "can't write the file" : s.error().message);
    }

    std::atomic<bool> stop{false};
    Status videoResult, audioResult;

    std::thread videoPump([&] {
        pthread_setname_np(pthread_self(), "travo-export-v");
        for (;;) {
            writer.waitUntilReady(MovieWriter::Track::video);
            if (cancelRequested(counts)) {
                // Wakes the sound pump, which waits for the video to move on.
                writer.markFinished(MovieWriter::Track::video);
                stop = true;
            }
            if (stop) break;
            auto next = reader.nextVideoFrame();
            if (!next || !next.value()) {
                writer.markFinished(MovieWriter::Track::video);
                break;
            }
            const SourceFrame& frame = *next.value();
            if (counts) {
                ++counts->framesWritten;
                counts->framesReused = reader.framesReused();
                counts->framesRedrawnInPart = reader.framesRedrawnInPart();
            }
            if (progress) progress(std::clamp((frame.time - range.start) / std::max(range.duration, 0.001), 0.0, 1.0));
            if (Status s = writer.appendVideo(frame); !s) {
                writer.markFinished(MovieWriter::Track::video);
                videoResult = Error(ErrorKind::writerFailed, "couldn't append video (" + s.error().message + ")");
                stop = true;
                break;
            }
        }
    });
    std::thread audioPump;
    if (reader.hasAudio()) {
        audioPump = std::thread([&] {
            pthread_setname_np(pthread_self(), "travo-export-a");
            for (;;) {
                writer.waitUntilReady(MovieWriter::Track::audio);
                if (stop) break;
                auto next = reader.nextAudio(1024);
                if (!next || !next.value()) {
                    writer.markFinished(MovieWriter::Track::audio);
                    break;
                }
                const auto& chunk = *next.value();
                const float* planes[2] = {chunk.left.data(), chunk.right.data()};
                if (Status s = writer.appendAudio(planes, chunk.sampleCount()); !s) {
                    writer.markFinished(MovieWriter::Track::audio);
                    audioResult = Error(ErrorKind::writerFailed, "couldn't append audio (" + s.error().message + ")");
                    stop = true;
                    break;
                }
            }
        });
    }
    videoPump.join();
    if (audioPump.joinable()) audioPump.join();

    if (cancelRequested(counts)) {
        reader.cancelReading();
        writer.cancel();
        return Error(ErrorKind::cancelled);
    }
    if (!videoResult || !audioResult) {
        reader.cancelReading();
        writer.cancel();
        return !videoResult ? videoResult : audioResult;
    }
    if (reader.state() == CompositionReader::State::failed) {
        writer.cancel();
        return Error(ErrorKind::writerFailed, describeOr(reader.error(), "reading failed"));
    }
    if (Status s = writer.finish(); !s || writer.state() != MovieWriter::State::completed)
        return Error(ErrorKind::writerFailed, !s && !s.error().message.empty() ? s.error().message : "writing failed");
    if (progress) progress(1.0);
    return {};
}

std::string Job::key() const {
    std::string text = Library::exportKey(style, plan, trim, keyNames, hotkeyLabel, edits, redactions);
    // Added only for HEVC, so that the keys of the H.264 files every caller wrote stay current.
    if (style.exportStyle.format == Format::mp4 && codec != Codec::h264) text += "|" + rawValue(codec);
    return text;
}

std::filesystem::path Job::libraryFile() const { return Library::exportURL(recording, style.exportStyle.format); }

Output Job::output() const {
    Output o(style.exportStyle.format);
    o.codec = codec;
    o.quality = style.exportStyle.quality;
    return o;
}

std::optional<TimeRange> Job::timeRange() const {
    if (!trim) return std::nullopt;
    return TimeRange{trim->start, trim->duration()};
}

SceneRendererOptions Job::sceneOptions() const {
    SceneRendererOptions options;
    options.hotkeyLabel = hotkeyLabel;
    options.keyNames = keyNames;
    options.edits = edits;
    options.redactions = redactions;
    return options;
}

Job Job::fromBundle(Recording recording, Style style, KeyNames keyNames, std::string hotkeyLabel) {
    Job job;
    job.plan = ZoomPlan::effective(recording, style);
    job.trim = Library::savedTrim(recording.folder, recording.meta.duration);
    job.edits = Edits::load(recording).edits;                    // a damaged edits.json counts as none
    job.redactions = RedactionFile::load(recording).redactions;  // so does redactions.json
    job.recording = std::move(recording);
    job.style = std::move(style);
    job.keyNames = keyNames;
    job.hotkeyLabel = std::move(hotkeyLabel);
    return job;
}

Status exportRecording(RenderCache& cache, const Job& job, const std::filesystem::path& url, const Progress& progress,
                       const Tuning& tuning, Counts* counts) {
    const Recording& recording = job.recording;
    if (isBundleInput(recording.folder, url))
        return Error("won't write over " + url.string() + ": it is part of the recording being exported");
    return replacing(url, [&](const std::filesystem::path& temporary) -> Status {
        const Style& style = job.style;
        const ExportStyle& choices = style.exportStyle;
        Size canvas = style.canvasSize(recording.contentRect(0).size);
        double fps = choices.frameRate;
        if (choices.format == Format::gif) {
            // The GIF's frames come from the same renderer, drawn at the GIF's own size: one
            // resampling of the screen picture, not a second one of a full-size frame.
            canvas = choices.gifSize(canvas);
            fps = choices.gifFrameRate;
        }
        SceneRendererOptions options = job.sceneOptions();
        if (choices.format == Format::gif) {
            // A GIF's few frames a second: the camera is blurred as in the video's 60, so a pan's
            // text stays legible, and the pointer is drawn sharp, one pointer however fast it
            // moves; the background is the video's, scaled down.
            if (options.shutterFrameRate <= 0) options.shutterFrameRate = std::max(fps, 60.0);
            options.pointerMotionBlur = false;
            if (!options.backdropCanvas) options.backdropCanvas = style.canvasSize(recording.contentRect(0).size);
        }
        auto scene = std::make_shared<SceneRenderer>(cache, recording, style, canvas,
                                                     SceneRenderer::Quality::exportQuality, fps, job.plan, options);
        auto composition = TravoComposition::make(recording, std::make_shared<SceneFrameRenderer>(scene), job.edits);
        if (!composition) return composition.error();
        // "Enhance voice" changes only a mix with a microphone; a GIF has no sound.
        if (style.enhanceVoice && choices.format != Format::gif && composition->audioMix &&
            std::any_of(composition->audioMix->inputParameters.begin(), composition->audioMix->inputParameters.end(),
                        [](const AudioMixParameters& p) { return p.voice; }))
            composition->voiceCleanup = VoiceCleanup{SoundActivity::forRecording(recording.folder).speech,
                                                     style.duckComputerSound, true};
        return writeComposition(*composition, job.timeRange(), job.output(), temporary, progress, tuning, counts);
    });
}

}  // namespace travo::Exporter
