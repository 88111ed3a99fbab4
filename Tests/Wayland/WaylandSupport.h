// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wayland-side parts for tests: a private PipeWire daemon with its session manager on a private
// session bus, and a PipeWire producer stream of known frames and known cursor metadata (what a
// compositor's screen cast sends).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Capture/ScreenSource.h"
#include "TestDesktop.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace travo::test {

// pipewire + wireplumber in a temporary runtime folder; this process's PIPEWIRE_RUNTIME_DIR
// points at it while the object lives.
class TestPipeWire {
public:
    static std::unique_ptr<TestPipeWire> start();
    ~TestPipeWire();
    const std::filesystem::path& runtimeDir() const { return dir_.path(); }
    // Kills the daemon (SIGKILL), as a crash would.
    void killDaemon();
    std::map<std::string, std::string> environment() const;

private:
    TestPipeWire() = default;
    TempDir dir_;
    std::unique_ptr<TestSessionBus> bus_;
    ChildProcess pipewire_;
    ChildProcess wireplumber_;
    std::string previousRuntime_;
};

// A video source node: BGRx frames of `width` x `height` filled with the colour the script gives
// for each frame, with the header and cursor metadata.
class TestProducer {
public:
    struct CursorState {
        int x = 0, y = 0;  // stream pixels
        int shape = 0;     // which picture: 0 or 1, or kHiddenShape (a new picture is sent when it changes)
        bool hasCursor = true;
        // The picture is sent with hot spot (0, 0), as it can come back after the pointer was
        // hidden.
        bool hotSpotLost = false;
    };
    struct Frame {
        uint32_t bgrx = 0xff808080;  // the colour of every pixel (B in the low byte)
        CursorState cursor;
    };
    using Script = std::function<Frame(int index)>;

    // `cursorMetadata` false: the stream offers no cursor metadata at all (a portal whose cursor
    // mode leaves the pointer out).
    static std::unique_ptr<TestProducer> start(int width, int height, int fps, Script script, bool cursorMetadata = true);
    ~TestProducer();
    uint32_t nodeID() const { return nodeID_; }
    int framesSent() const { return sent_.load(); }
    // Destroys the stream, as a closed window does.
    void end();
    // The pictures sent for shape 0 and 1: premultiplied RGBA bytes, 16 x 16.
    static std::vector<uint8_t> picture(int shape);
    static constexpr int kPictureSize = 16;
    static constexpr int kHotSpotX = 3, kHotSpotY = 5;
    // The pointer hidden (as a toolkit hides it while the user types).
    static constexpr int kHiddenShape = 2;

private:
    TestProducer() = default;
    void process();
    int width_ = 0, height_ = 0, fps_ = 30;
    bool cursorMetadata_ = true;
    Script script_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    void* timer_ = nullptr;
    std::unique_ptr<uint8_t[]> listener_;
    std::atomic<uint32_t> nodeID_{0xffffffffu};
    std::atomic<int> sent_{0};
    int lastShape_ = -1;
    friend struct ProducerEvents;
};

}  // namespace travo::test

namespace travo::test {

// GNOME's compositor, headless, with one virtual monitor, after pipewire + wireplumber on a
// private session bus. WAYLAND_DISPLAY for clients is `waylandDisplay()` in `runtimeDir()`.
class TestGnome {
public:
    // The bare compositor (mutter), or the whole GNOME Shell on it. The shell keeps the window
    // list the portal's window chooser shows; it talks to a system bus, given a private one here.
    enum class Desktop { compositor, shell };
    // `scale` other than 1: the monitor is scaled (HiDPI) in the compositor's logical layout, so
    // that clients and the desktop's coordinates use points of `scale` pixels.
    static std::unique_ptr<TestGnome> start(int width, int height, double scale = 1, Desktop desktop = Desktop::compositor);
    ~TestGnome();
    const std::filesystem::path& runtimeDir() const { return pipewire_->runtimeDir(); }
    std::map<std::string, std::string> clientEnvironment() const;
    // Starts a Wayland client (e.g. zenity) on this compositor; `extraEnv` is added to its
    // environment.
    ChildProcess launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv = {}) const;
    // The desktop portal on this compositor, as a GNOME session has it: xdg-permission-store,
    // xdg-desktop-portal-gnome (whose dialog shows on this compositor) and xdg-desktop-portal,
    // their data kept in the runtime folder. False (with a test failure) when one did not start.
    bool startPortal();

private:
    TestGnome() = default;
    Desktop desktop_ = Desktop::compositor;
    std::unique_ptr<TestPipeWire> pipewire_;
    std::string systemBus_;  // the shell's private system bus, or empty
    ChildProcess systemBusDaemon_;
    ChildProcess mutter_;
    ChildProcess permissionStore_, portalGnome_, portal_;
};

// The latest picture of a PipeWire node as BGRA bytes: the test's eyes on the compositor's monitor
// (to find a dialog's buttons, to see a client window).
class ScreenWatcher {
public:
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint8_t> bgra;
        // The pixel at (x, y) as red, green, blue.
        std::array<int, 3> rgb(int x, int y) const;
    };
    static std::unique_ptr<ScreenWatcher> start(uint32_t nodeID, int width, int height);
    ~ScreenWatcher();
    // The newest picture (empty before the first), and how many have come.
    Picture latest() const;
    int count() const;

private:
    ScreenWatcher() = default;
    std::unique_ptr<ScreenStream> stream_;
    mutable std::mutex lock_;
    Picture latest_;
    int count_ = 0;
};

// The compositor's own screen-cast and remote-desktop APIs (org.gnome.Mutter.ScreenCast and
// .RemoteDesktop): a stream of the primary monitor with the cursor as metadata, and injected
// pointer input. The session lives as long as this object (its bus connection).
class MutterScreenCast {
public:
    static std::unique_ptr<MutterScreenCast> start();
    ~MutterScreenCast();
    uint32_t nodeID() const { return nodeID_; }
    // This session's object path on org.gnome.Mutter.ScreenCast.
    const std::string& sessionPath() const { return castSession_; }
    bool movePointer(double x, double y);
    bool pressButton(bool down);
    // Moves there and clicks the left button.
    bool click(double x, double y);
    // Presses the left button at one point, moves to the other in small steps and lets go.
    bool drag(double fromX, double fromY, double toX, double toY);
    // A key by its Linux input code (linux/input-event-codes.h), down or up.
    bool pressKey(int code, bool down);
    // Presses the keys in order and lets them go in reverse (e.g. KEY_LEFTCTRL, KEY_C).
    bool chord(const std::vector<int>& codes);

private:
    MutterScreenCast() = default;
    void* connection_ = nullptr;  // GDBusConnection*
    std::string remoteSession_, castSession_, stream_;
    uint32_t nodeID_ = 0;
};

}  // namespace travo::test
