// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seam between a recording session and whatever logs the user's input during it.
//
// A RecordingSession makes one logger per run (through an InputLoggerFactory, with the bundle's
// cursors/ folder), starts it at time 0, hands it every content placement and screen change the
// screen recorder reports, and stops it to obtain the finished EventLog. The input recorder
// implements this interface; until one is plugged in, PassiveInputLogger keeps only what the
// screen recorder reports.
// A logger that could not log part of what it logs elsewhere (the pointer, the keyboard) says
// why in `notes`, which the session keeps beside events.json as events.log for the check.
//
// Thread-safety: start() and stop() are called on the session's (main) thread; record() and
// recordScreenChange() are called on the screen recorder's capture queue while the logger runs, so
// implementations guard their log with a lock of their own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Bundle/Recording.h"
#include "Capture/EventJournal.h"
#include "Capture/RecordingClock.h"

namespace travo {

class InputLogger {
public:
    virtual ~InputLogger() = default;
    // Begins logging; every time logged is seconds since `hostZero` (host clock). `windowID` is set
    // only for window recordings.
    virtual void start(double hostZero, std::optional<uint32_t> windowID) = 0;
    // Appends one content placement, unchanged.
    virtual void record(const EventLog::Content& content) = 0;
    // Appends one moment (seconds since time 0) at which the recorded picture visibly changed.
    virtual void recordScreenChange(double t) = 0;
    // Ends logging and returns the log. Safe to call without start().
    virtual EventLog stop() = 0;
    // True when keyboard input was logged (copied to meta.json).
    virtual bool tracksKeys() const = 0;
    // From now on, also appends every logged entry to `journal` (what is logged already first), so
    // that the run can be rebuilt if the process dies. Called before start().
    virtual void journalTo(std::shared_ptr<EventJournal> journal) = 0;
    // The recording's time line, before start(): nothing that happens inside a pause is logged,
    // and later times are moved back by the pauses before them. What the screen recorder hands
    // in (content placements, screen changes) is on that time line already.
    virtual void followClock(std::shared_ptr<const RecordingClock>) {}
    // After stop(): why the log lacks what a recording normally holds (no cursor positions, no
    // clicks or keys), one plain sentence per line; empty when nothing is missing.
    virtual std::vector<std::string> notes() const { return {}; }
    // Before start(): the notes already known then (an input device that cannot be read), which
    // the session writes at once, so that a recording rebuilt after the process died keeps them.
    virtual std::vector<std::string> notesAtStart() const { return {}; }
};

using InputLoggerFactory = std::function<std::unique_ptr<InputLogger>(const std::filesystem::path& cursorsFolder)>;

// Logs no input at all; keeps the content placements so window recordings stay complete, and the
// screen changes.
class PassiveInputLogger final : public InputLogger {
public:
    void start(double, std::optional<uint32_t>) override {}
    void record(const EventLog::Content& content) override {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.content.push_back(content);
        if (journal_) journal_->append(content);
    }
    void recordScreenChange(double t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.screenChanges.push_back(t);
        if (journal_) journal_->appendScreenChange(t);
    }
    EventLog stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    bool tracksKeys() const override { return false; }
    void journalTo(std::shared_ptr<EventJournal> journal) override {
        std::lock_guard<std::mutex> lock(mutex_);
        journal_ = std::move(journal);
        if (journal_) journal_->appendAll(log_);
    }

private:
    std::mutex mutex_;  // guards log_ and journal_
    EventLog log_;
    std::shared_ptr<EventJournal> journal_;
};

}  // namespace travo
