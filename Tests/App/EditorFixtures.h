// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real recordings for the editor's tests: screen.mov made by ffmpeg from its moving test
// picture, an optional tone as system.caf, and meta.json/events.json with clicks the planner
// turns into zooms.

#include <filesystem>
#include <optional>
#include <string>

#include <QtTest>

#include "Bundle/Recording.h"
#include "TempDir.h"

namespace travo::test {

// Makes a real recording folder on disk for a test. The fields of EditorBundle choose the length,
// size, clicks, sound and kind, and makeEditorBundle turns them into a screen video, an optional
// 440 Hz tone, metadata and an event log. The folder is created first because ffmpeg writes into
// it; the Recording is saved last and returned for the test to open or alter.
struct EditorBundle {
    double durationSeconds = 10;
    int width = 640, height = 360;
    bool clicks = true;
    bool sound = false;
    std::optional<std::string> appName;
    CaptureKind kind = CaptureKind::display;
};

inline Recording makeEditorBundle(const std::filesystem::path& folder, const EditorBundle& b = {}) {
    std::filesystem::create_directories(folder);
    std::string size = std::to_string(b.width) + "x" + std::to_string(b.height);
    auto run = runCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -t " +
                          std::to_string(b.durationSeconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 '" +
                          (folder / "screen.mov").string() + "'");
    if (run.status != 0) qFatal("ffmpeg failed");
    if (b.sound) {
        run = runCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                         std::to_string(b.durationSeconds) + " -c:a pcm_f32le '" + (folder / "system.caf").string() + "'");
        if (run.status != 0) qFatal("ffmpeg failed");
    }
    RecordingMeta meta;
    meta.created = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    meta.kind = b.kind;
    meta.appName = b.appName;
    meta.captureRect = Rect(0, 0, b.width, b.height);
    meta.scale = 1;
    meta.videoSize = Size{double(b.width), double(b.height)};
    meta.duration = b.durationSeconds;
    EventLog events;
    if (b.clicks) {
        // Clicks far apart in time and place: the planner zooms in on each.
        const double spots[][3] = {{1.0, 100, 80}, {4.5, 500, 280}, {8.0, 120, 300}, {14.0, 600, 60}, {20.0, 80, 320}};
        for (const auto& s : spots) {
            // A click at or after the end is left out: the default 10 s keep the ones at 1, 4.5
            // and 8 s, and a 2 s bundle keeps just the first.
            if (s[0] >= b.durationSeconds) continue;
            // Half a second of pointer positions, 50 ms apart and all on the click's own spot,
            // leads up to the click; for the first one they start at 0.5 s.
            for (double t = s[0] - 0.5; t < s[0]; t += 0.05) events.moves.insert(events.moves.end(), {t, s[1], s[2]});
            events.clicks.push_back({s[0], s[1], s[2], 0, true});
            events.clicks.push_back({s[0] + 0.1, s[1], s[2], 0, false});
        }
    }
    Recording r(folder, meta, events);
    Status saved = r.save();
    if (!saved) qFatal("%s", saved.error().message.c_str());
    return r;
}

}  // namespace travo::test
