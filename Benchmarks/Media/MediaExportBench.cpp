// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of export_vs_ffmpeg.sh.
//   media_export_bench bundle FOLDER SECONDS WIDTH HEIGHT
//       writes meta.json and events.json of a display recording with pointer moves, clicks, a
//       burst of typing and a shortcut (screen.mov is made by the script)
//   media_export_bench still-bundle FOLDER SECONDS WIDTH HEIGHT
//       the same for a mostly still recording: the pointer rests except on its way to four
//       clicks, typing all along
//   media_export_bench export BUNDLE OUT.mp4 PRESET hd|uhd
//       exports with the default look at that resolution and the given x264 preset; prints the
//       wall time in seconds; CUTS="5-25,35-55" cuts those ranges (seconds of the recording) out;
//       REGIONS=3 hides three regions all along (two blurred, one pixelated), as a user hides a
//       few secrets
//   media_export_bench gif BUNDLE OUT.gif FPS WIDTH
//       exports a GIF with the default look at that frame rate and width; prints the wall time
//   media_export_bench frames BUNDLE FPS WIDTH
//       writes the frames that GIF export renders (BGRA, the GIF's size, raw) to standard output,
//       for the reference side of gif_vs_ffmpeg.sh; prints the wall time on stderr
//   media_export_bench gif-size BUNDLE WIDTH
//       prints the GIF's size, "WxH"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Bundle/Recording.h"
#include "Media/CompositionReader.h"
#include "Media/Exporter.h"
#include "Timeline/Edits.h"
#include "Motion/ZoomPlan.h"

using namespace travo;

static int makeBundle(const std::string& folder, double seconds, double w, double h, bool still = false) {
    std::filesystem::create_directories(folder);
    RecordingMeta meta;
    meta.created = dateNow();
    meta.kind = CaptureKind::display;
    meta.captureRect = Rect(0, 0, w / 2, h / 2);  // a 2x display
    meta.scale = 2;
    meta.videoSize = Size{w, h};
    meta.duration = seconds;
    meta.tracksKeys = true;
    EventLog events;
    // The pointer wanders, then travels to each click and rests there a moment.
    const double clicks[][3] = {{5, 400, 300}, {15, 1100, 650}, {25, 300, 180}, {42, 1200, 200}};
    for (double t = 0; t < seconds; t += 1.0 / 60) {
        double x = 720 + 500 * std::sin(t * 0.31), y = 450 + 300 * std::cos(t * 0.23);
        if (still) x = 720, y = 450;
        for (const auto& c : clicks)
            if (std::abs(t - c[0]) < 1.5) x = c[1], y = c[2];
        events.moves.insert(events.moves.end(), {t, x, y});
    }
    for (const auto& c : clicks) {
        events.clicks.push_back({c[0], c[1], c[2], 0, true});
        events.clicks.push_back({c[0] + 0.12, c[1], c[2], 0, false});
    }
    for (double t = still ? 0 : 30; t < (still ? seconds : 34); t += 0.15) events.keys.push_back({t, std::nullopt});
    events.keys.push_back({50, std::string("⌘S")});
    events.carets.push_back({30, Rect(100, 150, 2, 18)});
    Recording r(folder, meta, events);
    if (Status s = r.save(); !s) {
        std::cerr << s.error().message << "\n";
        return 1;
    }
    return 0;
}

static int runExport(const std::string& bundle, const std::string& out, const std::string& preset, bool uhd) {
    auto rec = Recording::load(bundle);
    if (!rec) {
        std::cerr << rec.error().message << "\n";
        return 1;
    }
    Style style;
    style.resolution = uhd ? Style::Resolution::uhd : Style::Resolution::hd;
    if (std::getenv("NO_MOTION_BLUR")) style.motionBlur = false;
    if (std::getenv("NO_ZOOM")) style.zoom = Style::Zoom::off;
    Exporter::Tuning tuning;
    tuning.h264Preset = preset;
    ImageRenderer images;
    RenderCache cache(images);
    // The cuts are CUTS only: none from the bundle.
    Exporter::Job job;
    job.style = style;
    job.plan = ZoomPlan::effective(*rec, style);
    if (const char* cuts = std::getenv("CUTS")) {
        std::string list = cuts;
        for (size_t at = 0; at < list.size();) {
            size_t comma = list.find(',', at);
            std::string range = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            size_t dash = range.find('-');
            if (dash == std::string::npos) {
                std::cerr << "CUTS takes START-END,START-END...\n";
                return 2;
            }
            job.edits.push_back({std::stod(range.substr(0, dash)), std::stod(range.substr(dash + 1)),
                                 TimeEdit::Kind::cut, 1});
            at = comma == std::string::npos ? list.size() : comma + 1;
        }
    }
    if (const char* regions = std::getenv("REGIONS")) {
        const int n = std::atoi(regions);
        const Rect screen = rec->meta.captureRect;
        for (int i = 0; i < n; ++i)
            job.redactions.regions.push_back({Rect(screen.minX() + screen.width() * (0.1 + 0.28 * i),
                                                   screen.minY() + screen.height() * 0.2, screen.width() * 0.22,
                                                   screen.height() * 0.08),
                                              0, rec->meta.duration + 1,
                                              i == 2 ? Redaction::Style::pixelate : Redaction::Style::blur});
    }
    Exporter::Counts counts;
    auto start = std::chrono::steady_clock::now();
    job.recording = std::move(*rec);
    Status s = Exporter::exportRecording(cache, job, out, nullptr, tuning, &counts);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!s) {
        std::cerr << s.error().message << "\n";
        return 1;
    }
    std::printf("%.3f\n", seconds);
    std::fprintf(stderr, "%lld frames: %lld reused, %lld redrawn in part\n", (long long)counts.framesWritten.load(),
                 (long long)counts.framesReused.load(), (long long)counts.framesRedrawnInPart.load());
    return 0;
}

static Style gifStyle(int fps, int width) {
    Style style;
    style.exportStyle.gifFrameRate = fps;
    style.exportStyle.gifWidth = width;
    return style;
}

static int runGif(const std::string& bundle, const std::string& out, int fps, int width) {
    auto rec = Recording::load(bundle);
    if (!rec) {
        std::cerr << rec.error().message << "\n";
        return 1;
    }
    Style style = gifStyle(fps, width);
    ImageRenderer images;
    RenderCache cache(images);
    Exporter::Counts counts;
    auto start = std::chrono::steady_clock::now();
    style.exportStyle.format = ExportStyle::Format::gif;
    Exporter::Job job;
    job.plan = ZoomPlan::effective(*rec, style);
    job.edits = Edits::load(*rec).edits;
    job.style = style;
    job.recording = std::move(*rec);
    Status s = Exporter::exportRecording(cache, job, out, nullptr, Exporter::defaultTuning(), &counts);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!s) {
        std::cerr << s.error().message << "\n";
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}

// The frames as the GIF export renders them: the same renderer, size and frame rate.
static int runFrames(const std::string& bundle, int fps, int width) {
    auto rec = Recording::load(bundle);
    if (!rec) {
        std::cerr << rec.error().message << "\n";
        return 1;
    }
    Style style = gifStyle(fps, width);
    ImageRenderer images;
    RenderCache cache(images);
    auto start = std::chrono::steady_clock::now();
    Size canvas = style.exportStyle.gifSize(style.canvasSize(rec->contentRect(0).size));
    SceneRendererOptions sceneOptions;
    sceneOptions.shutterFrameRate = std::max(double(fps), 60.0);  // as the GIF export draws
    sceneOptions.backdropCanvas = style.canvasSize(rec->contentRect(0).size);
    sceneOptions.pointerMotionBlur = false;
    auto scene = std::make_shared<SceneRenderer>(cache, *rec, style, canvas, SceneRenderer::Quality::exportQuality,
                                                 double(fps), ZoomPlan::effective(*rec, style), sceneOptions);
    auto composition = TravoComposition::make(*rec, std::make_shared<SceneFrameRenderer>(scene));
    if (!composition) {
        std::cerr << composition.error().message << "\n";
        return 1;
    }
    CompositionReader::Options options;
    options.readAudio = false;
    options.videoFormat = BufferFormat::bgra;
    auto reader = CompositionReader::create(*composition, options);
    if (!reader || !(*reader)->startReading()) return 1;
    for (;;) {
        auto next = (*reader)->nextVideoFrame();
        if (!next) return 1;
        if (!next.value()) break;
        const SourceFrame& f = *next.value();
        for (int y = 0; y < f.height; ++y)
            std::fwrite(f.planes[0] + size_t(y) * f.strides[0], 1, size_t(f.width) * 4, stdout);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%.3f\n", seconds);
    return 0;
}

static int printGifSize(const std::string& bundle, int width) {
    auto rec = Recording::load(bundle);
    if (!rec) return 1;
    Style style = gifStyle(15, width);
    Size size = style.exportStyle.gifSize(style.canvasSize(rec->contentRect(0).size));
    std::printf("%dx%d\n", int(size.width), int(size.height));
    return 0;
}

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "still-bundle" && argc == 6)
        return makeBundle(argv[2], std::stod(argv[3]), std::stod(argv[4]), std::stod(argv[5]), true);
    if (what == "bundle" && argc == 6)
        return makeBundle(argv[2], std::stod(argv[3]), std::stod(argv[4]), std::stod(argv[5]));
    if (what == "export" && argc == 6) return runExport(argv[2], argv[3], argv[4], std::string(argv[5]) == "uhd");
    if (what == "gif" && argc == 6) return runGif(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]));
    if (what == "gif-size" && argc == 4) return printGifSize(argv[2], std::stoi(argv[3]));
    if (what == "frames" && argc == 5) return runFrames(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
    std::cerr << "usage: media_export_bench bundle FOLDER SECONDS WIDTH HEIGHT | export BUNDLE OUT PRESET hd|uhd\n";
    return 2;
}
