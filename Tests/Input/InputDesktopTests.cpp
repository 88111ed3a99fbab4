// SPDX-License-Identifier: GPL-3.0-or-later
// The input recorder on a real X server (Xvfb with openbox), driven by xdotool through XTEST,
// which the X RECORD listener sees like any other input.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

#include "Base/HostClock.h"
#include "Bundle/Recording.h"
#include "Capture/InputRecorder.h"
#include "Platform/Linux/ATSPI/AtspiCaretSource.h"
#include "Platform/Linux/DesktopInputSources.h"
#include "Platform/Linux/X11/X11Sources.h"
#include "Platform/Linux/X11/XkbKeyboard.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// Input goes through the X server and the RECORD connection asynchronously; this is how long the
// tests let it settle before they stop the recorder.
constexpr double kSettleSeconds = 0.3;

class InputDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = TestDesktop::start({640, 480, true});
        ASSERT_TRUE(desktop);
    }

    // Records while `drive` runs; returns the log.
    EventLog record(const std::function<void()>& drive, std::optional<uint32_t> windowID = std::nullopt) {
        InputRecorder recorder(dir / "cursors", platform::makeInputSources(desktop->display()));
        recorder.start(hostNow(), windowID);
        tracksKeys = recorder.tracksKeys();
        drive();
        sleepSeconds(kSettleSeconds);
        return recorder.stop();
    }

    void xdotool(const std::string& args) { ASSERT_EQ(desktop->run("xdotool " + args).status, 0) << args; }

    std::unique_ptr<TestDesktop> desktop;
    TempDir dir;
    bool tracksKeys = false;
};

std::vector<std::optional<std::string>> shortcuts(const EventLog& log) {
    std::vector<std::optional<std::string>> out;
    for (const auto& k : log.keys) out.push_back(k.shortcut);
    return out;
}

}  // namespace

TEST_F(InputDesktop, WithNoInputThereIsOneMoveAtZeroAndCursorC0) {
    xdotool("mousemove 600 460");
    EventLog log = record([] {});
    ASSERT_EQ(log.moveCount(), 1u);
    EXPECT_EQ(log.move(0).t, 0);
    EXPECT_EQ(log.move(0).p, (Point{600, 460}));
    ASSERT_EQ(log.cursors.size(), 1u);
    EXPECT_EQ(log.cursors[0].id, "c0");
    EXPECT_LT(log.cursors[0].t, 0.5);  // polled as the recorder starts; generous for a loaded machine
    ASSERT_EQ(log.cursorImages.count("c0"), 1u);
    EXPECT_EQ(log.cursorImages["c0"].file, "c0.png");
    EXPECT_TRUE(fs::exists(dir / "cursors" / "c0.png"));
    EXPECT_TRUE(log.clicks.empty() && log.keys.empty() && log.scrolls.empty() && log.carets.empty());
    EXPECT_TRUE(tracksKeys);
}

TEST_F(InputDesktop, MovesAreThinnedTo4ms) {
    std::string burst;
    for (int i = 0; i < 200; ++i) burst += " mousemove " + std::to_string(100 + i) + " " + std::to_string(100 + i / 2);
    EventLog log = record([&] { xdotool(burst); });
    ASSERT_GT(log.moveCount(), 2u);
    EXPECT_LT(log.moveCount(), 200u);  // the burst takes far less than 800 ms
    for (size_t i = 1; i < log.moveCount(); ++i) EXPECT_GE(log.move(i).t - log.move(i - 1).t, 0.0039) << "move " << i;
    for (size_t i = 1; i < log.moveCount(); ++i) {
        EXPECT_GE(log.move(i).p.x, 100);
        EXPECT_EQ(log.move(i).p.x, std::round(log.move(i).p.x));  // X reports whole pixels
    }
}

TEST_F(InputDesktop, ClicksOfThreeButtonsWithForcedMovesAndScrollsApart) {
    EventLog log = record([&] {
        xdotool("mousemove 200 150 click 1 click 3 click 2 mousemove 210 160 click 4 click 5 click 5 click 6");
        xdotool("mousedown 1 sleep 0.05 mousemove 230 170 sleep 0.05 mousemove 250 180 sleep 0.05 mouseup 1");
    });
    struct Expected {
        int button;
        bool down;
        double x, y;
    };
    std::vector<Expected> expected = {{0, true, 200, 150},  {0, false, 200, 150}, {1, true, 200, 150},
                                      {1, false, 200, 150}, {2, true, 200, 150},  {2, false, 200, 150},
                                      {0, true, 210, 160},  {0, false, 250, 180}};
    ASSERT_EQ(log.clicks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("click " + std::to_string(i));
        const auto& c = log.clicks[i];
        EXPECT_EQ(c.button, expected[i].button);
        EXPECT_EQ(c.down, expected[i].down);
        EXPECT_EQ(c.x, expected[i].x);
        EXPECT_EQ(c.y, expected[i].y);
        // Every click is preceded by a move at its own time and place, however close the last one was.
        bool found = false;
        for (size_t m = 0; m < log.moveCount(); ++m)
            found |= log.move(m).t == InputRecorder::roundTo(c.t, 4) && log.move(m).p == Point{c.x, c.y};
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(log.scrolls.size(), 4u);  // buttons 4 to 7 are scroll ticks, never clicks
    // The drag between the left press and release was logged as moves.
    bool dragged = false;
    for (size_t m = 0; m < log.moveCount(); ++m) dragged |= log.move(m).p == Point{230, 170};
    EXPECT_TRUE(dragged);
}

TEST_F(InputDesktop, ShortcutLabelsAndPlainTyping) {
    EventLog log = record([&] {
        xdotool("key ctrl+shift+z");
        xdotool("key super+space");
        xdotool("key shift+ctrl+Left");
        xdotool("key alt+F5");
        xdotool("type ab");
        xdotool("key shift+a");
    });
    using S = std::optional<std::string>;
    EXPECT_EQ(shortcuts(log), (std::vector<S>{"⌃⇧Z", "⌘Space", "⌃⇧←", "⌥F5", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(tracksKeys);
    // Plain typing leaves only times: nothing of what was typed reaches events.json.
    auto json = encodeEvents(log);
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json->find("\"shortcut\":\"⌃⇧Z\""), std::string::npos);
    EXPECT_EQ(json->find("\"a\""), std::string::npos);
    EXPECT_EQ(json->find("\"A\""), std::string::npos);
}

TEST_F(InputDesktop, AKeyHeldDownIsLoggedOnce) {
    EventLog log = record([&] {
        // Held past the server's auto-repeat delay, then pressed again while still down.
        xdotool("keydown x sleep 0.8 keydown x keyup x");
        xdotool("key y");
    });
    EXPECT_EQ(log.keys.size(), 2u);
}

TEST_F(InputDesktop, CursorShapesArrowTextArrow) {
    auto term = desktop->launch({"xterm", "-T", "input-term", "-geometry", "30x8+40+40"});
    ASSERT_NE(desktop->waitForWindow("input-term"), 0ul);
    xdotool("mousemove 600 460");
    EventLog log = record([&] {
        sleepSeconds(0.2);
        xdotool("mousemove 100 90");  // inside the terminal's text area: an I-beam
        sleepSeconds(0.2);
        xdotool("mousemove 600 460");
        sleepSeconds(0.2);
    });
    std::vector<std::string> ids;
    for (const auto& c : log.cursors) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c0", "c1", "c0"}));
    EXPECT_EQ(log.cursorImages.size(), 2u);
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir / "cursors")) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"c0.png", "c1.png"}));
    for (const auto& [id, image] : log.cursorImages) {
        EXPECT_GT(image.size.width, 0);
        EXPECT_GE(image.hotSpot.x, 0);
        EXPECT_LT(image.hotSpot.x, image.size.width);
    }
}

TEST_F(InputDesktop, AMovedWindowGivesOneFramePerChange) {
    auto term = desktop->launch({"xterm", "-T", "frame-term", "-geometry", "30x8+40+40"});
    unsigned long id = desktop->waitForWindow("frame-term");
    ASSERT_NE(id, 0ul);
    sleepSeconds(0.2);
    EventLog log = record(
        [&] {
            sleepSeconds(0.2);
            xdotool("windowmove " + std::to_string(id) + " 200 150");
            sleepSeconds(0.2);
            xdotool("windowmove " + std::to_string(id) + " 300 200");
            sleepSeconds(0.2);
        },
        uint32_t(id));
    ASSERT_EQ(log.windowFrames.size(), 3u);
    for (size_t i = 1; i < log.windowFrames.size(); ++i) {
        EXPECT_NE(log.windowFrames[i].rect, log.windowFrames[i - 1].rect);
        EXPECT_EQ(log.windowFrames[i].rect.size, log.windowFrames[0].rect.size);
    }
    EXPECT_LT(log.windowFrames[0].t, 0.1);
    EXPECT_GT(log.windowFrames[2].rect.minX(), log.windowFrames[1].rect.minX());
}

TEST_F(InputDesktop, CaretRectanglesWhileTypingInAnAccessibleTextField) {
    auto bus = TestSessionBus::start();
    ASSERT_TRUE(bus);
    auto launcher = ChildProcess::spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                                        {{"DISPLAY", desktop->display()}});
    bool reachable = false;
    for (int i = 0; i < 100 && !reachable; ++i) {
        reachable = atspi::AtspiCaretSource::accessibilityBusReachable();
        if (!reachable) sleepSeconds(0.05);
    }
    ASSERT_TRUE(reachable) << "the accessibility bus did not start";
    auto entry = desktop->launch({"zenity", "--entry", "--title", "caret-entry", "--text", "Type here"});
    unsigned long id = desktop->waitForWindow("caret-entry");
    ASSERT_NE(id, 0ul);
    sleepSeconds(0.5);  // the toolkit registers its accessible tree after the window maps
    auto frame = x11::X11WindowFrameSource(desktop->display()).windowFrame(uint32_t(id));
    ASSERT_TRUE(frame);

    EventLog log = record([&] { xdotool("type --delay 120 'hello caret'"); });
    EXPECT_EQ(log.keys.size(), 11u);
    ASSERT_GE(log.carets.size(), 2u);
    for (size_t i = 0; i < log.carets.size(); ++i) {
        SCOPED_TRACE("caret " + std::to_string(i));
        const Rect& r = log.carets[i].rect;
        EXPECT_TRUE(InputRecorder::acceptsCaret(r));
        EXPECT_TRUE(frame->contains(r.origin)) << r.origin.x << "," << r.origin.y;
        if (i > 0) {
            EXPECT_GT(log.carets[i].t - log.carets[i - 1].t, InputRecorder::kCaretIntervalSeconds);
            EXPECT_GT(r.minX(), log.carets[i - 1].rect.minX());  // the caret walks right while typing
        }
    }
}

// The fallback for servers without RECORD: the pointer alone, polled.
TEST_F(InputDesktop, PointerPollFallbackLogsMovesAndClicksButNoKeys) {
    InputSources sources = platform::makeInputSources(desktop->display());
    sources.events.reset();  // as if RECORD were missing
    InputRecorder recorder(dir / "cursors", std::move(sources));
    recorder.start(hostNow());
    EXPECT_FALSE(recorder.tracksKeys());
    xdotool("mousemove 300 200 sleep 0.05 mousedown 3 sleep 0.05 mouseup 3 sleep 0.05 mousemove 310 210 sleep 0.05 key a");
    sleepSeconds(kSettleSeconds);
    EventLog log = recorder.stop();
    ASSERT_EQ(log.clicks.size(), 2u);
    EXPECT_EQ(log.clicks[0].button, 1);
    EXPECT_TRUE(log.clicks[0].down);
    EXPECT_EQ(log.clicks[0].x, 300);
    EXPECT_FALSE(log.clicks[1].down);
    EXPECT_EQ(log.move(log.moveCount() - 1).p, (Point{310, 210}));
    EXPECT_TRUE(log.keys.empty());
}

// Shortcut labels name keys by a Latin layout even while a non-Latin one is active.
TEST_F(InputDesktop, KeyLayoutPrefersALatinGroup) {
    ASSERT_EQ(desktop->run("setxkbmap -layout ru,us").status, 0);
    KeyLayout layout = x11::currentKeyLayout(desktop->display());
    ASSERT_TRUE(layout.keys);
    EXPECT_EQ(layout.layoutIndex, 1u);
    // Keycode 52 types z on a US layout and я on a Russian one.
    EXPECT_EQ(InputRecorder::shortcutLabel(modifier::control, 52, layout), "⌃Z");
}
