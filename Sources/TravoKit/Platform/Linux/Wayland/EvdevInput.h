// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clicks, scrolls and keys on Wayland, where no portal gives them: read from the kernel's input
// devices (/dev/input/event*), which a member of the `input` group may read. Positions of presses
// are where the stream's cursor metadata last put the pointer; typed characters are never
// stored (the recorder keeps only times and shortcut labels).
//
// `EvdevDecoder` turns the kernel's input_event records into InputEvents (pure; fed by tests
// from recorded streams). `EvdevInputSource` reads any number of file descriptors (device nodes,
// or a pipe carrying a recorded stream) on its own thread ("travo-evdev"). `findInputDevices`
// lists the keyboards and pointers udev knows and says which of them this user may not open.
//
// Thread-safety: a decoder is used by one thread at a time; the source as InputEventSource.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <linux/input.h>

#include "Capture/InputSources.h"

namespace travo::platform {

class EvdevDecoder {
public:
    using Location = std::function<std::optional<Point>()>;
    explicit EvdevDecoder(Location location) : location_(std::move(location)) {}
    // The event this record completes, if any. Modifier keys change the modifiers of later events
    // and are not events themselves.
    std::optional<InputEvent> decode(const input_event& record);
    uint32_t modifiers() const { return modifiers_; }

    // X key codes are the kernel's plus 8 (the xkb convention the key layout uses).
    static constexpr uint32_t kKeyCodeOffset = 8;

private:
    Location location_;
    uint32_t modifiers_ = 0;
    Point lastLocation_;
};

struct InputDevice {
    std::string path;  // /dev/input/eventN
    std::string name;  // the device's own name
    bool keyboard = false;
    bool pointer = false;
};

struct InputDeviceScan {
    std::vector<InputDevice> readable;  // keyboards and pointers this process may read
    std::vector<InputDevice> denied;    // ... and those it may not
    // What to tell the user when some are denied or none exist; empty when all is well.
    std::string advice;
};

// Keyboards and pointers from udev (ID_INPUT_KEYBOARD, ID_INPUT_MOUSE, ID_INPUT_TOUCHPAD),
// each tried for reading.
InputDeviceScan findInputDevices();

// The text for a scan that found no readable device, also shown by the permission report.
std::string inputAccessAdvice(const InputDeviceScan& scan);

class EvdevInputSource final : public InputEventSource {
public:
    // Takes ownership of `fds` (each read as a stream of input_event records until it ends).
    EvdevInputSource(std::vector<int> fds, bool hasKeyboard, EvdevDecoder::Location location);
    // The readable devices of a scan, opened with monotonic time stamps; none when nothing can be read.
    static std::unique_ptr<EvdevInputSource> openDevices(const InputDeviceScan& scan, EvdevDecoder::Location location);
    ~EvdevInputSource() override;

    Status start(Handler handler) override;
    void stop() override;
    bool deliversKeys() const override { return hasKeyboard_; }

private:
    void run(Handler handler);
    std::vector<int> fds_;
    bool hasKeyboard_;
    EvdevDecoder::Location location_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// Several sources as one: started together, stopped together; delivers keys when any does.
class MergedInputSource final : public InputEventSource {
public:
    explicit MergedInputSource(std::vector<std::unique_ptr<InputEventSource>> sources);
    Status start(Handler handler) override;
    void stop() override;
    bool deliversKeys() const override;

private:
    std::vector<std::unique_ptr<InputEventSource>> sources_;
    std::vector<InputEventSource*> started_;
};

// The key layout for shortcut labels from xkbcommon's default names ($XKB_DEFAULT_LAYOUT and
// friends, else the system default), for desktops where no X server describes the keyboard.
KeyLayout defaultKeyLayout();

}  // namespace travo::platform
