// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli record logs real input into the bundle it saves.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Bundle/Recording.h"
#include "Image/ImageFiles.h"
#include "Platform/Linux/ATSPI/AtspiCaretSource.h"
#include "TempDir.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

// The recorder runs as a child process that gets its library and display through the environment;
// xdotool acts while it runs, and the bundle is checked once it has exited.
TEST(InputCli, RecordedBundleCarriesInputAndCursorPictures) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    TempDir work;
    fs::path log = work / "record.log";
    auto record = ChildProcess::spawn({builtProgram("zentrope-cli").string(), "record", "--duration", "3", "--fps", "15"},
                                      {{"TRAVO_LIBRARY", (work / "library").string()}, {"DISPLAY", desktop->display()}},
                                      log);
    bool recording = false;
    // Waits up to 200 x 0.05 = 10 s for the line that says recording has begun; input sent earlier
    // could be missing from the bundle.
    for (int i = 0; i < 200 && !recording; ++i) {
        recording = readText(log).find("Recording into") != std::string::npos;
        if (!recording) sleepSeconds(0.05);
    }
    ASSERT_TRUE(recording) << readText(log);
    ASSERT_EQ(desktop->run("xdotool mousemove 100 120 sleep 0.1 click 1 sleep 0.1 key ctrl+shift+z sleep 0.1 type hi").status,
              0);
    ASSERT_EQ(record.wait(30), 0) << readText(log);

    fs::path folder;
    // The library lives in a fresh temporary folder, so one recording is expected; with several,
    // the loop would keep whichever came last.
    for (const auto& entry : fs::directory_iterator(work / "library" / "Recordings")) folder = entry.path();
    auto loaded = Recording::load(folder);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const Recording& r = *loaded;
    EXPECT_TRUE(r.meta.tracksKeys);
    // One xdotool click is a press and a release, hence two entries.
    ASSERT_EQ(r.events.clicks.size(), 2u);
    EXPECT_EQ(r.events.clicks[0].x, 100);
    EXPECT_EQ(r.events.clicks[0].y, 120);
    // The chord counts once, not once per modifier, and h and i add one each: 1 + 2 = 3.
    ASSERT_EQ(r.events.keys.size(), 3u);
    EXPECT_EQ(r.events.keys[0].shortcut, "⌃⇧Z");
    EXPECT_EQ(r.events.keys[1].shortcut, std::nullopt);
    ASSERT_FALSE(r.events.cursors.empty());
    EXPECT_EQ(r.events.cursors[0].id, "c0");
    EXPECT_TRUE(fs::exists(r.cursorsFolder() / "c0.png"));
    EXPECT_GE(r.events.moveCount(), 2u);
}

// A real GTK password entry, typed into while recording: the bundle logs where the field was (and
// none of what was typed), check counts it, and the finished frame shows no detail there while
// the rest of the window is drawn exactly as with the field shown.
TEST(InputCli, APasswordFieldIsLoggedAndHiddenInWhatIsDrawn) {
    // The order matters: the launcher needs the display and the session bus, and the dialog is
    // opened after the accessibility bus answers so that its widgets can register there.
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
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
    auto dialog = desktop->launch({"zenity", "--entry", "--hide-text", "--title", "secret-entry", "--text", "Password"});
    ASSERT_NE(desktop->waitForWindow("secret-entry"), 0ul);
    sleepSeconds(0.5);  // the toolkit registers its accessible tree after the window maps

    TempDir work;
    fs::path log = work / "record.log";
    auto record = ChildProcess::spawn({builtProgram("zentrope-cli").string(), "record", "--duration", "3", "--fps", "15"},
                                      {{"TRAVO_LIBRARY", (work / "library").string()}, {"DISPLAY", desktop->display()}},
                                      log);
    bool recording = false;
    for (int i = 0; i < 200 && !recording; ++i) {
        recording = readText(log).find("Recording into") != std::string::npos;
        if (!recording) sleepSeconds(0.05);
    }
    ASSERT_TRUE(recording) << readText(log);
    // Fourteen characters at about 0.1 s each after a 0.3 s wait end near 1.7 s, inside the 3 s
    // recording and before the frame drawn at 2.5 s.
    ASSERT_EQ(desktop->run("xdotool sleep 0.3 type --delay 100 'hunter2 secret'").status, 0);
    ASSERT_EQ(record.wait(30), 0) << readText(log);

    fs::path folder;
    for (const auto& entry : fs::directory_iterator(work / "library" / "Recordings")) folder = entry.path();
    auto loaded = Recording::load(folder);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const Recording& r = *loaded;
    ASSERT_FALSE(r.events.passwordFields.empty());
    const Rect field = r.events.passwordFields.front().rect;
    EXPECT_FALSE(field.isEmpty());
    // The dialog is open before recording starts, so its field has to be logged within the first
    // second.
    EXPECT_LT(r.events.passwordFields.front().t, 1.0);
    EXPECT_GT(field.width(), field.height());
    EXPECT_EQ(readText(folder / "events.json").find("hunter"), std::string::npos) << "what was typed is never kept";

    const std::string cli = builtProgram("zentrope-cli").string() + " ";
    auto checked = runCommand(cli + "check '" + folder.string() + "' 2>&1");
    // A last entry with an empty rectangle marks the focus leaving, not another field, so it is
    // taken off the count: a field followed by an empty entry gives 2 - 1 = 1.
    EXPECT_NE(checked.out.find("ok       " +
                               std::to_string(r.events.passwordFields.size() -
                                              (r.events.passwordFields.back().rect.isEmpty() ? 1 : 0)) +
                               " password fields hidden."),
              std::string::npos)
        << checked.out;

    // Draws the frame at 2.5 s through the command line and reads it back. The checks are EXPECT
    // because ASSERT can't be used in a lambda that returns a value; a failed read gives an empty
    // bitmap for the caller to test.
    auto still = [&](const std::string& name) {
        const fs::path out = work / (name + ".png");
        auto s = runCommand(cli + "still '" + folder.string() + "' --at 2.5 --output '" + out.string() + "' 2>&1");
        EXPECT_EQ(s.status, 0) << s.out;
        auto image = readImageFile(out);
        EXPECT_TRUE(image) << name;
        return image ? *image : std::make_shared<Bitmap>();
    };
    auto hidden = still("hidden");
    // Hiding is on until this file turns it off, so the hidden frame has to be drawn before the
    // file is written.
    writeText(folder / "redactions.json", R"({"passwordFields":false,"regions":[],"version":1})");
    auto shown = still("shown");
    ASSERT_FALSE(shown->isEmpty());
    ASSERT_EQ(shown->width, hidden->width);
    // The box starts inside out, so the first differing pixel sets all four edges. With no
    // difference x1 stays -1, below x0, and the assertion after the loop stops the test.
    int x0 = shown->width, y0 = shown->height, x1 = -1, y1 = -1;
    for (int y = 0; y < shown->height; ++y)
        for (int x = 0; x < shown->width; ++x)
            if (std::memcmp(shown->at(x, y), hidden->at(x, y), 4) != 0)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ASSERT_GT(x1, x0) << "the field is drawn the same hidden and shown";
    // Only the field's box changed: its shape is the field's.
    EXPECT_NEAR(double(x1 - x0 + 1) / (y1 - y0 + 1), field.width() / field.height(), 0.15 * field.width() / field.height());
    // Sums the squared steps to the right and lower neighbours in one colour channel: a flat patch
    // gives 0, while edges and dots give large values.
    auto detail = [&](const Bitmap& b) {
        double sum = 0;
        // Stays two pixels inside the box, so the patch's own outline isn't counted as detail.
        for (int y = y0 + 2; y < y1 - 2; ++y)
            for (int x = x0 + 2; x < x1 - 2; ++x) {
                const double d = b.at(x, y)[1] - b.at(x + 1, y)[1], e = b.at(x, y)[1] - b.at(x, y + 1)[1];
                sum += d * d + e * e;
            }
        return sum;
    };
    EXPECT_GT(detail(*shown), 0) << "the field shows its border and dots";
    EXPECT_LT(detail(*hidden), 0.1 * detail(*shown));
}
