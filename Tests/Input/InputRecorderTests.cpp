// SPDX-License-Identifier: GPL-3.0-or-later
// The input recorder's rules, fed by our own fake sources: time stamps, thinning, clicks,
// shortcut labels, caret throttling and cursor ids.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <mutex>

#include "Base/HostClock.h"
#include "Capture/InputRecorder.h"
#include "TempDir.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;

namespace {

// Hands the test the handler the recorder installs, so events can be delivered by hand.
class HandEventSource : public InputEventSource {
public:
    // The handler is written through `out` when the recorder calls start, so the target must
    // outlive this source.
    explicit HandEventSource(Handler* out, bool keys = true) : out_(out), keys_(keys) {}
    Status start(Handler handler) override {
        *out_ = std::move(handler);
        return Status::success();
    }
    void stop() override {}
    bool deliversKeys() const override { return keys_; }

private:
    Handler* out_;
    bool keys_;
};

// Claims to deliver keys although it can't start, so a recorder that reports no keys must have
// asked the source it fell back to.
class FailingEventSource : public InputEventSource {
public:
    Status start(Handler) override { return Error("no input here"); }
    void stop() override {}
    bool deliversKeys() const override { return true; }
};

class CountingCaretSource : public CaretSource {
public:
    explicit CountingCaretSource(Rect r) : rect(r) {}
    std::optional<Rect> focusedCaret() override {
        ++queries;
        return rect;
    }
    Rect rect;
    // Atomic because the recorder may query from a thread of its own while the test holds the
    // source.
    std::atomic<int> queries{0};
};

// Answers the password-field queries from a script, one answer a query, then the last one again.
class ScriptedPasswordSource : public CaretSource {
public:
    // The script must not be empty: answers_.size() - 1 would wrap around and the lookup would run
    // past the end.
    explicit ScriptedPasswordSource(std::vector<std::optional<Rect>> answers) : answers_(std::move(answers)) {}
    std::optional<Rect> focusedCaret() override { return std::nullopt; }
    std::optional<Rect> focusedPasswordField() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The counter goes on past the script while the index stops at the last answer: with three
        // answers the fourth query reads index 2 and leaves next_ at 4. That lets a test wait for
        // more queries than there are answers.
        const size_t i = std::min(next_++, answers_.size() - 1);
        return answers_[i];
    }
    size_t queries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return next_;
    }

private:
    std::mutex mutex_;
    std::vector<std::optional<Rect>> answers_;
    size_t next_ = 0;
};

// Shows the shapes of `sequence` one after another, advancing on every poll.
class ScriptedCursorSource : public CursorSource {
public:
    explicit ScriptedCursorSource(std::vector<uint32_t> colours) : colours_(std::move(colours)) {}
    std::optional<CursorSnapshot> currentCursor() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Needs at least one colour. Unlike the password script, next_ stops at the size, so
        // done() turns true when the last colour has been handed out, not when the recorder has
        // dealt with it.
        uint32_t colour = colours_[std::min(next_, colours_.size() - 1)];
        if (next_ < colours_.size()) ++next_;
        CursorSnapshot s;
        // Two sizes of the same shape, the smaller first, so a recorder that simply took the first
        // one would be caught by the widths in `written`.
        s.representations.push_back({2, 2, std::vector<uint32_t>(4, colour)});
        s.representations.push_back({4, 4, std::vector<uint32_t>(16, colour)});
        s.size = {2, 2};
        s.hotSpot = {1, 1};
        return s;
    }
    // Notes the file name and width instead of writing a file, which shows how often each picture
    // is written.
    Status writePNG(const CursorSnapshot::Representation& image, const std::filesystem::path& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        written.push_back({path.filename().string(), image.widthPixels});
        return Status::success();
    }
    bool done() {
        std::lock_guard<std::mutex> lock(mutex_);
        return next_ >= colours_.size();
    }
    // Not guarded for readers outside the class, so read it after the recorder has stopped.
    std::vector<std::pair<std::string, int>> written;

private:
    std::mutex mutex_;
    std::vector<uint32_t> colours_;
    size_t next_ = 0;
};

// Drives a recorder whose time 0 lies half a second in the past, so events stamped up to half a
// second after time 0 are within the one-second window of the host clock.
struct Harness {
    // The default event source keeps a pointer to this member, so a Harness must not be moved or
    // copied once built. The recorder is declared last and therefore destroyed first, while the
    // handler and the folder still exist.
    InputEventSource::Handler handler;
    TempDir dir;
    double hostZero = hostNow() - 0.5;
    std::unique_ptr<InputRecorder> recorder;

    // A source passed in by the test is kept, and then `handler` stays empty until the test fills
    // it. The pointer location is replaced in every case, which is where the opening move at 5, 6
    // comes from. Recording has started when the constructor returns.
    explicit Harness(InputSources sources = {}) {
        if (!sources.events) sources.events = std::make_unique<HandEventSource>(&handler);
        sources.pointerLocation = [] { return Point{5, 6}; };
        recorder = std::make_unique<InputRecorder>(dir / "cursors", std::move(sources));
        recorder->start(hostZero);
    }
    void send(InputEventType type, double t, Point p = {}, uint32_t mods = 0, uint32_t keyCode = 0, bool repeat = false) {
        InputEvent e;
        e.type = type;
        // Turns a time relative to time 0 into a host clock stamp in nanoseconds: with hostZero
        // 1000 and t 0.1 it is 1000100000000. A negative t gives a stamp from before the
        // recording.
        e.timestampNanos = uint64_t(std::llround((hostZero + t) * 1e9));
        e.location = p;
        e.modifiers = mods;
        e.keyCode = keyCode;
        e.isAutoRepeat = repeat;
        handler(e);
    }
};

// Maps a keycode to its key symbol and the text it types plain and shifted. F5 and the volume key
// both type nothing, yet F5 gets a label, so the label has to come from the symbol there; Escape
// and Tab type control characters that must not end up in a label.
KeyLayout testLayout() {
    auto keys = std::make_shared<std::map<uint32_t, KeyLayout::Key>>();
    (*keys)[52] = {'z', "z", "Z"};
    (*keys)[38] = {'a', "a", "A"};
    (*keys)[65] = {0x20, " ", " "};
    (*keys)[71] = {0xffc2, "", ""};         // F5
    (*keys)[113] = {0xff51, "", ""};        // Left
    (*keys)[9] = {0xff1b, "\x1b", "\x1b"};  // Escape
    (*keys)[34] = {0xfc, "ü", "Ü"};
    (*keys)[122] = {0x1008ff11, "", ""};  // a volume key: types nothing
    (*keys)[23] = {0xfe20, "\t", "\t"};   // ISO_Left_Tab
    KeyLayout layout;
    layout.keys = keys;
    return layout;
}

}  // namespace

// The result is the stamp minus the start time, 10 here, or now minus the start when the stamp is
// too far off. A stamp of 99.8 gives 89.8; one of 98.5 is 1.5 s away from 100, so the result is
// 100 - 10 = 90.
TEST(InputRecorderRules, EventTimeTakesTheStampOnlyWithinOneSecondOfNow) {
    struct Case {
        const char* name;
        double now, stamp, expected;
    };
    const Case cases[] = {
        {"stamp 0.2 s old", 100.0, 99.8, 89.8},
        {"stamp 0.9 s ahead", 100.0, 100.9, 90.9},
        {"stamp 1.5 s old: now", 100.0, 98.5, 90.0},
        {"stamp on another clock: now", 100.0, 5000.0, 90.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(InputRecorder::eventTime(c.now, uint64_t(std::llround(c.stamp * 1e9)), 10.0), c.expected, 1e-6)
            << c.name;
}

TEST(InputRecorderRules, RoundingIsHalfAwayFromZero) {
    EXPECT_EQ(InputRecorder::roundTo(1.125, 2), 1.13);
    EXPECT_EQ(InputRecorder::roundTo(-1.125, 2), -1.13);
    EXPECT_EQ(InputRecorder::roundTo(12.34567, 4), 12.3457);
    EXPECT_EQ(InputRecorder::roundTo(2.5, 0), 3);
}

TEST(InputRecorderRules, ShortcutLabels) {
    using namespace modifier;
    KeyLayout layout = testLayout();
    struct Case {
        const char* name;
        uint32_t mods;
        uint32_t key;
        std::optional<std::string> label;
    };
    // The modifier signs come in a fixed order whatever the mask, and letters appear in capitals
    // even without shift, as ü does with alt. Shift by itself makes no shortcut, since it belongs
    // to plain typing.
    const Case cases[] = {
        {"ctrl shift z", shift | control, 52, "⌃⇧Z"},
        {"super space", command, 65, "⌘Space"},
        {"ctrl F5", control, 71, "⌃F5"},
        {"all four with left, fixed order", command | shift | option | control, 113, "⌃⌥⇧⌘←"},
        {"super shift z", command | shift, 52, "⇧⌘Z"},
        {"alt with a non-ASCII letter", option, 34, "⌥Ü"},
        {"ctrl escape", control, 9, "⌃esc"},
        {"ctrl left tab", control, 23, "⌃⇥"},
        {"shift alone is not a shortcut", shift, 38, std::nullopt},
        {"no modifier", 0, 38, std::nullopt},
        {"a key that types nothing", control, 122, std::nullopt},
        {"a key not in the layout", control, 250, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(InputRecorder::shortcutLabel(c.mods, c.key, layout), c.label) << c.name;
    // A default KeyLayout has no key map at all, which must give no label rather than a lookup in
    // nothing.
    EXPECT_EQ(InputRecorder::shortcutLabel(control, 52, KeyLayout{}), std::nullopt) << "no layout data";
}

TEST(InputRecorderRules, CaretRectanglesMustLookLikeACaret) {
    // Zero width is fine, since a caret may be reported as a bare line. Height has to be more than
    // 2; 199 passes and 250 doesn't, and for width 399 passes and 500 doesn't.
    EXPECT_TRUE(InputRecorder::acceptsCaret({10, 10, 0, 16}));
    EXPECT_TRUE(InputRecorder::acceptsCaret({10, 10, 399, 199}));
    EXPECT_FALSE(InputRecorder::acceptsCaret({10, 10, 2, 1}));
    EXPECT_FALSE(InputRecorder::acceptsCaret({10, 10, 2, 2}));
    EXPECT_FALSE(InputRecorder::acceptsCaret({10, 10, 2, 250}));
    EXPECT_FALSE(InputRecorder::acceptsCaret({10, 10, 500, 16}));
}

// Thinning counts from the last move kept, not the last one received: 0.1041 is 1.1 ms after the
// dropped move but 4.1 ms after the one at 0.1, so it stays.
TEST(InputRecorder, ThinsMovesForcesClickPositionsAndDropsNegativeTimes) {
    Harness h;
    h.send(InputEventType::pointerMoved, 0.1, {10, 10});
    h.send(InputEventType::pointerMoved, 0.103, {11, 10});          // 3 ms later: dropped
    h.send(InputEventType::leftDragged, 0.1041, {12.345, 10.125});  // 4.1 ms later: kept, rounded
    h.send(InputEventType::leftDown, 0.105, {13, 10});              // 0.9 ms later: forced
    h.send(InputEventType::rightDown, -0.2, {14, 10});              // before time 0: nothing
    h.send(InputEventType::otherUp, 0.2, {15, 10});
    h.send(InputEventType::scrollWheel, 0.3, {15, 10});
    EventLog log = h.recorder->stop();
    // Moves are stored flat as time, x, y, so these are five moves: the opening one, two kept
    // pointer moves and one for each logged click. The scroll adds none, and 12.345, 10.125 is
    // rounded to 12.35, 10.13.
    std::vector<double> expected = {0, 5, 6, 0.1, 10, 10, 0.1041, 12.35, 10.13, 0.105, 13, 10, 0.2, 15, 10};
    ASSERT_EQ(log.moves.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(log.moves[i], expected[i], 1e-9) << "slot " << i;
    ASSERT_EQ(log.clicks.size(), 2u);
    EXPECT_EQ(log.clicks[0].button, 0);
    EXPECT_TRUE(log.clicks[0].down);
    EXPECT_EQ(log.clicks[1].button, 2);
    EXPECT_FALSE(log.clicks[1].down);
    EXPECT_EQ(log.scrolls.size(), 1u);
}

TEST(InputRecorder, KeysRepeatsAndCaretQueriesAtMostEveryQuarterSecond) {
    InputSources sources;
    auto caret = std::make_unique<CountingCaretSource>(Rect{100, 200, 1, 17});
    // The recorder takes over the source, so this plain pointer is for reading the count and is
    // valid as long as the Harness lives.
    CountingCaretSource* caretSource = caret.get();
    sources.caret = std::move(caret);
    sources.currentKeyLayout = testLayout;
    Harness h(std::move(sources));
    h.send(InputEventType::keyDown, 0.10, {}, 0, 38);
    h.send(InputEventType::keyDown, 0.12, {}, 0, 38, true);             // auto-repeat: ignored entirely
    h.send(InputEventType::keyDown, 0.30, {}, 0, 38);                   // 0.2 s after the query: no query
    h.send(InputEventType::keyDown, 0.40, {}, modifier::command, 52);   // a shortcut never queries
    h.send(InputEventType::keyDown, 0.41, {}, 0, 38);                   // 0.31 s: query
    h.send(InputEventType::keyDown, 0.45, {}, modifier::control, 122);  // no label: plain, but too soon
    EventLog log = h.recorder->stop();
    // Six key events less the repeat leave five, which puts the command shortcut at index 2.
    ASSERT_EQ(log.keys.size(), 5u);
    EXPECT_EQ(log.keys[2].shortcut, "⌘Z");
    EXPECT_EQ(log.keys[4].shortcut, std::nullopt);
    EXPECT_EQ(caretSource->queries.load(), 2);
    ASSERT_EQ(log.carets.size(), 2u);
    // Carets carry the time of the key press that caused the query, not the time the answer came.
    EXPECT_NEAR(log.carets[0].t, 0.10, 1e-6);
    EXPECT_NEAR(log.carets[1].t, 0.41, 1e-6);
    EXPECT_EQ(log.carets[1].rect, (Rect{100, 200, 1, 17}));
}

// The password field is logged when it is first seen, again when it moves and when the focus
// leaves it; an answer that can't be had keeps what was logged.
TEST(InputRecorder, PasswordFieldsAreLoggedByChangeOnly) {
    const Rect first{100, 200, 240, 28}, moved{140, 220, 240, 28};
    // Three of these ten answers are logged: the first `first`, the first `moved`, and the empty
    // rectangle after it. The empty one at the start adds nothing because no field was logged yet,
    // and the missing answer between two equal ones must not cause a second entry.
    const std::vector<std::optional<Rect>> script{std::nullopt, Rect(), first, first,  std::nullopt,
                                                  first,        moved,  moved, Rect(), std::nullopt};
    InputSources sources;
    auto source = std::make_unique<ScriptedPasswordSource>(script);
    ScriptedPasswordSource* scripted = source.get();
    sources.caret = std::move(source);
    Harness h(std::move(sources));
    // Waits up to 10 s for one query more than the script holds. The count rises when a query is
    // made, so the eleventh shows that the recorder has come back from the tenth; it gets the last
    // answer again, which changes nothing.
    for (int i = 0; i < 1000 && scripted->queries() < script.size() + 1; ++i) sleepSeconds(0.01);
    EventLog log = h.recorder->stop();
    ASSERT_GT(scripted->queries(), script.size());
    ASSERT_EQ(log.passwordFields.size(), 3u);
    EXPECT_EQ(log.passwordFields[0].rect, first);
    EXPECT_EQ(log.passwordFields[1].rect, moved);
    EXPECT_TRUE(log.passwordFields[2].rect.isEmpty());
    EXPECT_LT(log.passwordFields[0].t, log.passwordFields[1].t);
    EXPECT_LT(log.passwordFields[1].t, log.passwordFields[2].t);
}

TEST(InputRecorder, ImplausibleCaretIsNotLogged) {
    InputSources sources;
    // At 500 wide the rectangle fails acceptsCaret, so the plain key below leads to no caret
    // entry.
    sources.caret = std::make_unique<CountingCaretSource>(Rect{100, 200, 500, 17});
    sources.currentKeyLayout = testLayout;
    Harness h(std::move(sources));
    h.send(InputEventType::keyDown, 0.1, {}, 0, 38);
    EXPECT_TRUE(h.recorder->stop().carets.empty());
}

TEST(InputRecorder, CursorIdsFollowShapesAndEachPictureIsWrittenOnce) {
    InputSources sources;
    // Black, black, white, black: the repeat adds no entry, white becomes c1, and the return to
    // black takes up c0 again. That makes three entries but two pictures.
    auto cursor = std::make_unique<ScriptedCursorSource>(std::vector<uint32_t>{0xff000000, 0xff000000, 0xffffffff,
                                                                               0xff000000});
    ScriptedCursorSource* script = cursor.get();
    sources.cursor = std::move(cursor);
    Harness h(std::move(sources));
    for (int i = 0; i < 100 && !script->done(); ++i) sleepSeconds(0.02);
    EventLog log = h.recorder->stop();
    ASSERT_EQ(log.cursors.size(), 3u);
    EXPECT_EQ(log.cursors[0].id, "c0");
    EXPECT_EQ(log.cursors[1].id, "c1");
    EXPECT_EQ(log.cursors[2].id, "c0");
    EXPECT_EQ(log.cursorImages.size(), 2u);
    EXPECT_EQ(log.cursorImages["c1"].file, "c1.png");
    // The widest representation is the one written.
    EXPECT_EQ(script->written, (std::vector<std::pair<std::string, int>>{{"c0.png", 4}, {"c1.png", 4}}));
}

TEST(InputRecorder, WithoutAKeySourceTheFallbackLogsPointerAndNoKeys) {
    InputSources sources;
    // Declared before the Harness so that it outlives the source that writes to it.
    InputEventSource::Handler fallback;
    sources.events = std::make_unique<FailingEventSource>();
    sources.fallbackEvents = std::make_unique<HandEventSource>(&fallback, false);
    Harness h(std::move(sources));
    // A filled handler shows that the recorder really started the fallback after the first source
    // failed.
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(h.recorder->tracksKeys());
    // The Harness was given its own sources, so its handler is still empty and send would have
    // nothing to call.
    h.handler = fallback;
    h.send(InputEventType::leftDown, 0.2, {3, 4});
    EventLog log = h.recorder->stop();
    EXPECT_EQ(log.clicks.size(), 1u);
}

TEST(InputRecorder, ContentRecordsAreKeptUnchanged) {
    Harness h;
    EventLog::Content c{0.5, {0, 0, 1280, 720}, 2};
    // Content goes straight to the recorder, not through the event handler, and must come back
    // equal in every field compared, its time included.
    h.recorder->record(c);
    EventLog log = h.recorder->stop();
    ASSERT_EQ(log.content.size(), 1u);
    EXPECT_EQ(log.content[0], c);
}
