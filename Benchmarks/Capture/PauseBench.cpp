// SPDX-License-Identifier: GPL-3.0-or-later
// How quickly a recording pauses and resumes, and what a long pause costs in memory: records a
// screen for a while, pauses for PAUSE seconds (reading the process's resident memory every
// second), resumes, records again and prints, for the pause, the time from the request to the
// last frame kept (positive: frames grabbed after the request were kept) and from the resume
// request to the first new frame grabbed and written, plus resident memory at the start of the
// pause, at its middle and at its end, and the CPU time a second spent recording and paused.
//
// usage: PauseBench x11 PAUSE FOLDER [FPS]                     (the X display in $DISPLAY)
//        PauseBench pipewire NODE WIDTH HEIGHT PAUSE FOLDER [FPS]  (a PipeWire screen-cast node)
// pause-figures.sh (X11) and Benchmarks/Wayland/pause-figures.sh (headless GNOME) run it.

#include <cstdio>
#include <sys/resource.h>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "Base/HostClock.h"
#include "Capture/RecordingSession.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/Wayland/PipeWireScreenStream.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"

using namespace travo;

namespace {

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    std::shared_ptr<ScreenSource> source;
    InputLoggerFactory input;
    double pause = 0;
    std::filesystem::path folder;
    int fps = 60;
    if (kind == "x11" && argc >= 4) {
        source = platform::makeX11ScreenSource();
        pause = std::atof(argv[2]);
        folder = argv[3];
        if (argc > 4) fps = std::atoi(argv[4]);
    } else if (kind == "pipewire" && argc >= 7) {
        CapturableDisplay display;
        display.id = 1;
        display.frame = Rect(0, 0, std::atoi(argv[3]), std::atoi(argv[4]));
        display.main = true;
        auto pw = std::make_shared<platform::PipeWireScreenSource>(
            platform::PipeWireRemote{-1, uint32_t(std::strtoul(argv[2], nullptr, 10))}, display,
            std::make_shared<platform::StreamCursor>());
        input = platform::waylandInputRecorderFactory(pw->cursor());
        source = pw;
        pause = std::atof(argv[5]);
        folder = argv[6];
        if (argc > 7) fps = std::atoi(argv[7]);
    } else {
        std::cerr << "usage: PauseBench x11 PAUSE FOLDER [FPS] | PauseBench pipewire NODE WIDTH HEIGHT PAUSE FOLDER [FPS]\n";
        return 2;
    }

    CaptureOptions options;
    options.target = CaptureTarget::mainDisplay();
    options.fps = fps;
    RecordingSession::Services services;
    services.screen = source;
    services.inputLogger = input;
    auto session = RecordingSession::make(folder, options, services);
    auto content = source->capturableContent();
    if (!content) {
        std::cerr << content.error().message << "\n";
        return 1;
    }
    if (Status s = session->prepare(*content); !s) {
        std::cerr << s.error().message << "\n";
        return 1;
    }
    session->begin();
    sleepFor(3);
    const double cpuBefore = cpuSeconds();
    sleepFor(3);
    const double cpuRecording = cpuSeconds() - cpuBefore;
    session->pause();
    const double pausedAt = hostNow();
    const double cpuAtPause = cpuSeconds();
    const double atStart = residentMegabytes();
    double atMiddle = atStart, peak = atStart;
    while (hostNow() - pausedAt < pause) {
        sleepFor(std::min(1.0, pause - (hostNow() - pausedAt)));
        const double now = residentMegabytes();
        peak = std::max(peak, now);
        if (hostNow() - pausedAt < pause / 2 + 0.5) atMiddle = now;
    }
    const double atEnd = residentMegabytes();
    const double cpuPaused = cpuSeconds() - cpuAtPause;
    session->resume();
    sleepFor(3);
    auto finished = session->finish();
    if (!finished) {
        std::cerr << finished.error().message << "\n";
        return 1;
    }
    for (const PauseEdges& e : finished->capture.pauses) {
        std::printf("pause request to last frame kept: %s ms\n",
                    e.lastKept ? std::to_string(int((*e.lastKept - e.pauseRequested) * 1000)).c_str() : "none");
        if (e.resumeRequested)
            std::printf("resume request to first new frame: %s ms\n",
                        e.firstNew ? std::to_string(int((*e.firstNew - *e.resumeRequested) * 1000)).c_str() : "none");
    }
    std::printf(
        "resident memory over a %.0f s pause: %.1f MB at its start, %.1f MB in the middle, %.1f MB at "
        "its end (peak %.1f MB)\n",
        pause, atStart, atMiddle, atEnd, peak);
    std::printf("CPU: %.2f s a second while recording, %.2f s a second while paused\n", cpuRecording / 3,
                cpuPaused / pause);
    std::printf("recording %.2f s, frames written %lld dropped %lld\n", finished->recording.meta.duration,
                (long long)finished->capture.framesWritten, (long long)finished->capture.framesDropped);
    return 0;
}
