// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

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
    EXPECT_EQ(Library::exportName(m), "Area 2025-06-07 at 08.09.10");
}

// C1 control characters (two bytes in UTF-8; U+009B is a terminal's one-character escape) are no
// part of a file name, any more than C0 ones.
TEST(Library, ExportNamesHoldNoControlCharacters) {
    setenv("TZ", "UTC", 1);
    tzset();
    RecordingMeta m;
    m.created = *parseISODate("2025-06-07T08:09:10Z");
    m.kind = CaptureKind::window;
    m.appName = "A\x1b[1mB\xc2\x9b" "31mC\xc2\x80\x7f\xc2\xa0" "D";
    EXPECT_EQ(Library::exportName(m), "A-[1mB-31mC--\xc2\xa0" "D 2025-06-07 at 08.09.10");  // U+00A0 is no control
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

// Two recordings started in the same second never share a folder: the second takes the next name,
// whatever already stands at the first (a folder, a file, a link).
TEST(Library, NewRecordingFoldersAreCreatedExclusively) {
    namespace fs = std::filesystem;
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    setenv("TRAVO_LIBRARY", dir.path().c_str(), 1);
    const Date at = *parseISODate("2025-06-07T08:09:10Z");
    const fs::path first = Library::recordings() / "2025-06-07 08.09.10";

    std::vector<std::thread> threads;
    std::mutex lock;
    std::set<fs::path> made;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            auto folder = Library::createRecordingFolder(at);
            std::lock_guard<std::mutex> guard(lock);
            ASSERT_TRUE(folder) << folder.error().message;
            made.insert(*folder);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.size(), 8u);
    EXPECT_TRUE(made.count(first));
    for (const auto& f : made) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(f))) << f;
        EXPECT_EQ(f.parent_path(), Library::recordings());
    }
    EXPECT_TRUE(made.count(Library::recordings() / "2025-06-07 08.09.10 2"));

    // Whatever holds a name is passed over, and never written into.
    const Date later = *parseISODate("2025-06-07T08:09:11Z");
    test::writeText(Library::recordings() / "2025-06-07 08.09.11", "a file");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", Library::recordings() / "2025-06-07 08.09.11 2");
    auto next = Library::createRecordingFolder(later);
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(*next, Library::recordings() / "2025-06-07 08.09.11 3");
    unsetenv("TRAVO_LIBRARY");
}
