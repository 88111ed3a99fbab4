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
namespace fs = std::filesystem;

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
    EXPECT_EQ(Library::exportName(fs::path(), m), "Editor 2025-06-07 at 08.09.10");
    m.appName.reset();
    m.kind = CaptureKind::display;
    EXPECT_EQ(Library::exportName(fs::path(), m), "Screen 2025-06-07 at 08.09.10");
    m.kind = CaptureKind::area;
    EXPECT_EQ(Library::exportName(fs::path(), m), "Area 2025-06-07 at 08.09.10");
}

// One time is shown for a recording: when it began. meta.json's "started" says it; an older
// bundle's folder is named by it; a folder named otherwise leaves the saved time less the length.
TEST(Library, ARecordingIsShownByItsStart) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* name;
        const char* folder;
        std::optional<const char*> started;
        const char* expected;
    };
    const Case cases[] = {
        {"started kept", "2025-06-07 08.08.40", "2025-06-07T08:08:44Z", "Screen 2025-06-07 at 08.08.44"},
        {"older bundle: the folder's name", "2025-06-07 08.08.40", std::nullopt, "Screen 2025-06-07 at 08.08.40"},
        {"older bundle, a second folder that second", "2025-06-07 08.08.40 2", std::nullopt, "Screen 2025-06-07 at 08.08.40"},
        {"a folder named otherwise", "imported", std::nullopt, "Screen 2025-06-07 at 08.08.45"},
    };
    for (const Case& c : cases) {
        RecordingMeta m;
        m.created = *parseISODate("2025-06-07T08:09:10Z");
        m.duration = 24.6;
        if (c.started) m.started = *parseISODate(*c.started);
        const fs::path folder = fs::path("/library/Recordings") / c.folder;
        EXPECT_EQ(Library::exportName(folder, m), c.expected) << c.name;
    }
}

// C1 control characters (two bytes in UTF-8; U+009B is a terminal's one-character escape) are no
// part of a file name, any more than C0 ones.
TEST(Library, ExportNamesHoldNoControlCharacters) {
    setenv("TZ", "UTC", 1);
    tzset();
    RecordingMeta m;
    m.created = *parseISODate("2025-06-07T08:09:10Z");
    m.kind = CaptureKind::window;
    m.appName =
        "A\x1b[1mB\xc2\x9b"
        "31mC\xc2\x80\x7f\xc2\xa0"
        "D";
    EXPECT_EQ(Library::exportName(fs::path(), m),
              "A-[1mB-31mC--\xc2\xa0"
              "D 2025-06-07 at 08.09.10");  // U+00A0 is no control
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
