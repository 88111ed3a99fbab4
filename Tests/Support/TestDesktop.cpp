// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestDesktop.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

// Runs the background servers that tests need: an X display with an optional window manager, a
// sound server and a session bus. Each start() launches its daemon through ChildProcess, polls
// with waitUntil until it answers, and points an environment variable of the test process at it.
// The destructors stop the daemons and put the saved value back. Because that environment is
// shared by the whole process, overlapping objects of one kind must be destroyed in reverse order
// of creation.
extern char** environ;

namespace travo::test {
namespace fs = std::filesystem;

void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

namespace {

std::string getEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// getEnv returns an empty string for an unset variable, so an empty value here means removing the
// variable rather than setting it to nothing.
void restoreEnv(const char* name, const std::string& value) {
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Polls every 50 ms and asks once more after the deadline, so a timeout of 0 still makes one check
// and a condition met during the last sleep counts.
bool waitUntil(double timeoutSeconds, const std::function<bool()>& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        sleepSeconds(0.05);
    }
    return ready();
}

}  // namespace

// --- ChildProcess

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                 const fs::path& logFile) {
    ChildProcess child;
    pid_t pid = fork();
    if (pid < 0) return child;
    if (pid == 0) {
        // The child leads its own process group, which lets stop() signal its descendants too. The
        // parent makes the same call after the fork, so the group exists whichever of the two runs
        // first.
        setpgid(0, 0);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        int out = logFile.empty() ? open("/dev/null", O_WRONLY)
                                  : open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stream flushing
        // inherited from the test process; 127 is also the shell's status for a command not found.
        _exit(127);
    }
    setpgid(pid, pid);
    child.pid_ = pid;
    return child;
}

ChildProcess ChildProcess::adopt(pid_t pid) {
    ChildProcess child;
    child.pid_ = pid;
    return child;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        // The process held so far is ended first; overwriting pid_ would leave it running with
        // nobody to reap it.
        stop();
        pid_ = o.pid_;
        o.pid_ = -1;
    }
    return *this;
}

bool ChildProcess::running() const {
    if (pid_ <= 0) return false;
    int status;
    // With WNOHANG, waitpid returns 0 only while the child has not yet exited.
    return waitpid(pid_, &status, WNOHANG) == 0;
}

void ChildProcess::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

// Returns the exit code, or -1 when there is no process, the time runs out or a signal ended it.
// After a timeout pid_ is kept, so stop() can still end the process.
int ChildProcess::wait(double timeoutSeconds) {
    if (pid_ <= 0) return -1;
    int status = 0;
    bool done = waitUntil(timeoutSeconds, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!done) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop(double graceSeconds) {
    if (pid_ <= 0) return;
    // A negative pid addresses the whole group; the second call reaches the process itself even if
    // the group could not be set up.
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    int status;
    if (!waitUntil(graceSeconds, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait collects the child instead of leaving a
        // zombie.
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

// --- TestDesktop

std::unique_ptr<TestDesktop> TestDesktop::start(Options options) {
    std::unique_ptr<TestDesktop> d(new TestDesktop());
    // Xvfb picks a free display itself and writes its number to the -displayfd pipe.
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return nullptr;
    }
    std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    std::vector<std::string> argv = {
        "Xvfb",     "-displayfd", std::to_string(fds[1]), "-screen", "0",          screen,   "-nolisten",
        "tcp",      "-noreset",   "+extension",           "RANDR",   "+extension", "RECORD", "+extension",
        "Composite"};
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // Only the read end is closed here. The write end must stay open across execvp, since its
        // number is on the Xvfb command line.
        close(fds[0]);
        int out = open((d->dir_.path() / "xvfb.log").c_str(), O_WRONLY | O_CREAT, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    d->xvfb_ = ChildProcess::adopt(pid);
    std::string number;
    char c;
    // A blocking read would hold up waitUntil past its 15 seconds if Xvfb never wrote anything.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Digits gathered in one poll are kept for the next, and only the newline completes the
    // number: "99" and a newline give display ":99".
    bool got = waitUntil(15, [&] {
        while (read(fds[0], &c, 1) == 1) {
            if (c == '\n') return !number.empty();
            number.push_back(c);
        }
        return false;
    });
    close(fds[0]);
    if (!got) {
        d->xvfb_.stop(0);
        ADD_FAILURE() << "Xvfb did not start: " << readText(d->dir_.path() / "xvfb.log");
        return nullptr;
    }
    d->display_ = ":" + number;
    // Must be read before DISPLAY is overwritten, because the destructor restores this value.
    d->previousDisplay_ = getEnv("DISPLAY");
    setenv("DISPLAY", d->display_.c_str(), 1);
    if (options.windowManager) {
        d->wm_ = ChildProcess::spawn({"openbox", "--sm-disable"}, {{"DISPLAY", d->display_}},
                                     d->dir_.path() / "openbox.log");
        // The window manager is ready when it has set _NET_SUPPORTING_WM_CHECK on the root window.
        bool ready = waitUntil(10, [&] {
            return d->run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").out.find("window id") != std::string::npos;
        });
        if (!ready) {
            ADD_FAILURE() << "openbox did not start";
            // Dropping d runs its destructor, which stops both processes and restores DISPLAY.
            return nullptr;
        }
    }
    return d;
}

TestDesktop::~TestDesktop() {
    // The window manager is a client of the display, so it goes before the server.
    wm_.stop();
    xvfb_.stop();
    restoreEnv("DISPLAY", previousDisplay_);
}

CommandResult TestDesktop::run(const std::string& commandLine) const {
    return runCommand("DISPLAY=" + display_ + " " + commandLine);
}

ChildProcess TestDesktop::launch(const std::vector<std::string>& argv) const {
    return ChildProcess::spawn(argv, {{"DISPLAY", display_}});
}

// Returns 0 if no visible window matches in time.
unsigned long TestDesktop::waitForWindow(const std::string& namePattern, double timeoutSeconds) const {
    unsigned long id = 0;
    waitUntil(timeoutSeconds, [&] {
        auto r = run("xdotool search --onlyvisible --name " + shellQuote(namePattern) + " 2>/dev/null");
        if (r.status != 0 || r.out.empty()) return false;
        // strtoul stops at the first newline, so the first id is taken when several windows match.
        id = std::strtoul(r.out.c_str(), nullptr, 10);
        return id != 0;
    });
    return id;
}

// --- TestSoundServer

std::unique_ptr<TestSoundServer> TestSoundServer::start() {
    std::unique_ptr<TestSoundServer> s(new TestSoundServer());
    fs::path dir = s->dir_.path();
    fs::path socket = dir / "native";
    // The socket, home and runtime folders all lie in the temporary folder, which keeps this
    // daemon apart from a sound server of the user's. The null sink accepts sound without any
    // audio hardware.
    s->daemon_ = ChildProcess::spawn(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
         "--log-target=stderr", "--load=module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1",
         "--load=module-null-sink sink_name=zentrope_null rate=48000", "--load=module-always-sink"},
        {{"PULSE_RUNTIME_PATH", dir.string()}, {"HOME", dir.string()}, {"XDG_RUNTIME_DIR", dir.string()}},
        dir / "pulseaudio.log");
    s->address_ = "unix:" + socket.string();
    // A successful pactl call shows that the server answers requests, which the socket file alone
    // would not.
    bool ready = waitUntil(10, [&] { return s->run("pactl info >/dev/null 2>&1").status == 0; });
    if (!ready) {
        ADD_FAILURE() << "PulseAudio did not start: " << readText(dir / "pulseaudio.log");
        return nullptr;
    }
    s->run("pactl set-default-sink zentrope_null");
    s->previousServer_ = getEnv("PULSE_SERVER");
    setenv("PULSE_SERVER", s->address_.c_str(), 1);
    return s;
}

TestSoundServer::~TestSoundServer() {
    daemon_.stop();
    restoreEnv("PULSE_SERVER", previousServer_);
}

CommandResult TestSoundServer::run(const std::string& commandLine) const {
    return runCommand("PULSE_SERVER=" + address_ + " " + commandLine);
}

ChildProcess TestSoundServer::playTone(double hz, double seconds, double amplitude) const {
    // The name is built from whole hertz and the duration, so 440 Hz for 2 seconds gives
    // tone-440-2.000000.wav. An existing file is played again without running sox.
    fs::path wav = dir_.path() / ("tone-" + std::to_string(int(hz)) + "-" + std::to_string(seconds) + ".wav");
    if (!fs::exists(wav))
        runCommand("sox -n -r 48000 -c 2 -b 16 " + shellQuote(wav.string()) + " synth " + std::to_string(seconds) +
                   " sine " + std::to_string(hz) + " vol " + std::to_string(amplitude) + " 2>/dev/null");
    return ChildProcess::spawn({"paplay", wav.string()}, {{"PULSE_SERVER", address_}});
}

// --- TestSessionBus

std::unique_ptr<TestSessionBus> TestSessionBus::start() {
    std::unique_ptr<TestSessionBus> b(new TestSessionBus());
    fs::path socket = b->dir_.path() / "bus";
    b->address_ = "unix:path=" + socket.string();
    b->daemon_ = ChildProcess::spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + b->address_},
                                     {}, b->dir_.path() / "dbus.log");
    // The bus counts as ready once its socket file appears; only then is the address exported.
    if (!waitUntil(10, [&] { return fs::exists(socket); })) {
        ADD_FAILURE() << "dbus-daemon did not start: " << readText(b->dir_.path() / "dbus.log");
        return nullptr;
    }
    b->previousAddress_ = getEnv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", b->address_.c_str(), 1);
    return b;
}

TestSessionBus::~TestSessionBus() {
    daemon_.stop();
    restoreEnv("DBUS_SESSION_BUS_ADDRESS", previousAddress_);
}

}  // namespace travo::test
