// SPDX-License-Identifier: GPL-3.0-or-later
// Records one PipeWire screen-cast node for a number of seconds through the same path as
// `zentrope-cli record` on Wayland (PipeWire stream with the cursor as metadata, 4:2:0
// conversion, the screen recorder and its H.264 writer, the input logger, the bundle), without the
// portal's dialog: wayland-vs-gstreamer.sh hands it a node of the compositor's own screen cast.
//
// usage: WaylandRecordBench NODE WIDTH HEIGHT SECONDS FOLDER [FPS]
// Prints "frames written N dropped M" on standard output.

#include <cstdlib>
#include <iostream>
#include <thread>

#include "Base/HostClock.h"
#include "Capture/RecordingSession.h"
#include "Platform/Linux/Wayland/PipeWireScreenStream.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"

using namespace travo;
using namespace travo::platform;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: WaylandRecordBench NODE WIDTH HEIGHT SECONDS FOLDER [FPS]\n";
        return 2;
    }
    const uint32_t node = uint32_t(std::strtoul(argv[1], nullptr, 10));
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const std::filesystem::path folder = argv[5];
    const int fps = argc > 6 ? std::atoi(argv[6]) : 60;

    CapturableDisplay display;
    display.id = 1;
    display.frame = Rect(0, 0, width, height);
    display.main = true;
    auto source = std::make_shared<PipeWireScreenSource>(PipeWireRemote{-1, node}, display,
                                                         std::make_shared<StreamCursor>());
    CaptureOptions options;
    options.target = CaptureTarget::mainDisplay();
    options.fps = fps;
    RecordingSession::Services services;
    services.screen = source;
    services.inputLogger = waylandInputRecorderFactory(source->cursor());
    auto session = RecordingSession::make(folder, options, services);
    auto content = source->capturableContent();
    if (Status s = session->prepare(*content); !s) {
        std::cerr << s.error().message << "\n";
        return 1;
    }
    session->begin();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    auto finished = session->finish();
    if (!finished) {
        std::cerr << finished.error().message << "\n";
        return 1;
    }
    std::cout << "frames written " << finished->capture.framesWritten << " dropped " << finished->capture.framesDropped
              << "\n";
    return 0;
}
