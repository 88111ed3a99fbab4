// zentrope-cli record: records the X11 desktop into a new bundle under the library, headless.

#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "Base/HostClock.h"
#include "Capture/RecordingSession.h"
#include "CameraChoice.h"
#include "Command.h"
#include "Library/Library.h"
#include "Platform/Linux/InputSources.h"
#include "Platform/Linux/LinuxCapture.h"

namespace cli {
namespace {

using namespace travo;

const char* kUsage =
    "record [--display ID | --window ID | --area X,Y,W,H] [--system-audio] [--microphone DEVICE|default] "
    "[--camera DEVICE|default|test-pattern [--camera-corner CORNER]] [--duration SECONDS] [--fps N] | record --list";

std::optional<double> parseNumber(const std::string& s) {
    try {
        size_t used = 0;
        double v = std::stod(s, &used);
        if (used != s.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<uint32_t> parseID(const std::string& s) {
    try {
        size_t used = 0;
        unsigned long v = std::stoul(s, &used, 0);  // decimal or 0x hex, as xwininfo prints ids
        if (used != s.size() || v > 0xffffffffUL) return std::nullopt;
        return uint32_t(v);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Rect> parseArea(const std::string& s) {
    std::vector<double> v;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        auto n = parseNumber(part);
        if (!n) return std::nullopt;
        v.push_back(*n);
    }
    if (v.size() != 4 || v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return Rect(v[0], v[1], v[2], v[3]);
}

void printContent(const ShareableContent& content) {
    std::printf("displays:\n");
    for (const auto& d : content.displays)
        std::printf("  %-10u %-12s %gx%g+%g+%g%s\n", d.id, d.name.c_str(), d.frame.width(), d.frame.height(),
                    d.frame.minX(), d.frame.minY(), d.main ? "  (main)" : "");
    std::printf("windows:\n");
    for (const auto& w : content.windows) {
        if (w.ownedByUs) continue;
        std::printf("  0x%-8x %gx%g+%g+%g  %s: %s\n", w.id, w.frame.width(), w.frame.height(), w.frame.minX(),
                    w.frame.minY(), w.appName.c_str(), w.title.c_str());
    }
}

// The main thread's loop: tasks posted from other threads, and SIGINT/SIGTERM, which were blocked
// in every thread before any was started.
class MainLoop {
public:
    void post(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Runs posted tasks until `deadline` (host clock) or a stop signal; returns the signal, or 0.
    int runUntil(double deadline, const std::function<bool()>& stop, const sigset_t& signals) {
        for (;;) {
            drain();
            if (stop()) return 0;
            double left = deadline - hostNow();
            if (left <= 0) return 0;
            double wait = std::min(left, 0.1);
            timespec ts{time_t(wait), long((wait - std::floor(wait)) * 1e9)};
            int sig = sigtimedwait(&signals, nullptr, &ts);
            if (sig > 0) return sig;
        }
    }
    void drain() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& t : tasks) t();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

int run(const Command& self, const std::vector<std::string>& args) {
    std::optional<CaptureTarget> target;
    std::optional<Rect> area;
    CaptureOptions options;
    double duration = 0;
    bool list = false;
    int targets = 0;
    std::optional<std::string> cameraChoice;
    std::optional<CameraStyle::Corner> cameraCorner;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            (void)what;
            return args[++i];
        };
        if (a == "--display") {
            auto v = value("ID");
            auto id = v ? parseID(*v) : std::nullopt;
            if (!id) return usageError(self, "--display takes a display id (see record --list)");
            target = CaptureTarget::display(*id);
            ++targets;
        } else if (a == "--window") {
            auto v = value("ID");
            auto id = v ? parseID(*v) : std::nullopt;
            if (!id) return usageError(self, "--window takes a window id, decimal or 0x hexadecimal");
            target = CaptureTarget::window(*id);
            ++targets;
        } else if (a == "--area") {
            auto v = value("X,Y,W,H");
            area = v ? parseArea(*v) : std::nullopt;
            if (!area) return usageError(self, "--area takes X,Y,WIDTH,HEIGHT in points, with a positive size");
            ++targets;
        } else if (a == "--system-audio") {
            options.systemAudio = true;
        } else if (a == "--microphone") {
            auto v = value("DEVICE");
            if (!v || v->empty()) return usageError(self, "--microphone takes a device name or \"default\"");
            options.microphone = true;
            if (*v != "default") options.microphoneID = *v;
        } else if (a == "--camera") {
            auto v = value("DEVICE");
            if (!v || v->empty()) return usageError(self, "--camera takes a camera id, \"default\" or \"test-pattern\"");
            cameraChoice = *v;
        } else if (a == "--camera-corner") {
            auto v = value("CORNER");
            cameraCorner = v ? parseCorner(*v) : std::nullopt;
            if (!cameraCorner) return usageError(self, "--camera-corner takes topLeft, topRight, bottomLeft or bottomRight");
        } else if (a == "--duration") {
            auto v = value("SECONDS");
            auto n = v ? parseNumber(*v) : std::nullopt;
            if (!n || *n <= 0) return usageError(self, "--duration takes a positive number of seconds");
            duration = *n;
        } else if (a == "--fps") {
            auto v = value("N");
            auto n = v ? parseNumber(*v) : std::nullopt;
            if (!n || *n < 1 || *n > 240 || *n != std::floor(*n)) return usageError(self, "--fps takes a whole number from 1 to 240");
            options.fps = int(*n);
        } else if (a == "--list") {
            list = true;
        } else {
            return usageError(self, "unknown option \"" + a + "\"");
        }
    }
    if (targets > 1) return usageError(self, "choose one of --display, --window and --area");

    // Signals are taken by the main loop only; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto screen = platform::makeX11ScreenSource();
    auto content = screen->shareableContent();
    if (!content) {
        printError(content.error().message);
        return kExitFailure;
    }
    if (list) {
        printContent(*content);
        return kExitOk;
    }
    if (area) {
        // The display the area overlaps most.
        const ShareableDisplay* best = nullptr;
        double bestOverlap = 0;
        for (const auto& d : content->displays) {
            Rect i = area->intersection(d.frame);
            double overlap = i.isEmpty() ? 0 : i.width() * i.height();
            if (overlap > bestOverlap) best = &d, bestOverlap = overlap;
        }
        if (!best) {
            std::ostringstream s;
            s << "The area " << area->minX() << "," << area->minY() << "," << area->width() << "," << area->height()
              << " lies outside every display.";
            printError(s.str());
            return kExitFailure;
        }
        target = CaptureTarget::areaOf(best->id, *area);
    }
    if (!target) {
        const ShareableDisplay* main = content->mainDisplay();
        if (!main) {
            printError(Error(ErrorKind::targetGone).message);
            return kExitFailure;
        }
        target = CaptureTarget::display(main->id);
    }
    options.target = *target;
    // Resolve before anything touches the disk, so a bad target leaves nothing behind.
    if (auto resolved = ScreenRecorder::resolve(options.target, *content); !resolved) {
        printError(resolved.error().message);
        return kExitFailure;
    }

    std::shared_ptr<CameraRecorder> camera;
    if (cameraChoice) {
        auto started = startCamera(*cameraChoice);
        if (!started) {
            printError(started.error().message);
            return kExitFailure;
        }
        camera = *started;
        std::cerr << "Camera: " << camera->deviceName() << "\n";
    }

    MainLoop loop;
    RecordingSession::Services services;
    services.camera = camera;
    services.screen = screen;
    if (options.systemAudio || options.microphone) services.audio = platform::makePulseAudioSource();
    services.inputLogger = platform::inputRecorderFactory();
    services.mainExecutor = [&loop](std::function<void()> task) { loop.post(std::move(task)); };
    std::filesystem::path folder = Library::newRecordingFolder();
    auto session = RecordingSession::make(folder, options, services);
    session->cameraCorner = cameraCorner;
    std::optional<Error> failure;
    session->onFailure = [&failure](const Error& e) {
        if (!failure) failure = e;
    };

    if (Status st = session->prepare(*content); !st) {
        session->cancel();
        printError(st.error().message);
        return kExitFailure;
    }
    session->begin();
    std::cerr << "Recording into " << folder.string() << (duration > 0 ? "" : "; press Ctrl-C to stop") << "\n";
    const double deadline = duration > 0 ? hostNow() + duration : 1e300;
    int sig = loop.runUntil(deadline, [&] { return failure.has_value(); }, signals);
    (void)sig;  // Ctrl-C and SIGTERM end the recording the same way the duration does: saved.

    auto recording = session->finish();
    std::cerr << session->recorder().framesWritten() << " frames written, " << session->recorder().framesDropped()
              << " dropped while the encoder was busy\n";
    if (camera)
        std::cerr << "camera: " << camera->framesWritten() << " frames written, " << camera->framesDropped()
                  << " dropped\n";
    if (!recording) {
        printError(recording.error().message);
        if (recording.error().is(ErrorKind::noFrames)) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        } else {
            std::cerr << "What was written is in " << folder.string() << "\n";
        }
        return kExitFailure;
    }
    if (failure) printError(failure->message + " The recording up to that moment was saved.");
    std::cout << folder.string() << std::endl;
    return failure ? kExitFailure : kExitOk;
}

Command makeCommand() {
    Command c;
    c.name = "record";
    c.usage = kUsage;
    c.summary = "record the X11 desktop (a display, a window or an area) into a new bundle";
    c.run = run;
    return c;
}

const Registration registration(makeCommand());

}  // namespace
}  // namespace cli
