#pragma once
// Wayland-side parts for tests: a private PipeWire daemon with its session manager on a private
// session bus, and a PipeWire producer stream of known frames and known cursor metadata (what a
// compositor's screen cast sends).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
        int x = 0, y = 0;          // stream pixels
        int shape = 0;             // which picture: 0 or 1 (a new picture is sent when it changes)
        bool hasCursor = true;
    };
    struct Frame {
        uint32_t bgrx = 0xff808080;  // the colour of every pixel (B in the low byte)
        CursorState cursor;
    };
    using Script = std::function<Frame(int index)>;

    static std::unique_ptr<TestProducer> start(int width, int height, int fps, Script script);
    ~TestProducer();
    uint32_t nodeID() const { return nodeID_; }
    int framesSent() const { return sent_.load(); }
    // Destroys the stream, as a closed window does.
    void end();
    // The pictures sent for shape 0 and 1: premultiplied RGBA bytes, 16 x 16.
    static std::vector<uint8_t> picture(int shape);
    static constexpr int kPictureSize = 16;
    static constexpr int kHotSpotX = 3, kHotSpotY = 5;

private:
    TestProducer() = default;
    void process();
    int width_ = 0, height_ = 0, fps_ = 30;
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
