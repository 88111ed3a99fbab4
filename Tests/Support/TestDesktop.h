// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real desktop parts for tests: an X server (Xvfb) with a window manager (openbox), a PulseAudio
// server with a null sink, and a private D-Bus session bus. Each fixture starts its own server on
// a free display or socket, points this process's environment at it (DISPLAY, PULSE_SERVER,
// DBUS_SESSION_BUS_ADDRESS), and stops everything it started when destroyed.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "TempDir.h"

namespace travo::test {

// A child process, killed (with its process group) when the handle is destroyed.
class ChildProcess {
public:
    ChildProcess() = default;
    // Starts argv[0] (looked up on PATH) in its own process group; `env` entries are added to the
    // current environment. Output goes to `logFile` when given, else to /dev/null.
    static ChildProcess spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                              const std::filesystem::path& logFile = {});
    // Takes charge of a child this process already started (in its own process group).
    static ChildProcess adopt(pid_t pid);
    ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ~ChildProcess() { stop(); }

    pid_t pid() const { return pid_; }
    bool running() const;
    // SIGTERM, then SIGKILL after `graceSeconds`; reaps the process.
    void stop(double graceSeconds = 2);
    // Sends a signal to the process only.
    void signal(int sig) const;
    // Waits for the process to exit by itself; returns its exit status, or -1 on time-out/signal.
    int wait(double timeoutSeconds);

private:
    pid_t pid_ = -1;
};

class TestDesktop {
public:
    struct Options {
        int width = 1280;
        int height = 720;
        bool windowManager = true;
    };
    // Starts Xvfb (+ openbox). Fails the current test (ADD_FAILURE) and returns null on error.
    static std::unique_ptr<TestDesktop> start(Options options);
    static std::unique_ptr<TestDesktop> start() { return start(Options{}); }
    ~TestDesktop();

    const std::string& display() const { return display_; }  // e.g. ":17"
    // Runs a shell command with DISPLAY set; captures standard output.
    CommandResult run(const std::string& commandLine) const;
    // Starts an X client (e.g. {"xterm", "-geometry", "80x24+10+10"}) on this display.
    ChildProcess launch(const std::vector<std::string>& argv) const;
    // Waits until a window whose name matches `namePattern` (xdotool search --name) is mapped;
    // returns its X id, or 0 after the time-out.
    unsigned long waitForWindow(const std::string& namePattern, double timeoutSeconds = 10) const;

private:
    TestDesktop() = default;
    std::string display_;
    std::string previousDisplay_;
    TempDir dir_;
    ChildProcess xvfb_;
    ChildProcess wm_;
};

class TestSoundServer {
public:
    // Starts PulseAudio with a null sink "zentrope_null" as default sink. Fails the current test
    // and returns null on error.
    static std::unique_ptr<TestSoundServer> start();
    ~TestSoundServer();

    const std::string& serverAddress() const { return address_; }  // "unix:/tmp/.../native"
    // Runs a shell command with PULSE_SERVER set; captures standard output.
    CommandResult run(const std::string& commandLine) const;
    // Plays a sine tone of `hz` for `seconds` into the default sink (through paplay); returns the
    // player process, which ends by itself.
    ChildProcess playTone(double hz, double seconds, double amplitude = 0.5) const;

private:
    TestSoundServer() = default;
    std::string address_;
    std::string previousServer_;
    TempDir dir_;
    ChildProcess daemon_;
};

class TestSessionBus {
public:
    static std::unique_ptr<TestSessionBus> start();
    ~TestSessionBus();
    const std::string& address() const { return address_; }

private:
    TestSessionBus() = default;
    std::string address_;
    std::string previousAddress_;
    TempDir dir_;
    ChildProcess daemon_;
};

// Sleeps for the given seconds.
void sleepSeconds(double seconds);

}  // namespace travo::test
