// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli record: records the desktop into a new bundle under the library, headless: on X11
// through the X server, on Wayland through the desktop's screen-sharing portal and PipeWire.

#include <algorithm>
#include <cmath>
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
#include "Platform/Linux/DesktopInputSources.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/Wayland/CapturePath.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"

namespace cli {
namespace {

using namespace travo;

// The longest the start waits for the sound server's first sound (a new stream of PulseAudio's
// output monitor takes up to 2 s).
constexpr double kSoundWaitSeconds = 3.0;

// Takes a desktop recording from command-line options to a saved bundle without any window. After
// the options are checked, signals are blocked, a capture path is chosen and the target is
// resolved; only then are the folder and the session created. The session hands its work to the
// main thread through MainLoop, which runs it while waiting for a signal, a failure or the
// deadline. The order is fixed: block signals before starting threads, prepare before begin, and
// finish even after a failure. Messages for the user go to standard error, and the bundle's path
// goes to standard output.
const char* kUsage =
    "record [--display ID | --window ID | --area X,Y,W,H] [--system-audio] [--microphone DEVICE|default] "
    "[--camera DEVICE|default|test-pattern [--camera-corner CORNER]] [--duration SECONDS] [--fps N] | record --list";

// The conversion throws both for text that is no number and for one too large; the catch turns
// either into an empty result, so callers have a single case to handle.
std::optional<uint32_t> parseID(const std::string& s) {
    try {
        size_t used = 0;
        unsigned long v = std::stoul(s, &used, 0);  // decimal or 0x hex, as xwininfo prints ids
        // The whole text must have been used, so "12abc" is refused, and the upper limit
        // guarantees that the cast to 32 bits loses nothing.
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
        // The sign is taken off because parseSeconds refuses it, then put back: "-1280" is read as
        // 1280 and stored as -1280. Only one is removed, so "--5" is still refused.
        bool negative = !part.empty() && part[0] == '-';
        auto n = parseSeconds(negative ? part.substr(1) : part);  // plain decimals; X and Y may be negative
        if (!n) return std::nullopt;
        v.push_back(negative ? -*n : *n);
    }
    // Negative sizes get through the loop, since all four parts are read alike, and are stopped
    // here together with zero sizes and a wrong number of parts.
    if (v.size() != 4 || v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return Rect(v[0], v[1], v[2], v[3]);
}

// Ids are printed in the forms parseID reads, decimal for displays and 0x hexadecimal for windows,
// so they can be copied straight into --display and --window.
void printContent(const CapturableContent& content) {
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

// Recording time as the user reads it: 0:12, 12:05, 1:02:03.
std::string clockText(double seconds) {
    // Drops the fraction and lifts negative times to zero: 3723.9 gives 3723, printed as 1:02:03.
    const long total = long(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// The main thread's loop: tasks posted from other threads, and SIGINT/SIGTERM/SIGUSR1, which were blocked
// in every thread before any was started.
class MainLoop {
public:
    // Only queues the task and may be called from any thread. It doesn't wake the main loop, so a
    // task can wait about 0.1 s before it runs.
    void post(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Runs posted tasks until `deadline` (host clock) or a stop signal; returns the signal, or 0.
    int runUntil(double deadline, const std::function<bool()>& stop, const sigset_t& signals) {
        for (;;) {
            // Tasks run before the stop condition is asked, so a failure reported by one of them
            // ends the loop in the same round.
            drain();
            if (stop()) return 0;
            double left = deadline - hostNow();
            if (left <= 0) return 0;
            // Waits in slices of at most 0.1 s because a posted task doesn't interrupt the wait.
            // The slice also keeps a far-off deadline out of the conversion to whole seconds
            // below.
            double wait = std::min(left, 0.1);
            // Whole seconds and the rest are split because the nanosecond field must stay under
            // one second: 0.1 becomes 0 s and about 100,000,000 ns.
            timespec ts{time_t(wait), long((wait - std::floor(wait)) * 1e9)};
            // Takes one pending signal without a handler, which works reliably only while the
            // signals are blocked. A timeout returns a negative value and the loop goes round
            // again.
            int sig = sigtimedwait(&signals, nullptr, &ts);
            if (sig > 0) return sig;
        }
    }
    void drain() {
        // The queue is swapped out under the lock and run outside it, so a task may itself call
        // post without deadlock. Whatever it adds waits for the next drain.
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

// Until the recording folder is created, each error can simply return, as there is no bundle to
// undo. After that, a failure path has to cancel the session, remove the folder or say where it
// is.
int run(const Command& self, const std::vector<std::string>& args) {
    std::optional<std::string> displayText, windowText, areaText, microphoneText, durationText, fpsText;
    CaptureOptions options;
    bool list = false;
    std::optional<std::string> cameraChoice, cornerText;
    std::optional<CameraStyle::Corner> cameraCorner;
    std::vector<std::string> operands;
    if (auto status = parseArguments(self, args,
                                     {{{"--display"}, &displayText},
                                      {{"--window"}, &windowText},
                                      {{"--area"}, &areaText},
                                      {{"--system-audio"}, nullptr, &options.systemAudio},
                                      {{"--microphone"}, &microphoneText},
                                      {{"--duration"}, &durationText},
                                      {{"--fps"}, &fpsText},
                                      {{"--camera"}, &cameraChoice},
                                      {{"--camera-corner"}, &cornerText},
                                      {{"--list"}, nullptr, &list}},
                                     operands, 0))
        return *status;
    // Counts how many of the three were given; none is fine and means the main display.
    if (int(displayText.has_value()) + int(windowText.has_value()) + int(areaText.has_value()) > 1)
        return usageError(self, "choose one of --display, --window and --area");
    options.target = CaptureTarget::mainDisplay();
    if (displayText) {
        auto id = parseID(*displayText);
        if (!id) return usageError(self, "--display takes a display id (see record --list)");
        options.target = CaptureTarget::display(*id);
    }
    if (windowText) {
        auto id = parseID(*windowText);
        if (!id) return usageError(self, "--window takes a window id, decimal or 0x hexadecimal");
        options.target = CaptureTarget::window(*id);
    }
    if (areaText) {
        auto area = parseArea(*areaText);
        if (!area) return usageError(self, "--area takes X,Y,WIDTH,HEIGHT in points, with a positive size");
        options.target = CaptureTarget::areaOf(CaptureTarget::kAnyDisplay, *area);
    }
    if (microphoneText) {
        if (microphoneText->empty()) return usageError(self, "--microphone takes a device name or \"default\"");
        options.microphone = true;
        // The word default only switches the microphone on and leaves the device id as it was
        // initialised.
        if (*microphoneText != "default") options.microphoneID = *microphoneText;
    }
    if (cameraChoice && cameraChoice->empty())
        return usageError(self, "--camera takes a camera id, \"default\" or \"test-pattern\"");
    if (cornerText) {
        cameraCorner = parseCorner(*cornerText);
        if (!cameraCorner)
            return usageError(self, "--camera-corner takes topLeft, topRight, bottomLeft or bottomRight");
    }
    // Zero stands for no limit, which can't be confused with a typed value because --duration 0 is
    // refused.
    double duration = 0;
    if (durationText) {
        auto n = parseSeconds(*durationText);
        if (!n || *n <= 0) return usageError(self, "--duration takes a positive number of seconds");
        duration = *n;
    }
    if (fpsText) {
        auto n = parseInteger(*fpsText);
        if (!n || *n < 1 || *n > 240) return usageError(self, "--fps takes a whole number from 1 to 240");
        options.fps = int(*n);
    }

    // Signals are taken by the main loop only; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // With this in the set, closing the terminal ends the recording through the same saving path
    // as Ctrl-C. New threads inherit the blocked set, and a signal that arrives early stays
    // pending until the main loop takes it.
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);  // pause, and resume
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The portal numbers what the user picked from 1; a window becomes display 1.
    auto desktop = platform::makeDesktopCapture(windowText ? platform::ScreenCastPortal::Sources::window
                                                           : platform::ScreenCastPortal::Sources::monitor);
    if (!desktop) {
        printError(desktop.error().message);
        return kExitFailure;
    }
    const bool portal = desktop->path.path == platform::CapturePath::portal;
    // Answered before any content is listed, since the choice of screen or window belongs to the
    // desktop's dialog.
    if (portal && list) {
        std::printf(
            "On Wayland the desktop's own dialog chooses the screen or window to record (%s).\n"
            "record shares a screen; record --window 1 lets you pick a window.\n",
            desktop->path.reason.c_str());
        return kExitOk;
    }
    // The typed window id is dropped: with the portal, --window has already done its work by
    // asking for window sources above.
    if (portal && windowText) options.target = CaptureTarget::mainDisplay();
    std::shared_ptr<ScreenSource> screen = desktop->screen;
    auto content = screen->capturableContent();
    if (!content) {
        printError(content.error().message);
        return kExitFailure;
    }
    if (list) {
        printContent(*content);
        return kExitOk;
    }
    // Resolve before anything touches the disk, so a bad target leaves nothing behind.
    auto resolved = ScreenRecorder::resolve(options.target, *content);
    if (!resolved) {
        printError(resolved.error().message);
        return kExitFailure;
    }

    std::shared_ptr<CameraRecorder> camera;
    // Started before the folder is made, so a camera that can't be opened leaves no empty bundle
    // behind.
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
    // The sound server is involved only when system audio or a microphone was asked for.
    if (options.systemAudio || options.microphone) services.audio = platform::makePulseAudioSource();
    services.inputLogger = desktop->inputLogger;
    // Holds the loop by reference, which works because the loop is declared before the session and
    // so is destroyed after it.
    services.mainExecutor = [&loop](std::function<void()> task) { loop.post(std::move(task)); };
    auto created = Library::createRecordingFolder();
    if (!created) {
        printError(created.error().message);
        return kExitFailure;
    }
    const std::filesystem::path folder = *created;
    auto session = RecordingSession::make(folder, options, services);
    session->cameraCorner = cameraCorner;
    std::optional<Error> failure;
    // Keeps the first failure; later reports don't replace it. The main loop's stop condition
    // watches this same variable.
    session->onFailure = [&failure](const Error& e) {
        if (!failure) failure = e;
    };

    if (Status st = session->prepare(*resolved); !st) {
        session->cancel();
        printError(st.error().message);
        return kExitFailure;
    }
    // Time 0 waits (a moment, at most kSoundWaitSeconds) until the sound flows, as the app's
    // countdown does: sound from the first instant, and a recording killed within its first
    // second still keeps sound.
    for (const double until = hostNow() + kSoundWaitSeconds; !session->soundFlowing() && hostNow() < until;)
        ::usleep(10000);
    // Reached even if the wait ran out in silence, so a source that gives no sound delays the
    // start but never prevents it.
    session->begin();
    std::cerr << "Recording into " << folder.string()
              << (duration > 0 ? "; SIGUSR1 pauses or resumes" : "; press Ctrl-C to stop, SIGUSR1 to pause or resume")
              << "\n";
    // The duration counts the time paused too.
    const double deadline = duration > 0 ? hostNow() + duration : 1e300;
    // SIGUSR1 toggles between paused and running and waits again with the same deadline. Any other
    // signal, or the 0 returned for the deadline or a failure, leaves the loop.
    for (;;) {
        int sig = loop.runUntil(
            deadline, [&] { return failure.has_value(); }, signals);
        if (sig != SIGUSR1) break;  // Ctrl-C and SIGTERM end the recording as the duration does: saved.
        if (session->paused()) {
            if (session->resume()) std::cerr << "Resumed\n";
        } else if (auto at = session->pause()) {
            std::cerr << "Paused at " << clockText(*at) << "\n";
        }
    }

    // Also called after a failure ended the loop, so that what was captured up to then can still
    // be saved.
    auto finished = session->finish();
    if (!finished) {
        printError(finished.error().message);
        // Nothing playable: the folder goes (on a full disk, its room with it).
        if (finished.error().is(ErrorKind::noFrames) || finished.error().is(ErrorKind::diskFull)) {
            // The error code form doesn't throw for file system errors, so a folder that can't be
            // removed doesn't hide the failure already printed.
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        } else {
            std::cerr << "What was written is in " << folder.string() << "\n";
        }
        return kExitFailure;
    }
    const CaptureSummary& capture = finished->capture;
    std::cerr << capture.framesWritten << " frames written, " << capture.framesUnchanged << " skipped as unchanged, "
              << capture.framesDropped << " dropped while the encoder was busy\n";
    if (camera)
        std::cerr << "camera: " << camera->framesWritten() << " frames written, " << camera->framesDropped()
                  << " dropped\n";
    // The stream's own error, or one delivered through the main loop.
    if (!failure) failure = capture.stoppedBy;
    if (failure) printError(failure->message + " The recording up to that moment was saved.");
    // Printed even when the recording was stopped by an error, because a bundle was saved; a
    // script tells the two cases apart by the exit status.
    std::cout << folder.string() << std::endl;
    return failure ? kExitFailure : kExitOk;
}

// The unnamed namespace keeps this function and run apart from those of the same names in the
// devices command.
Command makeCommand() {
    Command c;
    c.name = "record";
    c.usage = kUsage;
    c.summary = "record the desktop (a display, a window or an area; X11, or Wayland through the portal) into a new bundle";
    c.run = run;
    return c;
}

const Registration registration(makeCommand());

}  // namespace
}  // namespace cli
