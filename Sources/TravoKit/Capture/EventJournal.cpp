// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventJournal.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <pthread.h>
#include <unistd.h>

#include "Base/AtomicFile.h"
#include "Base/RegularFile.h"
#include "Base/Json.h"
#include "Base/Log.h"
#include "Bundle/EventRecords.h"
#include "Bundle/Limits.h"

namespace travo {

namespace fs = std::filesystem;

namespace {

// CRC-32 (IEEE 802.3, the zlib polynomial), table driven.
const std::array<uint32_t, 256>& crcTable() {
    // Built on first use. Initialising a local static is thread-safe in C++, which matters because
    // appends may come from several threads.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Bits leave at the low end, and the polynomial, in its bit-reversed form, is mixed in
            // when a 1 drops out. For i = 128 seven shifts bring the bit down to 1 and the eighth
            // step gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The register starts as all ones and is inverted at the end, as zlib does. Empty input gives 0,
// and "123456789" gives cbf43926.
uint32_t crc32(std::string_view bytes) {
    const auto& table = crcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Wraps the entry under its list name, so a scroll at 1.5 becomes {"scrolls":1.5}. An entry that
// can't be written as JSON yields an empty string, which appendRecord() ignores.
std::string encodeRecord(const char* list, const json::Value& entry) {
    json::Value record = json::Value::object();
    record[list] = entry;
    auto text = json::write(record);
    return text ? std::move(*text) : std::string();
}

}  // namespace

Result<std::shared_ptr<EventJournal>> EventJournal::create(const fs::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return Error(file.string() + ": can't create the journal: " + std::strerror(errno), "Capture");
    // Held for as long as the recording runs (and released by the kernel when its process dies):
    // recovery leaves a folder alone while another process still records into it.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    std::shared_ptr<EventJournal> journal(new EventJournal(file, fd));
    // The thread gets a plain pointer because a shared one would keep the journal alive for ever.
    // The pointer stays valid since the destructor's close() joins the thread before any member
    // goes away.
    journal->writer_ = std::thread([j = journal.get()] { j->runWriter(); });
    // Linux allows 15 characters in a thread name; this one has 13.
    pthread_setname_np(journal->writer_.native_handle(), "travo-journal");
    return journal;
}

EventJournal::EventJournal(fs::path file, int fd) : file_(std::move(file)), fd_(fd) {}

EventJournal::~EventJournal() { close(); }

// Frames one record and queues it in memory without touching the file, so callers never wait for
// the disk. The checksum is worked out before the lock is taken, which keeps the locked part
// short.
void EventJournal::appendRecord(const std::string& json) {
    if (json.empty()) return;
    // Eight hex digits, a space and the terminating null that snprintf writes. Only the first 9
    // bytes go into the buffer, and read() relies on the JSON starting at offset 9.
    char prefix[10];
    std::snprintf(prefix, sizeof prefix, "%08x ", crc32(json));
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the same lock that close() uses to set it, so no record can slip into the
    // buffer after the final write has emptied it.
    if (closing_) return;
    buffer_.append(prefix, 9);
    buffer_.append(json);
    buffer_.push_back('\n');
}

// The entry is a bare array of three numbers; addRecord() refuses a move of any other length.
void EventJournal::appendMove(double t, double x, double y) {
    appendRecord(encodeRecord("moves", json::Value::array({json::number(t), json::number(x), json::number(y)})));
}
void EventJournal::appendScroll(double t) { appendRecord(encodeRecord("scrolls", json::number(t))); }
void EventJournal::append(const EventLog::Click& c) { appendRecord(encodeRecord("clicks", eventjson::encode(c))); }
void EventJournal::append(const EventLog::Key& k) { appendRecord(encodeRecord("keys", eventjson::encode(k))); }
void EventJournal::append(const EventLog::Caret& c) { appendRecord(encodeRecord("carets", eventjson::encode(c))); }
void EventJournal::append(const EventLog::CursorChange& c) {
    appendRecord(encodeRecord("cursors", eventjson::encode(c)));
}
// A picture is stored in a map by its id, so the record carries both, and addRecord() takes them
// apart again.
void EventJournal::append(const std::string& id, const EventLog::CursorImage& image) {
    appendRecord(encodeRecord("cursorImages", {{"id", id}, {"image", eventjson::encode(image)}}));
}
void EventJournal::append(const EventLog::WindowFrame& f) {
    appendRecord(encodeRecord("windowFrames", eventjson::encode(f)));
}
void EventJournal::append(const EventLog::Content& c) { appendRecord(encodeRecord("content", eventjson::encode(c))); }
void EventJournal::append(const EventLog::PasswordField& f) {
    appendRecord(encodeRecord("passwordFields", eventjson::encode(f)));
}
void EventJournal::appendScreenChange(double t) { appendRecord(encodeRecord("screenChanges", json::number(t))); }
// This record and the pause and resume records belong to no events.json list; read() handles them
// by name before it tries the lists.
void EventJournal::appendTracksKeys() { appendRecord(encodeRecord("tracksKeys", true)); }
void EventJournal::appendPause(double t) { appendRecord(encodeRecord("pause", json::number(t))); }
void EventJournal::appendResume(double t) { appendRecord(encodeRecord("resume", json::number(t))); }

// Each entry takes the lock on its own, so records appended by other threads meanwhile may land
// between these.
void EventJournal::appendAll(const EventLog& log) {
    for (size_t i = 0; i < log.moveCount(); ++i) {
        auto m = log.move(i);
        appendMove(m.t, m.p.x, m.p.y);
    }
    for (const auto& c : log.clicks) append(c);
    for (const auto& k : log.keys) append(k);
    for (double t : log.scrolls) appendScroll(t);
    for (const auto& c : log.carets) append(c);
    for (const auto& [id, image] : log.cursorImages) append(id, image);
    for (const auto& c : log.cursors) append(c);
    for (const auto& f : log.windowFrames) append(f);
    for (const auto& c : log.content) append(c);
    for (double t : log.screenChanges) appendScreenChange(t);
    for (const auto& f : log.passwordFields) append(f);
}

void EventJournal::runWriter() {
    using clock = std::chrono::steady_clock;
    auto lastSync = clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closing_) {
        // Appends don't signal wake_; only close() does, so normally this wait runs its full time
        // and one write gathers everything that came in. An early wakeup merely writes sooner.
        wake_.wait_for(lock, std::chrono::duration<double>(kWriteIntervalSeconds));
        // What is still buffered is left to close(), which writes it after joining this thread.
        if (closing_) break;
        // With waits of 0.25 s and a sync interval of 2 s, about every eighth write is followed by
        // a sync.
        bool sync = clock::now() - lastSync >= std::chrono::duration<double>(kSyncIntervalSeconds);
        // writeBuffered() locks mutex_ itself, so calling it with the lock held would deadlock.
        // Appends can also go on during a slow write or sync.
        lock.unlock();
        writeBuffered(sync);
        if (sync) lastSync = clock::now();
        lock.lock();
    }
}

void EventJournal::writeBuffered(bool sync) {
    std::string pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap makes the locked part brief however much is buffered.
        pending.swap(buffer_);
    }
    // The buffer has been emptied by this point even when nothing can be written, so after a
    // failed write it doesn't grow for the rest of the recording.
    if (fd_ < 0 || writeFailed_) return;
    const char* p = pending.data();
    size_t left = pending.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Losing the journal costs only the ability to rebuild after a crash; the recording
            // itself goes on.
            log::warning(file_.filename().string() + ": journal write failed: " + std::strerror(errno));
            writeFailed_ = true;
            return;
        }
        // write() may take only part of the data, so the loop goes on from the first byte not yet
        // written.
        p += n;
        left -= size_t(n);
    }
    if (sync) ::fdatasync(fd_);
}

// Runs once: closed_ makes a later call return, such as the destructor's after an explicit close.
void EventJournal::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        closed_ = true;
        closing_ = true;
    }
    wake_.notify_all();
    // The join happens without mutex_ held, because the writer needs that lock to leave its wait
    // and see closing_.
    if (writer_.joinable()) writer_.join();
    // With the thread gone and further appends refused, this call is the sole user of fd_ and its
    // write takes the last of the buffer.
    writeBuffered(true);
    // Closing the descriptor also gives up the lock, after which isLive() no longer sees a writer.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool EventJournal::isLive(const fs::path& file) {
    // Our journal is a regular file; anything else in its place (a pipe would block) is not one.
    auto opened = openRegularFile(file);
    if (!opened) return false;
    // A shared lock is refused with EWOULDBLOCK while a writer holds its exclusive one. Other lock
    // errors count as not live, and a lock that is granted ends when `opened` closes the file.
    return ::flock(opened->get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// --- Reading

namespace {

// Every list is present even when empty, because addRecord() recognises a list name by finding it
// in this document.
json::Value emptyEventsDocument() {
    using json::Value;
    Value doc = Value::object();
    for (const char* list : {"moves", "clicks", "keys", "scrolls", "carets", "cursors", "windowFrames", "content",
                             "screenChanges", "passwordFields"})
        doc[list] = Value::array();
    doc["cursorImages"] = Value::object();
    return doc;
}

// Adds one journal record to a document in events.json's form; false for a record of no list.
bool addRecord(json::Value& doc, const std::string& list, const json::Value& entry) {
    if (list == "moves" && entry.is_array() && entry.size() == 3) {
        // Moves are stored flat: the records [1,10,20] and [2,11,21] become 1,10,20,2,11,21.
        for (const auto& n : entry) doc["moves"].push_back(n);
    } else if (list == "scrolls") {
        doc["scrolls"].push_back(entry);
    } else if (list == "cursorImages" && entry.is_object() && entry.contains("id") && entry["id"].is_string() &&
               entry.contains("image")) {
        // A later picture with the same id replaces the earlier one.
        doc["cursorImages"][entry["id"].get<std::string>()] = entry["image"];
    } else if (list != "moves" && doc.contains(list) && doc[list].is_array()) {
        // Excluding "moves" keeps a move of the wrong shape from being added as it is, and the
        // array test does the same for a malformed cursor picture.
        doc[list].push_back(entry);
    } else {
        return false;
    }
    return true;
}

// Goes through text because decodeEvents() takes encoded JSON; this way journal entries meet the
// same checks as a saved file.
Result<EventLog> decodeDocument(const json::Value& doc) {
    auto encoded = json::write(doc);
    if (!encoded) return encoded.error();
    return decodeEvents(*encoded);
}

}  // namespace

Result<EventJournal::Contents> EventJournal::read(const fs::path& file) {
    // Read line by line rather than whole: a journal may be larger than anything a bundle may
    // hold (a damaged disk, a hostile copy), and what fits is still worth having.
    auto opened = openRegularFile(file);
    if (!opened) return opened.error();

    json::Value doc = emptyEventsDocument();
    // Keeps the accepted list entries one by one, in file order, for the second pass below if the
    // document as a whole is refused.
    std::vector<std::pair<std::string, json::Value>> records;
    Contents contents;
    auto take = [&](std::string_view line) {
        uint32_t stored = 0;
        // A frame needs more than 9 bytes, so a prefix with no JSON behind it is dropped.
        bool framed = line.size() > 9 && line[8] == ' ' &&
                      std::sscanf(std::string(line.substr(0, 8)).c_str(), "%8x", &stored) == 1;
        std::string_view body = framed ? line.substr(9) : std::string_view();
        if (!framed || crc32(body) != stored) {
            ++contents.dropped;
            return;
        }
        auto record = json::parse(body);
        if (!record || !record->is_object() || record->size() != 1) {
            ++contents.dropped;
            return;
        }
        auto only = record->begin();
        const std::string list = only.key();
        const json::Value& entry = only.value();
        if (list == "tracksKeys") {
            // A value that isn't a boolean reads as false but still counts as a record; the last
            // such record decides.
            contents.tracksKeys = entry.is_boolean() && entry.get<bool>();
        } else if (list == "pause" || list == "resume") {
            // These times never pass through the events decoder, so their range is checked here.
            if (!entry.is_number() || !(entry.get<double>() >= 0 && entry.get<double>() <= limits::kMaxDuration)) {
                ++contents.dropped;
                return;
            }
            (list == "pause" ? contents.pauses : contents.resumes).push_back(entry.get<double>());
        } else if (addRecord(doc, list, entry)) {
            records.emplace_back(list, entry);
        } else {
            ++contents.dropped;
            return;
        }
        ++contents.records;
    };

    std::string line;
    bool overlong = false;  // the current line is past kMaxLineBytes: it is skipped to its end
    uint64_t total = 0;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        ssize_t n = ::read(opened->get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return Error(file.filename().string() + ": couldn't read the journal: " + std::strerror(errno), "Capture");
        if (n == 0) break;
        // The limit equals 4096 full chunks of 64 KiB. A file of exactly that size is still read
        // whole; one byte more cuts the last chunk and clears `whole`.
        if (total + uint64_t(n) > kMaxReadBytes) {
            // The rest is left unread: what was read is kept, and the journal was not read whole.
            n = ssize_t(kMaxReadBytes - total);
            contents.whole = false;
        }
        total += uint64_t(n);
        std::string_view rest(chunk.data(), size_t(n));
        while (!rest.empty()) {
            size_t end = rest.find('\n');
            std::string_view part = rest.substr(0, end);
            if (!overlong) {
                // Tested before appending, so a file without newlines can't grow `line` beyond the
                // limit.
                if (line.size() + part.size() > kMaxLineBytes) {
                    overlong = true;
                    line.clear();
                    line.shrink_to_fit();
                } else {
                    line.append(part);
                }
            }
            // The line goes on in the next chunk, and the part read so far waits in `line`.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
            if (overlong) ++contents.dropped;
            else take(line);
            overlong = false;
            line.clear();
        }
        if (!contents.whole) break;
    }
    if (overlong || !line.empty()) ++contents.dropped;  // torn last record

    // The strict events.json decoder checks every entry, so a journal yields nothing that a saved
    // recording could not hold. A whole record it refuses (intact, yet wrong: written by a faulty
    // or hostile program) costs that record only: each is then checked on its own and the ones
    // that pass are kept.
    auto events = decodeDocument(doc);
    if (!events) {
        json::Value kept = emptyEventsDocument();
        for (const auto& [list, entry] : records) {
            // A document holding this entry alone shows whether the decoder objects to it,
            // whatever the other entries are.
            json::Value one = emptyEventsDocument();
            addRecord(one, list, entry);
            if (decodeDocument(one)) {
                addRecord(kept, list, entry);
            } else {
                ++contents.dropped;
                // The record was counted as good when its line was read, so it moves from one
                // count to the other.
                --contents.records;
            }
        }
        events = decodeDocument(kept);
    }
    if (!events) return Error(file.filename().string() + ": " + events.error().message, "Capture");
    contents.events = std::move(*events);
    return contents;
}

}  // namespace travo
