#include <cstdlib>

#include <gtest/gtest.h>

#include "Library/Library.h"
#include "TempDir.h"

using namespace travo;
using travo::test::TempDir;

TEST(Library, RootFollowsTheEnvironment) {
    TempDir dir;
    setenv("TRAVO_LIBRARY", dir.path().c_str(), 1);
    EXPECT_EQ(Library::root(), dir.path());
    EXPECT_EQ(Library::recordings(), dir.path() / "Recordings");
    EXPECT_EQ(Library::newRecordingFolder().parent_path(), dir.path() / "Recordings");
    unsetenv("TRAVO_LIBRARY");

    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    setenv("HOME", "/home/someone", 1);
    test::writeText(dir / "user-dirs.dirs", "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    EXPECT_EQ(Library::root(), "/home/someone/Filme/Zentrope");
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Library, ExportNames) {
    setenv("TZ", "UTC", 1);
    tzset();
    RecordingMeta m;
    m.created = *parseISODate("2025-06-07T08:09:10Z");
    m.kind = CaptureKind::window;
    m.appName = "Editor";
    EXPECT_EQ(Library::exportName(m), "Editor 2025-06-07 at 08.09.10");
    m.appName.reset();
    m.kind = CaptureKind::display;
    EXPECT_EQ(Library::exportName(m), "Screen 2025-06-07 at 08.09.10");
    m.kind = CaptureKind::area;
    EXPECT_EQ(Library::exportName(m), "Recording 2025-06-07 at 08.09.10");
}

TEST(Library, FoldersAreNewestFirstAndSkipHiddenOnes) {
    TempDir dir;
    for (const char* name : {"2025-01-01 10.00.00", "2025-03-01 10.00.00", ".hidden", "2024-12-31 23.59.59"})
        std::filesystem::create_directories(dir / name);
    test::writeText(dir / "a-file", "x");
    auto list = Library::folders(dir.path());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].filename(), "2025-03-01 10.00.00");
    EXPECT_EQ(list[2].filename(), "2024-12-31 23.59.59");
    EXPECT_TRUE(Library::folders(dir / "missing").empty());
}
