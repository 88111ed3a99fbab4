// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small interfaces through which the input recorder reads the desktop: input events, the
// cursor shape, the focused text caret, one window's frame and the keyboard layout. The Linux
// implementations live under Platform/Linux (X11, AT-SPI); tests may supply their own.
//
// Units: positions and sizes in global screen points (origin top-left of the main display, y
// down); event stamps in nanoseconds on the host clock (CLOCK_MONOTONIC).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Base/Geometry.h"

namespace travo {

enum class InputEventType {
    pointerMoved,
    leftDown,
    leftUp,
    rightDown,
    rightUp,
    otherDown,
    otherUp,
    leftDragged,
    rightDragged,
    otherDragged,
    scrollWheel,
    keyDown,
    // The source stopped delivering on its own (time-out or user input); the handler asks it to
    // resume and logs nothing.
    sourceDisabled,
};

// Modifier bits of an input event. Command is the Super key on Linux, Option is Alt.
namespace modifier {
constexpr uint32_t control = 1u << 0;
constexpr uint32_t option = 1u << 1;
constexpr uint32_t shift = 1u << 2;
constexpr uint32_t command = 1u << 3;
}  // namespace modifier

struct InputEvent {
    InputEventType type = InputEventType::pointerMoved;
    uint64_t timestampNanos = 0;  // host clock
    Point location;               // global screen points
    uint32_t modifiers = 0;       // `modifier` bits held when the event happened
    uint32_t keyCode = 0;         // the platform's key code (X11: the keycode); keyDown only
    bool isAutoRepeat = false;    // keyDown only
};

// A stream of input events, delivered on the source's own thread.
// Thread-safety: start and stop are called from one controlling thread; the handler runs on the
// source's thread and must not call back into start or stop.
class InputEventSource {
public:
    using Handler = std::function<void(const InputEvent&)>;
    virtual ~InputEventSource() = default;
    // Begins delivering events. Fails when the source cannot run on this desktop (the caller then
    // falls back to another source or logs no input).
    virtual Status start(Handler handler) = 0;
    // After stop returns the handler is never called again. Safe to call when not started.
    virtual void stop() = 0;
    // Whether this source delivers keyDown events at all.
    virtual bool deliversKeys() const = 0;
    // Resumes delivery after a sourceDisabled event. Called on the source's own thread.
    virtual void reenable() {}
};

// One cursor shape as the window system shows it: straight pixels in one or more resolutions.
struct CursorSnapshot {
    struct Representation {
        int widthPixels = 0;
        int heightPixels = 0;
        // Premultiplied ARGB, one 32-bit value per pixel, rows top to bottom; empty when the
        // representation has no pixel data.
        std::vector<uint32_t> argb;
    };
    std::vector<Representation> representations;
    Size size;      // points
    Point hotSpot;  // points, from the image's top-left
};

// The cursor currently shown. Thread-safety: one thread at a time.
class CursorSource {
public:
    virtual ~CursorSource() = default;
    virtual std::optional<CursorSnapshot> currentCursor() = 0;
    // Encodes one representation as a PNG file at `path`.
    virtual Status writePNG(const CursorSnapshot::Representation& image, const std::filesystem::path& path) = 0;
};

// The rectangle of the text caret in the focused element, if there is one. May block, but
// gives up after a short time-out. Thread-safety: one thread at a time.
class CaretSource {
public:
    virtual ~CaretSource() = default;
    virtual std::optional<Rect> focusedCaret() = 0;
    // The rectangle of the focused element when it is a password field; an empty rectangle when
    // the focus is elsewhere; nothing when that can't be told now (a time-out), which keeps what
    // was known. Never its text.
    virtual std::optional<Rect> focusedPasswordField() { return Rect(); }
};

// The frame of one top-level window by its window-system id. Thread-safety: one thread at a time.
class WindowFrameSource {
public:
    virtual ~WindowFrameSource() = default;
    // Global screen points; none when the window does not exist (any more).
    virtual std::optional<Rect> windowFrame(uint32_t windowID) = 0;
};

// The keyboard layout used for shortcut labels: what each key types with no modifier held.
// A plain value, copied freely between threads.
struct KeyLayout {
    struct Key {
        uint32_t keysym = 0;  // X keysym of the key at its base level
        std::string text;     // UTF-8 the key types at its base level; may be empty
        std::string upper;    // upper-case form of `text` as the layout knows it
    };
    // Absent when no layout could be read.
    std::shared_ptr<const std::map<uint32_t, Key>> keys;
    uint32_t layoutIndex = 0;  // the keyboard group the table was read from
    // Key codes by the XKB name of their position ("AC01", "RTRN"), which does not depend on the
    // layout; absent when no layout could be read.
    std::shared_ptr<const std::map<std::string, uint32_t>> positions;

    const Key* key(uint32_t keyCode) const {
        if (!keys) return nullptr;
        auto it = keys->find(keyCode);
        return it == keys->end() ? nullptr : &it->second;
    }
};

// Everything the input recorder reads from the desktop. Any member may be missing; the recorder
// then simply logs nothing of that kind.
struct InputSources {
    std::unique_ptr<InputEventSource> events;          // keys, pointer and scrolls
    std::unique_ptr<InputEventSource> fallbackEvents;  // pointer and scrolls only; used when `events` fails
    std::unique_ptr<CursorSource> cursor;
    std::unique_ptr<CaretSource> caret;
    std::unique_ptr<WindowFrameSource> windows;
    std::function<KeyLayout()> currentKeyLayout;
    std::function<std::optional<Point>()> pointerLocation;  // global screen points
    // When pointerLocation knows no position at the start: true logs (0, 0) at time 0 (what a
    // failed pointer query gives on X11); false logs nothing until the first move.
    bool startsAtOriginWhenUnknown = true;
};

}  // namespace travo
