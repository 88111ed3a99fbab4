// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputRecorder.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <system_error>

#include "Base/HostClock.h"
#include "Base/Log.h"

namespace travo {
namespace fs = std::filesystem;

namespace {

// The keys that have a fixed name in shortcut labels, by X keysym (values from the X keysym
// list, which xkbcommon shares).
struct SpecialKey {
    uint32_t keysym;
    const char* label;
};
constexpr SpecialKey kSpecialKeys[] = {
    {0xff0d, "↩"},      // Return
    {0xff09, "⇥"},      // Tab
    {0xfe20, "⇥"},      // ISO_Left_Tab (Tab's base level on some layouts)
    {0x0020, "Space"},  // space
    {0xff08, "⌫"},      // BackSpace
    {0xff1b, "esc"},    // Escape
    {0xffff, "⌦"},      // Delete
    {0xff8d, "⌤"},      // KP_Enter
    {0xff51, "←"},      // Left
    {0xff53, "→"},      // Right
    {0xff54, "↓"},      // Down
    {0xff52, "↑"},      // Up
    {0xff50, "↖"},      // Home
    {0xff57, "↘"},      // End
    {0xff55, "⇞"},      // Prior (Page Up)
    {0xff56, "⇟"},      // Next (Page Down)
    {0xffbe, "F1"},    {0xffbf, "F2"}, {0xffc0, "F3"}, {0xffc1, "F4"},  {0xffc2, "F5"},  {0xffc3, "F6"},
    {0xffc4, "F7"},    {0xffc5, "F8"}, {0xffc6, "F9"}, {0xffc7, "F10"}, {0xffc8, "F11"}, {0xffc9, "F12"},
};

// Length of the UTF-8 sequence starting with `lead`, 1 for anything malformed.
size_t utf8Length(unsigned char lead) {
    // A lead byte of 0xe2 falls through the first test and gives 3. A stray continuation byte such
    // as 0x82 reaches the end and gives 1, so a scan still advances.
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

// White space, line breaks and control characters (C0, DEL, C1, and the Unicode spaces and
// separators a key could plausibly type).
bool isBlankOrControl(const std::string& s, size_t pos, size_t len) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (len == 1) return c <= 0x20 || c == 0x7f;
    uint32_t cp = 0;
    // Each continuation byte carries six payload bits. The bytes c2 a0 give (0x02 << 6) | 0x20 =
    // 0xa0, the no-break space, which the range below counts as blank. The caller must guarantee
    // that `len` bytes exist from `pos` on.
    if (len == 2) cp = ((c & 0x1f) << 6) | (s[pos + 1] & 0x3f);
    else if (len == 3) cp = ((c & 0x0f) << 12) | ((s[pos + 1] & 0x3f) << 6) | (s[pos + 2] & 0x3f);
    else cp = ((c & 0x07) << 18) | ((s[pos + 1] & 0x3f) << 12) | ((s[pos + 2] & 0x3f) << 6) | (s[pos + 3] & 0x3f);
    return (cp >= 0x80 && cp <= 0xa0) || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200b) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000 || cp == 0xfeff;
}

// Strips blanks and control characters from both ends by whole UTF-8 characters and leaves inner
// ones alone. An all-blank string comes back empty, which shortcutLabel uses to recognise keys
// without a visible label.
std::string trimmed(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end) {
        // Capping the length at what is left keeps a sequence cut off at the end of the string
        // from being read past its last byte.
        size_t len = std::min(utf8Length(static_cast<unsigned char>(s[begin])), end - begin);
        if (!isBlankOrControl(s, begin, len)) break;
        begin += len;
    }
    // Walk back over continuation bytes to find where the last character starts.
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        if (!isBlankOrControl(s, start, end - start)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// FNV-1a, 64 bit: the cursor identity only has to be stable within one run.
uint64_t fnv1a(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325ull) {
    // `h` is both seed and running state, so passing one call's result to the next hashes two
    // buffers as if they were joined. pollCursor does this with the pixels and the hot spot.
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

// --- Pure steps

double InputRecorder::eventTime(double nowSeconds, uint64_t stampNanos, double hostZero) {
    // The event's own stamp is preferred because it excludes delivery delay, but it counts only
    // within one second of now. With now 100.0 and hostZero 90, a stamp of 99.98 s gives 9.98,
    // while one of 5000 s is taken to be on another clock and gives 10.0.
    double stamp = double(stampNanos) / 1e9;
    double t = std::fabs(stamp - nowSeconds) < 1 ? stamp : nowSeconds;
    return t - hostZero;
}

// roundTo(12.345678, 4) scales to 123456.78, rounds to 123457 and returns 12.3457.
double InputRecorder::roundTo(double value, int decimals) {
    double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;  // std::round rounds halves away from zero
}

// Bounds on a plausible text caret; all three are exclusive. A rectangle that fails them, such as
// one reported for a whole text area 600 wide, is dropped by queryCaret.
bool InputRecorder::acceptsCaret(const Rect& rect) {
    return rect.height() > 2 && rect.height() < 200 && rect.width() < 400;
}

std::optional<std::string> InputRecorder::specialKeyLabel(uint32_t keysym) {
    for (const auto& k : kSpecialKeys)
        if (k.keysym == keysym) return std::string(k.label);
    return std::nullopt;
}

// Builds the label shown for a key combination, or none when the key press is not a shortcut.
// Control and Shift with a key whose text is "s" and upper form "S" gives "⌃⇧S". None also tells
// handleKey to treat the press as typing.
std::optional<std::string> InputRecorder::shortcutLabel(uint32_t modifiers, uint32_t keyCode, const KeyLayout& layout) {
    // Shift is missing from this test on purpose of the result: Shift with a letter is ordinary
    // typing, so it yields no label. Shift only adds its sign once another modifier is held.
    if (!(modifiers & (modifier::control | modifier::option | modifier::command))) return std::nullopt;
    std::string label;
    if (modifiers & modifier::control) label += "⌃";
    if (modifiers & modifier::option) label += "⌥";
    if (modifiers & modifier::shift) label += "⇧";
    if (modifiers & modifier::command) label += "⌘";
    const KeyLayout::Key* key = layout.key(keyCode);
    if (!key) return std::nullopt;
    // Named keys must be looked up before the text test, since the text of Space or Tab is blank
    // and would be rejected there.
    if (auto special = specialKeyLabel(key->keysym)) return label + *special;
    if (trimmed(key->text).empty()) return std::nullopt;
    // A key without an upper form falls back to its plain text. The check after it covers an upper
    // form that consists of blanks alone.
    std::string upper = trimmed(key->upper.empty() ? key->text : key->upper);
    if (upper.empty()) return std::nullopt;
    return label + upper;
}

// --- Lifecycle

InputRecorder::InputRecorder(fs::path cursorsFolder, InputSources sources)
    : cursorsFolder_(std::move(cursorsFolder)), sources_(std::move(sources)) {
    caretQueue_ = std::make_unique<SerialQueue>("com.quillfen.travo.caret", "travo-caret");
}

InputRecorder::~InputRecorder() {
    // The poll thread, the event handler and the queued tasks all hold `this`, and destroying a
    // joinable std::thread ends the process, so a recorder still running has to be stopped here.
    if (started_ && !stopped_) (void)stop();
}

// Takes the opening state on the calling thread, then starts the event source, and the poll thread
// last. A recorder runs once: after stop() another start() does nothing, because `started_` stays
// set.
void InputRecorder::start(double hostZero, std::optional<uint32_t> windowID) {
    if (started_) return;
    started_ = true;
    // The time base must be in place before any event or poll, since handle() and pollTime()
    // subtract it.
    hostZero_ = hostZero;
    windowID_ = windowID;
    if (sources_.currentKeyLayout) keyLayout_ = sources_.currentKeyLayout();

    std::error_code ec;
    fs::create_directories(cursorsFolder_, ec);  // a failure only costs the cursor pictures

    std::optional<Point> where;
    if (sources_.pointerLocation) where = sources_.pointerLocation();
    // Gives the log a pointer position at time 0, so that it need not wait for the first movement.
    // Sources that cannot tell the position may ask for the origin instead.
    if (where || sources_.startsAtOriginWhenUnknown) appendMove(0, where.value_or(Point()), false);

    // These first polls run before the poll thread exists, so the state they share with it (last
    // cursor, last window frame) needs no lock.
    double t = pollTime().value_or(0);
    pollCursor(t);
    if (windowID_) pollWindow(*windowID_, t);
    queryPasswordField(t);

    auto handler = [this](const InputEvent& e) { handle(e); };
    if (sources_.events) {
        Status s = sources_.events->start(handler);
        if (s) {
            activeSource_ = sources_.events.get();
            tracksKeys_ = sources_.events->deliversKeys();
            // journalTo() comes before start(), when `tracksKeys_` is still false, so the journal
            // has to be told here.
            std::lock_guard<std::mutex> lock(lock_);
            if (tracksKeys_ && journal_) journal_->appendTracksKeys();
        } else {
            log::warning("input: " + s.error().message);
        }
    }
    // The fallback is tried when the main source is absent or failed to start. It leaves
    // `tracksKeys_` as it was.
    if (!activeSource_ && sources_.fallbackEvents) {
        Status s = sources_.fallbackEvents->start(handler);
        if (s) activeSource_ = sources_.fallbackEvents.get();
        else log::warning("input: " + s.error().message);
    }

    pollThread_ = std::thread([this] { runPollLoop(); });
    pthread_setname_np(pollThread_.native_handle(), "travo-poll");
}

// Shuts down the producers before draining the queue they post to, then returns a copy of the log.
// A second call skips the shutdown and returns the log again.
EventLog InputRecorder::stop() {
    if (started_ && !stopped_) {
        stopped_ = true;
        {
            // Setting the flag under the mutex the poll loop waits with keeps the wake-up from
            // falling between its check of the flag and its sleep.
            std::lock_guard<std::mutex> lock(pollMutex_);
            pollQuit_ = true;
        }
        pollWake_.notify_all();
        if (pollThread_.joinable()) pollThread_.join();
        if (InputEventSource* source = activeSource_.exchange(nullptr)) source->stop();
        // This must follow both the join and the source's stop: polls post password queries and
        // key events post caret queries, so a task posted later would miss the returned log.
        caretQueue_->sync([] {});  // queued caret queries land in the log first
    }
    std::lock_guard<std::mutex> lock(lock_);
    return log_;
}

void InputRecorder::record(const EventLog::Content& content) {
    std::lock_guard<std::mutex> lock(lock_);
    log_.content.push_back(content);
    if (journal_) journal_->append(content);
}

void InputRecorder::recordScreenChange(double t) {
    // Runs on the capture queue while events and polls append from other threads. Log and journal
    // change under one lock, so both receive entries in the same order.
    std::lock_guard<std::mutex> lock(lock_);
    log_.screenChanges.push_back(t);
    if (journal_) journal_->appendScreenChange(t);
}

void InputRecorder::journalTo(std::shared_ptr<EventJournal> journal) {
    std::lock_guard<std::mutex> lock(lock_);
    journal_ = std::move(journal);
    if (!journal_) return;
    // Replaying the log under the same lock that guards appending means no entry is lost or
    // written twice between the replay and the first live append.
    journal_->appendAll(log_);
    if (tracksKeys_) journal_->appendTracksKeys();
}

// --- Events

void InputRecorder::handle(const InputEvent& e) {
    // Handled before the time is worked out, so a source that was disabled during a pause is
    // switched on again too.
    if (e.type == InputEventType::sourceDisabled) {
        if (InputEventSource* source = activeSource_.load()) source->reenable();
        return;
    }
    std::optional<double> recordedAt = recorded(eventTime(hostNow(), e.timestampNanos, hostZero_));
    if (!recordedAt) return;  // paused
    const double t = *recordedAt;
    // A click forces a move first, past the rate limit, so the pointer path has a point exactly
    // where and when the button changed. Buttons are logged as 0 for left, 1 for right and 2 for
    // the others.
    auto click = [&](int button, bool down) {
        appendMove(t, e.location, true);
        appendClick({t, e.location.x, e.location.y, button, down});
    };
    switch (e.type) {
    case InputEventType::leftDown: click(0, true); break;
    case InputEventType::leftUp: click(0, false); break;
    case InputEventType::rightDown: click(1, true); break;
    case InputEventType::rightUp: click(1, false); break;
    case InputEventType::otherDown: click(2, true); break;
    case InputEventType::otherUp: click(2, false); break;
    case InputEventType::pointerMoved:
    case InputEventType::leftDragged:
    case InputEventType::rightDragged:
    case InputEventType::otherDragged: appendMove(t, e.location, false); break;
    case InputEventType::scrollWheel: {
        std::lock_guard<std::mutex> lock(lock_);
        log_.scrolls.push_back(t);
        if (journal_) journal_->appendScroll(t);
        break;
    }
    case InputEventType::keyDown: handleKey(e, t); break;
    case InputEventType::sourceDisabled: break;
    }
}

// Appends one pointer position, dropping unforced ones that come within kMoveIntervalSeconds of
// the last kept. Event and poll threads both come here, so `lastMoveT_` is read and set under the
// lock.
void InputRecorder::appendMove(double t, Point p, bool force) {
    if (!(t >= 0)) return;  // negative or NaN
    std::lock_guard<std::mutex> lock(lock_);
    if (!force && t - lastMoveT_ < kMoveIntervalSeconds) return;
    lastMoveT_ = t;
    // `moves` is a flat list of triples: time, x, y. The three pushes must stay together and in
    // this order. The rate limit above compares the unrounded time.
    const double rt = roundTo(t, 4), x = roundTo(p.x, 2), y = roundTo(p.y, 2);
    log_.moves.push_back(rt);
    log_.moves.push_back(x);
    log_.moves.push_back(y);
    if (journal_) journal_->appendMove(rt, x, y);
}

void InputRecorder::appendClick(const EventLog::Click& click) {
    // An event stamped before time 0 has a negative time, which recorded() passes through
    // unchanged; it is dropped here. The negated form also catches NaN.
    if (!(click.t >= 0)) return;
    std::lock_guard<std::mutex> lock(lock_);
    log_.clicks.push_back(click);
    if (journal_) journal_->append(click);
}

void InputRecorder::handleKey(const InputEvent& e, double t) {
    // A held key counts as one press.
    if (e.isAutoRepeat) return;
    KeyLayout layout = keyLayout_;
    std::optional<std::string> label = shortcutLabel(e.modifiers, e.keyCode, layout);
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A press without a shortcut label is logged by its time alone, so the characters a user
        // types do not enter the log.
        log_.keys.push_back({t, label});
        if (journal_) journal_->append(log_.keys.back());
    }
    // Typing is when the caret's place matters; a shortcut does not trigger the query.
    if (!label) queryCaret(t);
}

void InputRecorder::queryCaret(double t) {
    // Limits how often fast typing asks for the caret. The interval runs from the last query,
    // whether or not it produced a rectangle.
    if (!(t - lastCaretQuery_ > kCaretIntervalSeconds)) return;
    lastCaretQuery_ = t;
    if (!sources_.caret) return;
    // The queue is waited on in stop() and destroyed before the other members, so `this` outlives
    // every task posted here.
    caretQueue_->async([this, t] {
        // The lookup runs on the queue and outside the lock, so a slow answer delays neither event
        // handling nor the capture queue. The entry keeps the time of the key press, not that of
        // the answer.
        std::optional<Rect> rect = sources_.caret->focusedCaret();
        if (!rect || !acceptsCaret(*rect)) return;
        std::lock_guard<std::mutex> lock(lock_);
        log_.carets.push_back({t, *rect});
        if (journal_) journal_->append(log_.carets.back());
    });
}

void InputRecorder::queryPasswordField(double t) {
    lastPasswordQuery_ = t;
    // The exchange lets at most one password query wait or run at a time, so a slow answer cannot
    // pile up tasks. Without a caret source the flag is left untouched.
    if (!sources_.caret || passwordQueryQueued_.exchange(true)) return;
    caretQueue_->async([this, t] {
        std::optional<Rect> rect = sources_.caret->focusedPasswordField();
        passwordQueryQueued_ = false;
        if (!rect) return;  // unknown now: what was logged stands
        // Empty rectangles are reduced to one value so that they compare equal. The answers empty,
        // A, A, empty, empty therefore log two entries: A, then the empty rectangle that says the
        // field is gone.
        if (rect->isEmpty()) *rect = Rect();
        // Nothing to log until a field has been seen, and nothing when it stands where it was.
        if (lastPasswordField_ ? *lastPasswordField_ == *rect : rect->isEmpty()) return;
        lastPasswordField_ = *rect;
        std::lock_guard<std::mutex> lock(lock_);
        log_.passwordFields.push_back({t, *rect});
        if (journal_) journal_->append(log_.passwordFields.back());
    });
}

// --- Polls

std::optional<double> InputRecorder::recorded(double t) const {
    // Moves seconds since `hostZero_` onto the time line without pauses; none means the moment is
    // not recorded. With a start at 100 and a pause from 110 to 115, t = 12 gives none and t = 20
    // gives 15. Without a clock, and for times not above 0, t is returned unchanged.
    if (!clock_ || !(t > 0)) return t;
    const double host = hostZero_ + t;
    if (clock_->skips(host)) return std::nullopt;
    return clock_->recordingTime(host);
}

std::optional<double> InputRecorder::pollTime() const {
    // None while paused, which makes the poll loop skip its work; otherwise never negative.
    auto t = recorded(hostNow() - hostZero_);
    if (!t) return std::nullopt;
    return std::max(0.0, *t);
}

// Logs a cursor change at `t` and saves the picture the first time a shape appears. Shapes get the
// ids c0, c1 and so on in order of appearance, and a shape seen again reuses its id and file.
void InputRecorder::pollCursor(double t) {
    if (!sources_.cursor) return;
    std::optional<CursorSnapshot> shape = sources_.cursor->currentCursor();
    if (!shape || shape->representations.empty()) return;
    const auto& reps = shape->representations;
    size_t narrowest = 0, widest = 0;
    for (size_t i = 1; i < reps.size(); ++i) {
        // The narrowest picture is the cheapest to hash on each poll, and the widest is the
        // sharpest to save. Strict comparisons keep the first of equal widths.
        if (reps[i].widthPixels < reps[narrowest].widthPixels) narrowest = i;
        if (reps[i].widthPixels > reps[widest].widthPixels) widest = i;
    }
    const auto& small = reps[narrowest];
    if (small.argb.empty()) return;
    uint64_t key = fnv1a(small.argb.data(), small.argb.size() * sizeof(uint32_t));
    double hot[2] = {shape->hotSpot.x, shape->hotSpot.y};
    // The hot spot belongs to the identity: the same pixels with another hot spot become a
    // separate cursor image.
    key = fnv1a(hot, sizeof hot, key);
    if (lastCursorKey_ == key) return;
    lastCursorKey_ = key;

    std::string id;
    auto found = cursorIDs_.find(key);
    if (found == cursorIDs_.end()) {
        id = "c" + std::to_string(cursorIDs_.size());
        cursorIDs_[key] = id;
        std::string file = id + ".png";
        // Written before taking the lock, so that disk work does not hold up the threads that
        // append. If writing fails, the id, size and hot spot are logged all the same.
        Status written = sources_.cursor->writePNG(reps[widest], cursorsFolder_ / file);
        if (!written) log::debug("input: cursor picture " + file + ": " + written.error().message);
        std::lock_guard<std::mutex> lock(lock_);
        log_.cursorImages[id] = {file, shape->size, shape->hotSpot};
        if (journal_) journal_->append(id, log_.cursorImages[id]);
    } else {
        id = found->second;
    }
    if (lastCursorID_ != id) {
        lastCursorID_ = id;
        std::lock_guard<std::mutex> lock(lock_);
        log_.cursors.push_back({t, id});
        if (journal_) journal_->append(log_.cursors.back());
    }
}

void InputRecorder::pollWindow(uint32_t windowID, double t) {
    if (!sources_.windows) return;
    std::optional<Rect> frame = sources_.windows->windowFrame(windowID);
    // No answer leaves the last known frame standing. A frame is logged when it differs from the
    // previous one, so the list holds changes and not samples.
    if (!frame) return;
    if (lastWindowFrame_ == frame) return;
    lastWindowFrame_ = frame;
    std::lock_guard<std::mutex> lock(lock_);
    log_.windowFrames.push_back({t, *frame});
    if (journal_) journal_->append(log_.windowFrames.back());
}

void InputRecorder::runPollLoop() {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kPollIntervalSeconds));
    auto next = Clock::now() + interval;
    std::unique_lock<std::mutex> lock(pollMutex_);
    for (;;) {
        // Returns as soon as stop() sets the flag; a timeout at `next` means a poll is due.
        if (pollWake_.wait_until(lock, next, [this] { return pollQuit_; })) return;
        // Polling happens with the mutex released, so stop() can set the flag without waiting for
        // slow sources.
        lock.unlock();
        // Nothing is polled while paused; the first poll after a resume notes where the pointer
        // is then (it may have moved meanwhile), with the cursor and the window as they are.
        if (std::optional<double> t = pollTime()) {
            // Comparing the count of resumes also catches a pause that began and ended between two
            // polls. The move is forced because the rate limit could otherwise swallow it.
            if (clock_ && clock_->resumes() != resumesSeen_) {
                resumesSeen_ = clock_->resumes();
                if (sources_.pointerLocation)
                    if (std::optional<Point> where = sources_.pointerLocation()) appendMove(*t, *where, true);
            }
            pollCursor(*t);
            if (windowID_) pollWindow(*windowID_, *t);
            if (*t - lastPasswordQuery_ >= kPasswordIntervalSeconds) queryPasswordField(*t);
        }
        lock.lock();
        // Keep a fixed rate; after a stall, skip the missed ticks rather than firing in a burst.
        next += interval;
        auto now = Clock::now();
        if (next < now) next = now + interval;
    }
}

}  // namespace travo
