// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One recording on disk: a bundle folder with meta.json (RecordingMeta) and events.json
// (EventLog) beside the media files. Plain values, copied freely between threads; load and save
// block on file I/O on the caller's thread.
//
// Coordinates: everything logged (moves, clicks, carets, window frames, captureRect) is in
// global screen points, origin at the top-left of the main display, y down. Content rectangles
// and the results of videoPoint/contentRect are video pixels of screen.mov, origin top-left.
// Times are seconds since hostStart (time 0 = first instant of screen.mov).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Base/AtomicFile.h"
#include "Base/Error.h"
#include "Base/Geometry.h"
#include "Enums.h"
#include "Limits.h"
#include "Style.h"

namespace travo {

enum class CaptureKind { display, window, area };

template <>
struct EnumTable<CaptureKind> {
    static constexpr std::array<EnumCase<CaptureKind>, 3> cases{{
        {CaptureKind::display, "display", "Display"},
        {CaptureKind::window, "window", "Window"},
        {CaptureKind::area, "area", "Area"},
    }};
};

// Whole seconds in UTC; meta.json stores no fractions, so none are kept.
using Date = std::chrono::sys_seconds;

std::string formatISODate(Date d);  // "yyyy-MM-ddTHH:mm:ssZ"
std::optional<Date> parseISODate(const std::string& text);
Date dateNow();

// An aggregate: build it with designated initialisers, naming the fields that are set.
struct RecordingMeta {
    int64_t version = 1;
    Date created{};  // when the recording was finished and saved
    // When it began (time 0); a person is shown this moment. Absent in older bundles, whose
    // folder names tell it (Library::recordingStart).
    std::optional<Date> started;
    CaptureKind kind = CaptureKind::display;
    std::optional<std::string> appName;
    std::optional<std::string> windowTitle;
    Rect captureRect;                    // screen points
    double scale = 1;                    // video pixels per screen point
    Size videoSize;                      // pixels of screen.mov frames
    std::optional<double> cornerRadius;  // screen points
    double duration = 0;                 // seconds
    bool hasSystemAudio = false;
    bool hasMicrophone = false;
    std::optional<bool> systemAudioOn;
    std::optional<bool> microphoneOn;
    bool tracksKeys = false;
    double hostStart = 0;  // host-clock seconds of time 0; 0 when unknown
    std::optional<bool> hasCamera;
    std::optional<CameraStyle::Corner> cameraCorner;
    // Recording seconds at which the user paused and later resumed, increasing: what lies either
    // side of one was recorded apart (the pointer may have moved, the screen changed). Absent
    // when the recording was never paused.
    std::optional<std::vector<double>> pauses;

    friend bool operator==(const RecordingMeta&, const RecordingMeta&) = default;
};

struct EventLog {
    struct Click {
        double t = 0;
        double x = 0, y = 0;  // screen points
        int button = 0;       // 0 left, 1 right, 2 any other
        bool down = true;
        friend bool operator==(const Click&, const Click&) = default;
    };
    struct Key {
        double t = 0;
        std::optional<std::string> shortcut;  // present only for shortcuts; plain typing has none
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Caret {
        double t = 0;
        Rect rect;  // screen points
        friend bool operator==(const Caret&, const Caret&) = default;
    };
    // The password field that has the focus, from t on: its rectangle in screen points, logged
    // again whenever it moves; an empty rectangle: no password field from t on.
    struct PasswordField {
        double t = 0;
        Rect rect;  // screen points
        friend bool operator==(const PasswordField&, const PasswordField&) = default;
    };
    struct CursorChange {
        double t = 0;
        std::string id;
        friend bool operator==(const CursorChange&, const CursorChange&) = default;
    };
    struct CursorImage {
        std::string file;  // PNG inside cursors/
        Size size;         // points
        Point hotSpot;     // points, from the image's top-left
        friend bool operator==(const CursorImage&, const CursorImage&) = default;
    };
    struct WindowFrame {
        double t = 0;
        Rect rect;  // screen points
        friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
    };
    struct Content {
        double t = 0;
        Rect rect;              // video pixels
        double pointScale = 1;  // video pixels per screen point
        friend bool operator==(const Content&, const Content&) = default;
    };
    struct Move {
        double t;
        Point p;  // screen points
    };

    std::vector<double> moves;  // flat triples t, x, y
    std::vector<Click> clicks;
    std::vector<Key> keys;
    std::vector<double> scrolls;  // one time per scroll event
    std::vector<Caret> carets;
    std::vector<CursorChange> cursors;
    std::map<std::string, CursorImage> cursorImages;
    std::vector<WindowFrame> windowFrames;
    std::vector<Content> content;
    // When the recorded picture visibly changed (a scrolling log, a playing video): about four
    // moments a second while it keeps changing, and the last change. Unlike the lists above it is
    // optional in events.json: written only when there is one, and empty for recordings made
    // before it was kept.
    std::vector<double> screenChanges;
    // The password fields on screen, hidden in everything drawn unless the user shows them.
    // Optional in events.json like screenChanges: written only when there is one. What was typed
    // into them is never logged.
    std::vector<PasswordField> passwordFields;

    size_t moveCount() const { return moves.size() / 3; }
    Move move(size_t i) const { return {moves[3 * i], {moves[3 * i + 1], moves[3 * i + 2]}}; }

    friend bool operator==(const EventLog&, const EventLog&) = default;
};

// A plain-text file beside events.json, one sentence a line, that says why the events lack what a
// recording normally holds (on Wayland: no cursor metadata from the desktop, no readable input
// devices). Only such recordings have it; the recording check shows its lines.
inline constexpr const char* kEventsNoteFile = "events.log";

struct Recording {
    std::filesystem::path folder;
    RecordingMeta meta;
    EventLog events;

    Recording() = default;
    Recording(std::filesystem::path f, RecordingMeta m, EventLog e)
        : folder(std::move(f)), meta(std::move(m)), events(std::move(e)) {}

    std::filesystem::path videoURL() const { return folder / "screen.mov"; }
    std::filesystem::path cameraURL() const { return folder / "camera.mov"; }
    std::filesystem::path cursorsFolder() const { return folder / "cursors"; }

    // Reads meta.json then events.json; never returns a partial recording.
    static Result<Recording> load(const std::filesystem::path& folder);
    static Result<RecordingMeta> loadMeta(const std::filesystem::path& folder);
    // Writes meta.json, then events.json, each atomically.
    Status save() const;

    Rect captureFrame(double t) const;  // screen points
    Rect contentRect(double t) const;   // video pixels
    double pixelsPerPoint(double t) const;
    Point videoPoint(Point screen, double t) const;
};

// The text of one of a recording's optional files (zooms.json, look.json, edits.json, ...): none
// when the file is absent, an error when it is there but can't be read (too large, not a regular
// file, outside the folder).
Result<std::optional<std::string>> readOptionalFile(const Recording& recording, const char* name,
                                                    uint64_t maxBytes = kMaxJsonFileBytes);

// Whether `path` names a file a recording in `folder` is read from (meta.json, events.json,
// zooms.json, trim.json, redactions.json, the screen and camera movies, the sound files and their logs, a cursor picture),
// through a link or another spelling included. Outputs must never be written there: the
// recording would be overwritten by what was made from it.
bool isBundleInput(const std::filesystem::path& folder, const std::filesystem::path& path);

// Encoders and decoders of the two documents, exposed for tests and tools.
Result<std::string> encodeMeta(const RecordingMeta& meta);
Result<std::string> encodeEvents(const EventLog& events);
Result<RecordingMeta> decodeMeta(std::string_view text);
Result<EventLog> decodeEvents(std::string_view text);

}  // namespace travo
