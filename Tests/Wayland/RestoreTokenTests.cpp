// SPDX-License-Identifier: GPL-3.0-or-later
// The portal's restore token in the app's settings file: written beside what QSettings wrote,
// read back by the same reader the tools use.

#include <gtest/gtest.h>

#include "Library/SettingsFile.h"
#include "Platform/Linux/Wayland/WaylandCapture.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;

TEST(RestoreToken, StoredBesideTheAppsSettings) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file yet
        const char* after;
    };
    const Case cases[] = {
        {"no file yet", nullptr, "[General]\nscreenCastRestoreToken=abc-123\n\n"},
        {"other keys kept", "[General]\nkeepDays=30\nstyle=@ByteArray({})\n",
         "[General]\nscreenCastRestoreToken=abc-123\nkeepDays=30\nstyle=@ByteArray({})\n"},
        {"an old token replaced", "[General]\nkeepDays=30\nscreenCastRestoreToken=old\n",
         "[General]\nkeepDays=30\nscreenCastRestoreToken=abc-123\n"},
        {"a key of the same name in another section untouched", "[camera]\nscreenCastRestoreToken=x\n",
         "[General]\nscreenCastRestoreToken=abc-123\n\n[camera]\nscreenCastRestoreToken=x\n"},
        {"CRLF lines", "[General]\r\nscreenCastRestoreToken=old\r\n", "[General]\r\nscreenCastRestoreToken=abc-123\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto path = dir / "Zentrope" / "Zentrope.conf";
        if (c.before) writeText(path, c.before);
        ASSERT_TRUE(SettingsFile::storeText(path, "screenCastRestoreToken", "abc-123")) << c.name;
        EXPECT_EQ(readText(path), c.after) << c.name;
        auto file = SettingsFile::read(path);
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(file->text("screenCastRestoreToken"), "abc-123") << c.name;
    }
}

TEST(RestoreToken, OnlyPlainTokensAreWritten) {
    TempDir dir;
    auto path = dir / "Zentrope.conf";
    writeText(path, "[General]\nkeepDays=30\n");
    for (const char* bad : {"", "a\nkeepDays=0", "a b", "a=b", "[General]", "x\"y"})
        EXPECT_FALSE(SettingsFile::storeText(path, "screenCastRestoreToken", bad)) << bad;
    EXPECT_EQ(readText(path), "[General]\nkeepDays=30\n");
}

TEST(RestoreToken, MonitorsAndWindowsKeepOneEach) {
    // The portal's answer for a window does not stand for a monitor: with one shared key, a
    // window share would make the next screen share ask again.
    TempDir dir;
    const std::string previous = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    using Sources = platform::ScreenCastPortal::Sources;
    auto monitor = platform::settingsTokenStore(Sources::monitor);
    auto window = platform::settingsTokenStore(Sources::window);
    EXPECT_FALSE(monitor.load());
    monitor.save("monitor-token");
    window.save("window-token");
    EXPECT_EQ(monitor.load(), "monitor-token");
    EXPECT_EQ(window.load(), "window-token");
    // The monitor's key is the one older versions kept, so their answer still holds.
    EXPECT_NE(readText(SettingsFile::defaultPath()).find("screenCastRestoreToken=monitor-token"), std::string::npos);
    if (previous.empty()) unsetenv("XDG_CONFIG_HOME");
    else setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}
