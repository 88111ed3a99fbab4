// SPDX-License-Identifier: GPL-3.0-or-later
#include "EvdevInput.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pthread.h>
#include <unistd.h>

#include <libudev.h>
#include <xkbcommon/xkbcommon.h>

#include "Base/Log.h"

namespace travo::platform {

// --- Decoding

std::optional<InputEvent> EvdevDecoder::decode(const input_event& r) {
    // Turns one kernel record into at most one event. Modifier keys only update the state that
    // later events carry, and most other records, such as pointer motion, give nothing. Records
    // must arrive in order, since the modifiers depend on those before.
    InputEvent e;
    // 12 s and 345678 µs become 12345678000 ns. The casts come first so that the multiplication is
    // done in 64 bits.
    e.timestampNanos = uint64_t(r.input_event_sec) * 1000000000ull + uint64_t(r.input_event_usec) * 1000ull;
    // If there is no locator, or it knows no position just now, the last known one is used again.
    // It is called only for records that become events.
    auto here = [&] {
        if (location_)
            if (auto p = location_()) lastLocation_ = *p;
        return lastLocation_;
    };
    if (r.type == EV_SYN && r.code == SYN_DROPPED) {
        // The kernel's queue overflowed: releases may be lost, so forget the held modifiers.
        modifiers_ = 0;
        return std::nullopt;
    }
    if (r.type == EV_REL) {
        // The high-resolution wheel codes repeat the same turn in finer steps: one tick is enough.
        if (r.code != REL_WHEEL && r.code != REL_HWHEEL) return std::nullopt;
        // The event says only that the wheel turned: neither the amount nor the direction in
        // `value` is passed on.
        if (r.value == 0) return std::nullopt;
        e.type = InputEventType::scrollWheel;
        e.location = here();
        e.modifiers = modifiers_;
        return e;
    }
    if (r.type != EV_KEY) return std::nullopt;
    // The value is 0 for a release, 1 for a press and 2 for an auto-repeat, so a repeat counts as
    // down.
    const bool down = r.value != 0;
    uint32_t bit = 0;
    switch (r.code) {
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: bit = modifier::control; break;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: bit = modifier::option; break;
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: bit = modifier::shift; break;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA: bit = modifier::command; break;
    default: break;
    }
    if (bit) {
        modifiers_ = down ? modifiers_ | bit : modifiers_ & ~bit;
        return std::nullopt;
    }
    switch (r.code) {
    case BTN_LEFT: e.type = down ? InputEventType::leftDown : InputEventType::leftUp; break;
    case BTN_RIGHT: e.type = down ? InputEventType::rightDown : InputEventType::rightUp; break;
    case BTN_MIDDLE:
    case BTN_SIDE:
    case BTN_EXTRA:
    case BTN_FORWARD:
    case BTN_BACK: e.type = down ? InputEventType::otherDown : InputEventType::otherUp; break;
    default:
        // Keyboard keys lie below the button range; touch and tool codes are not presses.
        if (r.code >= BTN_MISC && r.code < KEY_OK) return std::nullopt;
        if (r.value == 0) return std::nullopt;  // releases of ordinary keys are not logged
        if (r.code == KEY_CAPSLOCK || r.code == KEY_NUMLOCK || r.code == KEY_COMPOSE) return std::nullopt;
        e.type = InputEventType::keyDown;
        e.keyCode = r.code + kKeyCodeOffset;
        e.isAutoRepeat = r.value == 2;
        break;
    }
    if (r.value == 2 && e.type != InputEventType::keyDown) return std::nullopt;  // buttons don't repeat
    e.location = here();
    e.modifiers = modifiers_;
    return e;
}

// --- Devices

InputDeviceScan findInputDevices() {
    InputDeviceScan scan;
    udev* u = udev_new();
    if (!u) {
        scan.advice = "The input devices can't be listed (udev is not available).";
        return scan;
    }
    udev_enumerate* en = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(en, "input");
    udev_enumerate_scan_devices(en);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
        // udev_device_new_from_syspath() returns a reference of its own, which is dropped at the
        // end of each round. The strings read from the device belong to it, so they are copied
        // into InputDevice before that.
        udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!d) continue;
        const char* node = udev_device_get_devnode(d);
        auto flag = [&](const char* key) {
            const char* v = udev_device_get_property_value(d, key);
            return v && std::strcmp(v, "1") == 0;
        };
        // Only event nodes speak the evdev protocol; the 16 characters compared are the whole
        // prefix, which leaves out nodes such as /dev/input/mouse0.
        if (node && std::strncmp(node, "/dev/input/event", 16) == 0) {
            InputDevice device;
            device.path = node;
            device.keyboard = flag("ID_INPUT_KEYBOARD");
            device.pointer = flag("ID_INPUT_MOUSE") || flag("ID_INPUT_TOUCHPAD") || flag("ID_INPUT_POINTINGSTICK");
            // The name is an attribute of the input device above the event node, not of the node
            // itself. The parent is borrowed from `d` and must not be released.
            if (udev_device* parent = udev_device_get_parent(d))
                if (const char* name = udev_device_get_sysattr_value(parent, "name")) device.name = name;
            if (device.keyboard || device.pointer) {
                // A trial open tests the access, and the descriptor is closed again; openDevices()
                // opens the node anew. Any failure, not just a refused permission, puts the device
                // in `denied`.
                int fd = open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                    scan.readable.push_back(device);
                } else {
                    scan.denied.push_back(device);
                }
            }
        }
        udev_device_unref(d);
    }
    udev_enumerate_unref(en);
    udev_unref(u);
    scan.advice = inputAccessAdvice(scan);
    return scan;
}

// One readable device is enough for no advice, even if others were denied. The denied case comes
// before the last message because there a device does exist and only access is lacking.
std::string inputAccessAdvice(const InputDeviceScan& scan) {
    if (!scan.readable.empty()) return {};
    if (!scan.denied.empty())
        return "Clicks, scrolls and keys can't be recorded on Wayland: this user may not read the input devices. "
               "Add yourself to the \"input\" group (sudo usermod -aG input $USER), then log in again. Until "
               "then recordings carry cursor moves only.";
    return "Clicks, scrolls and keys can't be recorded on Wayland: no keyboard or mouse was found among the input "
           "devices. Recordings carry cursor moves only.";
}

// --- Reading

EvdevInputSource::EvdevInputSource(std::vector<int> fds, bool hasKeyboard, EvdevDecoder::Location location)
    : fds_(std::move(fds)), hasKeyboard_(hasKeyboard), location_(std::move(location)) {}

// A device that has gone since the scan is skipped, and the result is null only when none could be
// opened. The keyboard flag counts just the devices that did open, so a keyboard lost in between
// isn't promised.
std::unique_ptr<EvdevInputSource> EvdevInputSource::openDevices(const InputDeviceScan& scan,
                                                                EvdevDecoder::Location location) {
    std::vector<int> fds;
    bool keyboard = false;
    for (const auto& device : scan.readable) {
        int fd = open(device.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Stamps on the host clock, like every other recorder (the kernel's default is real time).
        int clock = CLOCK_MONOTONIC;
        if (ioctl(fd, EVIOCSCLOCKID, &clock) < 0) log::debug("evdev: " + device.path + " keeps real-time stamps");
        fds.push_back(fd);
        keyboard = keyboard || device.keyboard;
    }
    if (fds.empty()) return nullptr;
    return std::make_unique<EvdevInputSource>(std::move(fds), keyboard, std::move(location));
}

// The thread is joined before the descriptors are closed; otherwise it could poll a number that
// already belongs to another file.
EvdevInputSource::~EvdevInputSource() {
    stop();
    for (int fd : fds_) close(fd);
}

// A second call while the thread is still joinable reports success but keeps the first handler.
// The pipe must exist before the thread starts, because run() polls its read end to learn of a
// stop.
Status EvdevInputSource::start(Handler handler) {
    if (thread_.joinable()) return Status::success();
    if (fds_.empty()) return Error("no input device to read", "evdev");
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) < 0) return Error(std::string("pipe: ") + std::strerror(errno), "evdev");
    thread_ = std::thread([this, handler = std::move(handler)] { run(handler); });
    return Status::success();
}

void EvdevInputSource::stop() {
    if (!thread_.joinable()) return;
    char byte = 1;
    (void)!write(wake_[1], &byte, 1);
    // The pipe is closed only after the join, as the thread may still be polling it. The source
    // can then be started again with a new pipe, since the device descriptors stay open until
    // destruction.
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

// Waits without a timeout on the wake pipe and every device still open. It ends when stop() writes
// to the pipe, when poll fails, or when the last device has gone. The handler and the location
// function are both called on this thread.
void EvdevInputSource::run(Handler handler) {
    pthread_setname_np(pthread_self(), "travo-evdev");
    // `decoders`, `pending` and `open` run parallel to `fds_`. A lost device is only marked
    // closed, not removed, so the positions stay valid.
    std::vector<EvdevDecoder> decoders(fds_.size(), EvdevDecoder(location_));
    // Partial records of a pipe stay here until the rest arrives.
    std::vector<std::string> pending(fds_.size());
    std::vector<bool> open(fds_.size(), true);
    for (;;) {
        // Slot 0 is the wake pipe, so polls[k] belongs to index[k - 1]. If device 0 of three has
        // gone, `index` is {1, 2} and polls[1] is device 1.
        std::vector<pollfd> polls{{wake_[0], POLLIN, 0}};
        std::vector<size_t> index;
        for (size_t i = 0; i < fds_.size(); ++i)
            if (open[i]) {
                polls.push_back({fds_[i], POLLIN, 0});
                index.push_back(i);
            }
        if (index.empty()) return;
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the devices, so a stop isn't held up by input that is still waiting.
        if (polls[0].revents) return;
        for (size_t k = 1; k < polls.size(); ++k) {
            if (!polls[k].revents) continue;
            const size_t i = index[k - 1];
            char buffer[64 * sizeof(input_event)];
            ssize_t n = read(fds_[i], buffer, sizeof buffer);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {  // the device went away (ENODEV) or the stream ended
                open[i] = false;
                continue;
            }
            pending[i].append(buffer, size_t(n));
            size_t used = 0;
            // Decodes every whole record and leaves the rest for the next read. With 24-byte
            // records, 60 bytes give two events at most and keep 12 bytes.
            while (pending[i].size() - used >= sizeof(input_event)) {
                input_event record;
                // Copied out because the bytes in the string need not be aligned for an
                // input_event.
                std::memcpy(&record, pending[i].data() + used, sizeof record);
                used += sizeof record;
                if (auto e = decoders[i].decode(record)) handler(*e);
            }
            pending[i].erase(0, used);
        }
    }
}

// --- Merged

MergedInputSource::MergedInputSource(std::vector<std::unique_ptr<InputEventSource>> sources)
    : sources_(std::move(sources)) {}

// Succeeds if at least one source starts, and the failures of the others are then dropped. If all
// fail, the first failure is returned; an empty list has none, so it gets an error of its own.
Status MergedInputSource::start(Handler handler) {
    Status first;
    for (auto& s : sources_) {
        Status st = s->start(handler);
        if (st) started_.push_back(s.get());
        else if (first) first = st;
    }
    if (started_.empty()) return first ? Status(Error("no input source", "input")) : first;
    return Status::success();
}

// Stops only the sources that did start. The pointers are borrowed from `sources_`, which owns
// them.
void MergedInputSource::stop() {
    for (auto* s : started_) s->stop();
    started_.clear();
}

// Asks all the sources, including any that failed to start.
bool MergedInputSource::deliversKeys() const {
    for (const auto& s : sources_)
        if (s->deliversKeys()) return true;
    return false;
}

// --- Key layout

KeyLayout defaultKeyLayout() {
    KeyLayout layout;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return layout;
    // Null names let xkbcommon use its defaults, which the XKB_DEFAULT_* environment variables can
    // set. This need not be the layout the desktop has active.
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return layout;
    }
    auto keys = std::make_shared<std::map<uint32_t, KeyLayout::Key>>();
    auto positions = std::make_shared<std::map<std::string, uint32_t>>();
    auto text = [](xkb_keysym_t sym) {
        char buffer[16] = {};
        int n = xkb_keysym_to_utf8(sym, buffer, sizeof buffer);
        // The count includes the closing zero byte, so 1 or less means the key has no text; "a"
        // gives 2.
        return n > 1 ? std::string(buffer) : std::string();
    };
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap); ++kc) {
        // Keys without symbols still get a position, because the name is stored before the checks
        // below. emplace keeps the first code if a name comes twice.
        if (const char* name = xkb_keymap_key_get_name(keymap, kc)) positions->emplace(name, kc);
        const xkb_keysym_t* syms = nullptr;
        // Only the first layout's unshifted level is read, and a key is skipped unless it gives
        // exactly one symbol there.
        if (xkb_keymap_num_layouts_for_key(keymap, kc) == 0 ||
            xkb_keymap_key_get_syms_by_level(keymap, kc, 0, 0, &syms) != 1)
            continue;
        (*keys)[kc] = {syms[0], text(syms[0]), text(xkb_keysym_to_upper(syms[0]))};
    }
    layout.keys = std::move(keys);
    layout.positions = std::move(positions);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return layout;
}

}  // namespace travo::platform
