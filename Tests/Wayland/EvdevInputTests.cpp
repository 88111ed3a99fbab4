// SPDX-License-Identifier: GPL-3.0-or-later
// The evdev reader on recorded input_event streams fed through a pipe, into a real InputRecorder;
// the device scan and its advice on this machine's real /dev/input.

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Base/HostClock.h"
#include "Capture/InputRecorder.h"
#include "Platform/Linux/Wayland/EvdevInput.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::platform;
using namespace travo::test;

namespace {

// The time is split the way input_event holds it: 12.15 becomes 12 seconds and 150000
// microseconds. Rounding moves a time by half a microsecond at most, well inside the 1e-5 s the
// checks allow.
input_event record(double hostSeconds, uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.input_event_sec = time_t(std::floor(hostSeconds));
    e.input_event_usec = suseconds_t(std::llround((hostSeconds - std::floor(hostSeconds)) * 1e6));
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

// A pipe may take fewer bytes than offered, so the loop goes on from where the last write ended.
// ASSERT_GT needs a void function, and on failure it leaves only this helper, not the test that
// called it.
void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        ssize_t n = write(fd, p, size);
        ASSERT_GT(n, 0);
        p += n;
        size -= size_t(n);
    }
}

}  // namespace

TEST(EvdevInput, RecordedStreamBecomesClicksScrollsAndKeys) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::mutex lock;
    Point pointer{100, 120};  // where the stream's cursor metadata last put the pointer
    // Asked by the input code while the test thread may be changing the point, hence the lock.
    auto location = [&]() -> std::optional<Point> {
        std::lock_guard<std::mutex> l(lock);
        return pointer;
    };
    TempDir dir;
    InputSources sources;
    sources.events = std::make_unique<EvdevInputSource>(std::vector<int>{fds[0]}, true, location);
    sources.currentKeyLayout = defaultKeyLayout;
    sources.pointerLocation = location;
    InputRecorder recorder(dir / "cursors", std::move(sources));
    // Time 0 of the recording. The records carry zero + t and the log must give t back, whenever
    // they are written: the click stamped 0.90 normally enters the pipe well before that moment.
    const double zero = hostNow();
    recorder.start(zero);
    ASSERT_TRUE(recorder.tracksKeys());

    auto syn = [&](double t) { return record(zero + t, EV_SYN, SYN_REPORT, 0); };
    std::vector<input_event> stream = {
        record(zero + 0.10, EV_KEY, BTN_LEFT, 1),
        syn(0.10),
        record(zero + 0.15, EV_KEY, BTN_LEFT, 0),
        syn(0.15),
        // One wheel notch: the high-resolution code repeats it and is not a second scroll.
        record(zero + 0.30, EV_REL, REL_WHEEL, -1),
        record(zero + 0.30, EV_REL, REL_WHEEL_HI_RES, -120),
        syn(0.30),
        record(zero + 0.50, EV_KEY, KEY_LEFTCTRL, 1),
        record(zero + 0.52, EV_KEY, KEY_LEFTSHIFT, 1),
        record(zero + 0.55, EV_KEY, KEY_Z, 1),
        record(zero + 0.56, EV_KEY, KEY_Z, 2),  // auto-repeat: not a press
        record(zero + 0.57, EV_KEY, KEY_Z, 0),
        record(zero + 0.58, EV_KEY, KEY_LEFTSHIFT, 0),
        record(zero + 0.59, EV_KEY, KEY_LEFTCTRL, 0),
        record(zero + 0.70, EV_KEY, KEY_H, 1),
        record(zero + 0.71, EV_KEY, KEY_H, 0),
        // A lost queue forgets held modifiers: the A after it is plain typing.
        record(zero + 0.80, EV_KEY, KEY_LEFTCTRL, 1),
        record(zero + 0.81, EV_SYN, SYN_DROPPED, 0),
        record(zero + 0.85, EV_KEY, KEY_A, 1),
    };
    // Written in two pieces that split a record, as a pipe may deliver them.
    const size_t bytes = stream.size() * sizeof(input_event);
    // Three whole records and five bytes of the fourth, the SYN_REPORT at 0.15: with 24-byte
    // records, 77 bytes. The reader has to keep the five bytes until the rest comes, or the later
    // records would be read out of step. Both left-button records are in the first piece.
    const size_t cut = 3 * sizeof(input_event) + 5;
    writeAll(fds[1], stream.data(), cut);
    // Time for the reader to take the left click at (100, 120). A click gets the pointer's place
    // when it is read, not the place at its timestamp, so moving the pointer sooner could shift
    // the first two clicks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> l(lock);
        pointer = {300.5, 40.25};
    }
    std::vector<input_event> rightClick = {record(zero + 0.90, EV_KEY, BTN_RIGHT, 1), syn(0.90)};
    writeAll(fds[1], reinterpret_cast<const char*>(stream.data()) + cut, bytes - cut);
    writeAll(fds[1], rightClick.data(), rightClick.size() * sizeof(input_event));
    close(fds[1]);
    // The reader has taken everything once the pipe is empty.
    for (int i = 0; i < 200; ++i) {
        // FIONREAD gives the bytes still unread. The sleeps add up to 2 s at most (200 times 10
        // ms), and a failing ioctl leaves 0 and ends the wait too.
        int left = 0;
        ioctl(fds[0], FIONREAD, &left);
        if (left == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An empty pipe means the bytes were read, not that they were handled yet; this pause lets the
    // last click reach the recorder before stop().
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EventLog log = recorder.stop();

    // Left press, left release and right press; the stream holds no release of the right button.
    ASSERT_EQ(log.clicks.size(), 3u);
    EXPECT_NEAR(log.clicks[0].t, 0.1, 1e-5);
    EXPECT_EQ(log.clicks[0].button, 0);
    EXPECT_TRUE(log.clicks[0].down);
    EXPECT_EQ(log.clicks[0].x, 100);
    EXPECT_EQ(log.clicks[0].y, 120);
    EXPECT_NEAR(log.clicks[1].t, 0.15, 1e-5);
    EXPECT_FALSE(log.clicks[1].down);
    EXPECT_NEAR(log.clicks[2].t, 0.9, 1e-5);
    EXPECT_EQ(log.clicks[2].button, 1);
    EXPECT_EQ(log.clicks[2].x, 300.5);
    EXPECT_EQ(log.clicks[2].y, 40.25);

    ASSERT_EQ(log.scrolls.size(), 1u);
    EXPECT_NEAR(log.scrolls[0], 0.3, 1e-5);

    // Z, H and A. Modifiers pressed alone, releases and the repeat (value 2) add no entry.
    ASSERT_EQ(log.keys.size(), 3u);
    EXPECT_NEAR(log.keys[0].t, 0.55, 1e-5);
    EXPECT_EQ(log.keys[0].shortcut, "⌃⇧Z");
    EXPECT_NEAR(log.keys[1].t, 0.7, 1e-5);
    EXPECT_EQ(log.keys[1].shortcut, std::nullopt);
    EXPECT_NEAR(log.keys[2].t, 0.85, 1e-5);
    // The Ctrl pressed at 0.80 has no release in the stream; if it still counted as held, this A
    // would be a shortcut.
    EXPECT_EQ(log.keys[2].shortcut, std::nullopt);
}

TEST(EvdevInput, DeviceScanOnThisMachineGivesAdviceWhenNothingCanBeRead) {
    InputDeviceScan scan = findInputDevices();
    for (const auto& d : scan.readable) EXPECT_TRUE(d.keyboard || d.pointer) << d.path;
    // Runs only where no device can be read; the made-up scans below check the advice on every
    // machine.
    if (scan.readable.empty()) {
        EXPECT_FALSE(scan.advice.empty());
        EXPECT_EQ(EvdevInputSource::openDevices(scan, nullptr), nullptr);
    }
    InputDeviceScan denied;
    denied.denied.push_back({"/dev/input/event3", "keyboard", true, false});
    EXPECT_NE(inputAccessAdvice(denied).find("\"input\" group"), std::string::npos);
    InputDeviceScan none;
    EXPECT_NE(inputAccessAdvice(none).find("cursor moves only"), std::string::npos);
}

TEST(EvdevInput, TheBundleNoteSaysWhatWasNotRecordedAndWhatToDo) {
    InputDeviceScan denied;
    denied.denied.push_back({"/dev/input/event3", "keyboard", true, false});
    InputDeviceScan readable;
    readable.readable.push_back({"/dev/input/event4", "mouse", false, true});
    struct Case {
        const char* name;
        // A reference, so the scans are named variables that outlive the table.
        const InputDeviceScan& scan;
        bool opened, keyboard;
        std::string says;  // empty: no note
    };
    const InputDeviceScan none;
    const Case cases[] = {
        {"keyboard and pointer read", readable, true, true, ""},
        {"no keyboard among the devices read", readable, true, false, "No keys were recorded"},
        {"devices this user may not read", denied, false, false, "sudo usermod -aG input $USER"},
        {"no devices at all", none, false, false, "no keyboard or mouse was found"},
        {"readable but not opened", readable, false, false, "couldn't be opened"},
    };
    for (const auto& c : cases) {
        std::string note = inputDevicesNote(c.scan, c.opened, c.keyboard);
        if (c.says.empty()) EXPECT_EQ(note, "") << c.name;
        else EXPECT_NE(note.find(c.says), std::string::npos) << c.name << ": " << note;
        // events.log holds one note per line, so a line break would split this one in two.
        EXPECT_EQ(note.find('\n'), std::string::npos) << "one line: " << c.name;
    }
}
