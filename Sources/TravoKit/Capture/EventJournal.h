// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// EventJournal: the append-only log of a recording in progress, so that a recording whose process
// dies (killed, crashed, power lost) can be rebuilt from its folder.
//
// Every logged input event, cursor picture entry, window move, content placement and screen change
// is appended as one line: eight hex digits of the CRC-32 of the JSON that follows, a space, a
// JSON object with one key naming the events.json list the entry belongs to ("clicks", "moves",
// ...) and the entry in events.json's own encoding, and a newline. A line that is torn (no newline) or damaged (its
// CRC does not match) is dropped on reading; the lines around it still count.
//
// Appends only fill a memory buffer. A thread of the journal ("travo-journal") writes the buffer to
// the file at least every 0.25 s and syncs the file to disk every 2 s, so a killed process loses at
// most the last quarter second and a power cut the last two seconds. close() writes and syncs
// what is left; a finished recording then deletes the file.
//
// Thread-safety: the append functions may be called from any thread; create, close and the
// destructor from the owner's thread. Lock order: callers may hold their own lock while appending
// (the input recorder does); the journal's lock is never held while calling out.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Error.h"
#include "Bundle/Recording.h"

namespace travo {

class EventJournal {
public:
    static constexpr const char* kFileName = "events.journal";
    static constexpr double kWriteIntervalSeconds = 0.25;
    static constexpr double kSyncIntervalSeconds = 2.0;

    // Creates (truncates) the journal file and starts its writer thread.
    static Result<std::shared_ptr<EventJournal>> create(const std::filesystem::path& file);
    ~EventJournal();
    EventJournal(const EventJournal&) = delete;
    EventJournal& operator=(const EventJournal&) = delete;

    void appendMove(double t, double x, double y);
    void appendScroll(double t);
    void append(const EventLog::Click& click);
    void append(const EventLog::Key& key);
    void append(const EventLog::Caret& caret);
    void append(const EventLog::CursorChange& change);
    void append(const std::string& cursorID, const EventLog::CursorImage& image);
    void append(const EventLog::WindowFrame& frame);
    void append(const EventLog::Content& content);
    void append(const EventLog::PasswordField& field);
    void appendScreenChange(double t);
    // Notes that keyboard input is being logged (meta.json's tracksKeys).
    void appendTracksKeys();
    // Notes that the recording paused, or went on after a pause, at recording time `t`.
    void appendPause(double t);
    void appendResume(double t);
    // Appends every entry of `log`, in the order events.json lists them.
    void appendAll(const EventLog& log);

    // Writes and syncs what is buffered and stops the writer thread; later appends are ignored.
    void close();

    // What a journal file holds. Records whose line is torn or damaged are counted in `dropped`.
    // A journal larger than kMaxReadBytes is read up to there: `whole` is then false.
    struct Contents {
        EventLog events;
        bool tracksKeys = false;
        std::vector<double> pauses;  // recording times, in the order written
        std::vector<double> resumes;
        size_t records = 0;
        size_t dropped = 0;
        bool whole = true;
    };
    // The most of a journal that is read (as much as events.json may hold), and the longest
    // line taken as a record (a record is a few hundred bytes; a longer line is damage).
    static constexpr uint64_t kMaxReadBytes = uint64_t(256) << 20;
    static constexpr size_t kMaxLineBytes = 64 * 1024;
    // Whether a recording still writes the journal: its writer holds a lock on the file from
    // create() until its process ends.
    static bool isLive(const std::filesystem::path& file);

    // Reads a journal; an unreadable file (or anything but a regular file in its place) is an
    // error, damaged lines are not.
    static Result<Contents> read(const std::filesystem::path& file);

private:
    EventJournal(std::filesystem::path file, int fd);
    void appendRecord(const std::string& json);
    void runWriter();
    void writeBuffered(bool sync);

    const std::filesystem::path file_;

    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string buffer_;
    bool closing_ = false;
    bool closed_ = false;

    // Only the writer thread (and close(), after joining it).
    int fd_ = -1;
    bool writeFailed_ = false;
    std::thread writer_;
};

}  // namespace travo
