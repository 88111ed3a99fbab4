// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "Library/Library.h"
#include "Library/SettingsFile.h"
#include "TempDir.h"

using namespace travo;
using travo::test::TempDir;

// The text below is what QSettings 6.4 writes for these values (checked with a real QSettings;
// the app's own tests round-trip through one).
TEST(SettingsFile, ReadsWhatQSettingsWrites) {
    auto file = SettingsFile::parse(R"ini([General]
bubbleOrigin=1.5, 2
countdown=true
empty=
hotkey="@ByteArray({\"keyCode\":23,\"modifiers\":2816})"
hotkeyLabel=⌥⇧⌘5
lead=" x "
microphone="a, b=c;d\"e\\f"
recordMode=@@screen
style="@ByteArray({\"a\":\"x\\ny\",\"b\":[1,2]} \x1\xff)"
binary=@Variant(\0\0\0\x7f\0\0\0\x1cQ)
hex=\x263c\x20ac

[with%20space]
and%20slash=v
)ini");
    EXPECT_EQ(file.text("hotkeyLabel"), "⌥⇧⌘5");
    EXPECT_EQ(file.text("countdown"), "true");
    EXPECT_EQ(file.text("empty"), "");
    EXPECT_EQ(file.text("lead"), " x ");
    EXPECT_EQ(file.text("microphone"), "a, b=c;d\"e\\f");
    EXPECT_EQ(file.text("recordMode"), "@screen");
    EXPECT_EQ(file.text("hex"), "☼€");
    EXPECT_EQ(file.bytes("hotkey"), R"({"keyCode":23,"modifiers":2816})");
    EXPECT_EQ(file.bytes("style"), std::string("{\"a\":\"x\\ny\",\"b\":[1,2]} \x01\xff"));
    EXPECT_EQ(file.text("with space/and slash"), "v");
    // Kinds other than the one asked for count as missing.
    EXPECT_FALSE(file.text("bubbleOrigin"));
    EXPECT_FALSE(file.text("hotkey"));
    EXPECT_FALSE(file.bytes("hotkeyLabel"));
    EXPECT_FALSE(file.text("binary"));
    EXPECT_FALSE(file.text("missing"));
}

TEST(SettingsFile, ToolsReadTheStoredLookAndHotkeyLabel) {
    TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(SettingsFile::defaultPath(), dir / "Zentrope/Zentrope.conf");
    EXPECT_EQ(Library::storedHotkeyLabel(), "⌥⌘R");
    EXPECT_EQ(Library::storedStyle(), Style());

    test::writeText(dir / "Zentrope/Zentrope.conf",
                    "[General]\nhotkeyLabel=\\x2303\\x2318R\nstyle=\"@ByteArray({\\\"zoom\\\":\\\"subtle\\\"})\"\n");
    EXPECT_EQ(Library::storedHotkeyLabel(), "⌃⌘R");
    EXPECT_EQ(Library::storedStyle().zoom, Style::Zoom::subtle);
    // A look stored before idle stretches could be tightened suggests nothing.
    EXPECT_EQ(Library::storedStyle().tightening, Style::Tightening::off);

    // A hand-made style.json for the tools comes first.
    test::writeText(dir / "Zentrope/style.json", R"({"zoom":"off","tightening":"cut"})");
    EXPECT_EQ(Library::storedStyle().zoom, Style::Zoom::off);
    EXPECT_EQ(Library::storedStyle().tightening, Style::Tightening::cut);
    std::filesystem::remove(dir / "Zentrope/style.json");

    // Mistyped values fall back to the defaults.
    test::writeText(dir / "Zentrope/Zentrope.conf", "[General]\nhotkeyLabel=a, b\nstyle=not json\n");
    EXPECT_EQ(Library::storedHotkeyLabel(), "⌥⌘R");
    EXPECT_EQ(Library::storedStyle(), Style());
    unsetenv("XDG_CONFIG_HOME");
}

// A settings file is small: one that is not (a look of hundreds of megabytes) costs the tools no
// more than the bound, and a value over its own bound is passed over while the rest is read.
TEST(SettingsFile, OversizedFilesAndValuesAreBounded) {
    TempDir dir;
    const std::string look = "@ByteArray({\\\"zoom\\\":\\\"subtle\\\",\\\"pad\\\":\\\"";
    const std::string close = "\\\"})";
    // A value just over the bound, in a file under it: the value alone is dropped.
    const std::string bigValue(SettingsFile::kMaxValueBytes + 1, 'x');
    test::writeText(dir / "big-value.conf", "[General]\nhotkeyLabel=\\x2303\\x2318R\nstyle=\"" + look + bigValue +
                                                close + "\"\ncountdown=" + bigValue + "\n");
    auto file = SettingsFile::read(dir / "big-value.conf");
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->text("hotkeyLabel"), "⌃⌘R");
    EXPECT_FALSE(file->bytes("style"));
    EXPECT_FALSE(file->text("countdown"));
    // A file over its bound is refused before it is read.
    {
        std::ofstream out(dir / "huge.conf", std::ios::binary);
        out << "[General]\nstyle=\"" << look;
        out.seekp(std::streamoff(SettingsFile::kMaxFileBytes) + 1, std::ios::cur);
        out << close << "\"\n";
    }
    EXPECT_FALSE(SettingsFile::read(dir / "huge.conf"));
}
