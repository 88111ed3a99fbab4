// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli record logs real input into the bundle it saves.

#include <gtest/gtest.h>

#include <filesystem>

#include "Bundle/Recording.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

TEST(InputCli, RecordedBundleCarriesInputAndCursorPictures) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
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
    ASSERT_EQ(desktop->run("xdotool mousemove 100 120 sleep 0.1 click 1 sleep 0.1 key ctrl+shift+z sleep 0.1 type hi").status, 0);
    ASSERT_EQ(record.wait(30), 0) << readText(log);

    fs::path folder;
    for (const auto& entry : fs::directory_iterator(work / "library" / "Recordings")) folder = entry.path();
    auto loaded = Recording::load(folder);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const Recording& r = *loaded;
    EXPECT_TRUE(r.meta.tracksKeys);
    ASSERT_EQ(r.events.clicks.size(), 2u);
    EXPECT_EQ(r.events.clicks[0].x, 100);
    EXPECT_EQ(r.events.clicks[0].y, 120);
    ASSERT_EQ(r.events.keys.size(), 3u);
    EXPECT_EQ(r.events.keys[0].shortcut, "⌃⇧Z");
    EXPECT_EQ(r.events.keys[1].shortcut, std::nullopt);
    ASSERT_FALSE(r.events.cursors.empty());
    EXPECT_EQ(r.events.cursors[0].id, "c0");
    EXPECT_TRUE(fs::exists(r.cursorsFolder() / "c0.png"));
    EXPECT_GE(r.events.moveCount(), 2u);
}
