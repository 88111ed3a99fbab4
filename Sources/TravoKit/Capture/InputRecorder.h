// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// InputRecorder: logs what the user does while one recording runs (pointer moves and drags,
// button presses and releases, scroll ticks, key presses with their shortcut labels, the text
// caret while typing, the cursor shape with a PNG of every new shape, and the frame of the
// recorded window) into one EventLog, with the content placements and screen changes the screen
// recorder reports.
//
// Positions are global screen points, as the sources report them; nothing is converted into the
// recorded area. Times are seconds relative to `hostZero`, a host-clock reading.
//
// Lifecycle: construct, start once, stop once (stop returns a copy of the log). A new run builds
// a new recorder.
//
// Threads:
//   - the event source's thread ("travo-input" on X11) runs handle() for every input event;
//   - the poll thread (thread name "travo-poll") polls cursor and window frame 30 times a second;
//   - the caret queue (label "com.quillfen.travo.caret", thread "travo-caret") runs caret queries;
//   - any thread may call record(content) and recordScreenChange (the screen recorder calls them
//     from its capture queue);
//   - start and stop run on the controlling thread (the session's thread).
// Thread-safety: start and stop from one thread; record, recordScreenChange, tracksKeys and handle
// from any thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <condition_variable>

#include "Bundle/Recording.h"
#include "Capture/InputLogger.h"
#include "Capture/InputSources.h"
#include "Capture/SerialQueue.h"

namespace travo {

class InputRecorder final : public InputLogger {
public:
    static constexpr double kMoveIntervalSeconds = 0.004;     // at most one unforced move per 4 ms
    static constexpr double kCaretIntervalSeconds = 0.25;     // at most one caret query per 0.25 s
    static constexpr double kPollIntervalSeconds = 1.0 / 30;  // cursor and window poll
    static constexpr double kPasswordIntervalSeconds = 0.2;   // focused password field poll

    InputRecorder(std::filesystem::path cursorsFolder, InputSources sources);
    ~InputRecorder() override;
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

    // Begins logging. `hostZero` is host-clock seconds of recording time 0; `windowID` is the
    // recorded window's X id, present only for window recordings.
    void start(double hostZero, std::optional<uint32_t> windowID = std::nullopt) override;
    // Appends one content-placement record unchanged.
    void record(const EventLog::Content& content) override;
    // Appends one screen-change moment unchanged.
    void recordScreenChange(double t) override;
    // Ends logging; waits for queued caret queries, then returns a copy of the log.
    EventLog stop() override;

    // True once the key-delivering event source runs; tells the bundle whether keys were logged.
    bool tracksKeys() const override { return tracksKeys_.load(); }
    void journalTo(std::shared_ptr<EventJournal> journal) override;
    void followClock(std::shared_ptr<const RecordingClock> clock) override { clock_ = std::move(clock); }
    const std::filesystem::path& cursorsFolder() const { return cursorsFolder_; }

    // The dispatcher every event source feeds.
    void handle(const InputEvent& event);

    // --- Pure steps, exposed for tests.

    // Seconds since hostZero of an event stamped `stampNanos`: the stamp when it lies within one
    // second of `nowSeconds`, else `nowSeconds`. Not clamped.
    static double eventTime(double nowSeconds, uint64_t stampNanos, double hostZero);
    // "⌃⌥⇧⌘" in that order followed by the key's name; none unless Control, Option or Command is
    // held, and none when the key has no printable name.
    static std::optional<std::string> shortcutLabel(uint32_t modifiers, uint32_t keyCode, const KeyLayout& layout);
    // The label of a key with a fixed name (Return, arrows, F1..F12 ...), by X keysym.
    static std::optional<std::string> specialKeyLabel(uint32_t keysym);
    // Rounds to `decimals` places, halves away from zero.
    static double roundTo(double value, int decimals);
    // Whether a caret rectangle is plausible: 2 < height < 200 and width < 400 points.
    static bool acceptsCaret(const Rect& rect);

private:
    void appendMove(double t, Point p, bool force);
    void appendClick(const EventLog::Click& click);
    void handleKey(const InputEvent& event, double t);
    void queryCaret(double t);
    // Asks, on the caret queue, whether the focus is in a password field and where it is; logs a
    // change. At most one such query is queued at a time.
    void queryPasswordField(double t);
    void pollCursor(double t);
    void pollWindow(uint32_t windowID, double t);
    // Recording seconds of the poll now; none while paused.
    std::optional<double> pollTime() const;
    // Recording seconds of an event `t` seconds after hostZero; none inside a pause.
    std::optional<double> recorded(double t) const;
    void runPollLoop();

    const std::filesystem::path cursorsFolder_;
    InputSources sources_;
    std::atomic<bool> tracksKeys_{false};
    // Set by start once a source runs; read by the source's thread to resume it.
    std::atomic<InputEventSource*> activeSource_{nullptr};

    // Guarded by lock_.
    std::mutex lock_;
    EventLog log_;
    std::shared_ptr<EventJournal> journal_;
    double lastMoveT_ = -1;

    // Written by start before any thread runs, read-only afterwards.
    double hostZero_ = 0;
    std::shared_ptr<const RecordingClock> clock_;
    std::optional<uint32_t> windowID_;
    KeyLayout keyLayout_;
    bool started_ = false;
    bool stopped_ = false;

    // Only the thread delivering key events.
    double lastCaretQuery_ = -1;

    // Only the poll thread (and start, before the poll thread exists).
    std::optional<Rect> lastWindowFrame_;
    std::optional<uint64_t> lastCursorKey_;
    std::optional<std::string> lastCursorID_;
    std::map<uint64_t, std::string> cursorIDs_;
    int resumesSeen_ = 0;  // the clock's resumes when the poll last ran
    double lastPasswordQuery_ = -1;
    std::atomic<bool> passwordQueryQueued_{false};

    // Only the caret queue.
    std::optional<Rect> lastPasswordField_;

    // Poll thread control, guarded by pollMutex_.
    std::mutex pollMutex_;
    std::condition_variable pollWake_;
    bool pollQuit_ = false;
    std::thread pollThread_;

    // Last member: destroyed first, so queued caret queries finish while the rest still exists.
    std::unique_ptr<SerialQueue> caretQueue_;
};

}  // namespace travo
