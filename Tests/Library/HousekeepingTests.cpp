// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <cstdlib>
#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "Library/Housekeeping.h"
#include "Library/Library.h"
#include "TempDir.h"

using namespace travo;
using travo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Seconds in a day, kept as 64 bits so that products with day counts stay wide.
constexpr int64_t kDay = 86400;
// A fixed "now" keeps the expiry tests independent of the clock. bundle() reads its tick count as
// seconds, so Date has to keep ticking in seconds.
const Date kNow = Date(std::chrono::seconds(1750000000));

// A bundle folder whose marker (when `exportedDaysAgo` is given) is dated that long before kNow.
fs::path bundle(const TempDir& dir, const std::string& name, std::optional<double> exportedDaysAgo) {
    fs::path folder = dir / name;
    fs::create_directories(folder);
    test::writeText(folder / "meta.json", "{}");
    if (exportedDaysAgo) {
        // The marker has to exist before utimes can date it, and marking puts the present time on
        // it, so the backdating below must come second.
        Library::markExported(folder);
        // For 8 days this is 1750000000 - 8 * 86400 = 1749308800.
        double when = double(kNow.time_since_epoch().count()) - *exportedDaysAgo * kDay;
        timeval times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(when);
        // Subtracting the floor leaves a fraction from 0 up to but not including 1, so the
        // microseconds stay within 0 to 999999, as utimes requires.
        times[0].tv_usec = times[1].tv_usec = suseconds_t((when - std::floor(when)) * 1e6);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper has to
        // return a path.
        EXPECT_EQ(::utimes((folder / ".exported").c_str(), times), 0);
    }
    return folder;
}

// Keeps the order it is given, so comparing the result also checks the order in which the folders
// were reported.
std::vector<std::string> names(const std::vector<fs::path>& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders) out.push_back(f.filename().string());
    return out;
}

}  // namespace

TEST(Housekeeping, OnlyMarkersOlderThanTheKeepPeriodExpire) {
    TempDir dir;
    bundle(dir, "eight days", 8);
    bundle(dir, "six days", 6);
    bundle(dir, "never exported", std::nullopt);
    // One second past the limit: 604801 seconds old against a period of 604800. The next bundle is
    // one second short of it, so a comparison in whole days would fail this test.
    bundle(dir, "just past seven days", 7 + 1.0 / kDay);
    bundle(dir, "just inside seven days", 7 - 1.0 / kDay);
    // Old enough for every positive period below, yet in none of the expected lists: folders with
    // a leading dot are passed over.
    bundle(dir, ".hidden", 100);
    struct Case {
        int keepDays;
        std::vector<std::string> expired;
    };
    // Seven days expire the ages of 8 days and 7 days plus a second; one day expires all four
    // visible marked bundles; nine days expire none. Zero and negative periods mean "keep
    // everything", not "expire at once". The expected names are in alphabetical order, which
    // differs from the order of creation.
    for (const Case& c : {Case{7, {"eight days", "just past seven days"}},
                          Case{1, {"eight days", "just inside seven days", "just past seven days", "six days"}},
                          Case{9, {}}, Case{0, {}}, Case{-3, {}}})
        EXPECT_EQ(names(Housekeeping::expiredOriginals(dir.path(), c.keepDays, kNow, {})), c.expired)
            << "keepDays " << c.keepDays;
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(Housekeeping::expiredOriginals(dir / "missing", 7, kNow, {}).empty());
}

TEST(Housekeeping, ExemptFoldersMatchAfterStandardising) {
    TempDir dir;
    fs::path open = bundle(dir, "open", 30);
    bundle(dir, "other", 30);
    // Each spelling must exempt "open" and nothing else. There is no "x" inside the bundle, so
    // resolving must not demand that every component exists, and the trailing slash adds an empty
    // last component that a plain path comparison would count as a difference.
    for (const fs::path& spelling :
         {open, open / ".", dir / "other/../open", open / "x/..", fs::path(open.string() + "/")}) {
        EXPECT_EQ(names(Housekeeping::expiredOriginals(dir.path(), 7, kNow, {spelling})), std::vector<std::string>{"other"})
            << spelling;
    }
    // A relative spelling from the current folder is the same folder too.
    auto previous = fs::current_path();
    // The current folder belongs to the whole process, so it is put back below before other tests
    // run.
    fs::current_path(dir.path());
    EXPECT_EQ(names(Housekeeping::expiredOriginals(dir.path(), 7, kNow, {fs::path("./open")})),
              std::vector<std::string>{"other"});
    fs::current_path(previous);
}

// A keep period longer than any date can reach keeps everything: the cut-off must not wrap around
// (seconds times 86400 compared at nanosecond precision overflows 64 bits near 100,000 days).
TEST(Housekeeping, AbsurdKeepPeriodsKeepEverything) {
    TempDir dir;
    bundle(dir, "eight days", 8);
    bundle(dir, "fifty years", 50 * 365.25);
    fs::path ancient = bundle(dir, "1970", std::nullopt);
    Library::markExported(ancient);
    // Access and modification time both become one second after the epoch, about 20254 days before
    // kNow.
    timeval epoch[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimes((ancient / ".exported").c_str(), epoch), 0);
    // 106752 is the first whole number of days whose nanoseconds exceed a signed 64-bit value:
    // 106752 * 86400 * 10^9 is about 9.22337280e18, against a maximum of about 9.22337204e18. A
    // wrapped cut-off could land in the future and expire all three bundles.
    for (int keepDays : {Housekeeping::kMaxKeepDays + 1, 106752, 200000, 1000000, 24855 * 1000, INT_MAX})
        EXPECT_TRUE(Housekeeping::expiredOriginals(dir.path(), keepDays, kNow, {}).empty()) << "keepDays " << keepDays;
    EXPECT_TRUE(Housekeeping::expiredOriginals(dir.path(), Housekeeping::kMaxKeepDays, kNow, {}).empty());
    // A long but real keep period still expires what is older than it.
    EXPECT_EQ(names(Housekeeping::expiredOriginals(dir.path(), 20000, kNow, {})), std::vector<std::string>{"1970"});
}

// The marker is replaced, never written through: a link or a pipe in its place is not followed.
TEST(Library, MarkingAnExportNeverWritesThroughALinkOrAPipe) {
    TempDir dir;
    const fs::path victim = dir / "victim.txt";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    // The second link points at nothing, so writing through it would create "made-by-link". The
    // lambdas hold references to `dir` and `victim`, which outlive them.
    const Case cases[] = {
        {"link to a file", [&](const fs::path& m) { fs::create_symlink(victim, m); }},
        {"link to a missing file", [&](const fs::path& m) { fs::create_symlink(dir / "made-by-link", m); }},
        {"pipe", [&](const fs::path& m) { ASSERT_EQ(::mkfifo(m.c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh in each round, so damage done in one case cannot hide or cause a failure
        // in the next.
        test::writeText(victim, "precious");
        fs::path folder = dir / c.name;
        fs::create_directories(folder);
        const fs::path marker = folder / Housekeeping::exportedMarker;
        c.plant(marker);
        Library::markExported(folder);  // must return: a pipe without a reader would block a writer
        EXPECT_EQ(test::readText(victim), "precious");
        EXPECT_FALSE(fs::exists(dir / "made-by-link"));
        // symlink_status looks at the entry itself. Plain status would follow a link to a regular
        // file and pass wrongly.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker)));
        EXPECT_EQ(fs::file_size(marker), 0u);
        // Two days ahead with a period of one day, the new marker counts as expired. Bundles of
        // earlier rounds are still in the folder, hence "at least one".
        EXPECT_TRUE(Housekeeping::expiredOriginals(dir.path(), 1, dateNow() + std::chrono::days(2), {}).size() >= 1);
    }
    // Nothing of the replacement is left beside the marker.
    for (const auto& e : fs::directory_iterator(dir / "pipe")) EXPECT_EQ(e.path().filename(), ".exported");
}

TEST(Housekeeping, ExportingAgainRestartsTheKeepPeriod) {
    TempDir dir;
    fs::path folder = bundle(dir, "b", 8);
    ASSERT_EQ(Housekeeping::expiredOriginals(dir.path(), 7, kNow, {}).size(), 1u);
    Library::markExported(folder);  // now, far after kNow
    // Measured against the real clock, because that is what markExported stamps. Against kNow the
    // marker would lie in the future and prove nothing.
    EXPECT_TRUE(Housekeeping::expiredOriginals(dir.path(), 7, dateNow(), {}).empty());
}

TEST(Housekeeping, RecognisesAnOldLibraryOnlyByABundleWithMeta) {
    TempDir dir;
    EXPECT_FALSE(Housekeeping::isOldLibrary(dir / "Travo"));
    fs::create_directories(dir / "Travo/Recordings/2024-01-01 10.00.00");
    fs::create_directories(dir / "Travo/Recordings/.hidden");
    test::writeText(dir / "Travo/Recordings/.hidden/meta.json", "{}");
    // Neither folder counts: the visible one has no meta.json, and the one with meta.json is
    // hidden.
    EXPECT_FALSE(Housekeeping::isOldLibrary(dir / "Travo"));
    test::writeText(dir / "Travo/Recordings/2024-01-01 10.00.00/meta.json", "{}");
    EXPECT_TRUE(Housekeeping::isOldLibrary(dir / "Travo"));
}

TEST(Library, TidyDeletesExpiredBundlesExceptTheOnesInUse) {
    TempDir dir;
    // Points Library::recordings() into the temporary folder. The variable is process-wide, so the
    // test unsets it at the end.
    setenv("TRAVO_LIBRARY", dir.path().c_str(), 1);
    TempDir unused;
    auto old = [&](const std::string& name) {
        fs::path f = Library::recordings() / name;
        fs::create_directories(f);
        Library::markExported(f);
        // Dated from the real clock, since tidy takes no "now" argument. Forty days is past the 30
        // used below.
        timeval t[2] = {{std::time(nullptr) - 40 * kDay, 0}, {std::time(nullptr) - 40 * kDay, 0}};
        ::utimes((f / ".exported").c_str(), t);
        return f;
    };
    fs::path a = old("a"), b = old("b");
    fs::create_directories(Library::recordings() / "fresh");
    // "b" is equally old and survives only through the exemption, which is again matched by folder
    // and not by spelling.
    Library::tidy(30, {b / "."});
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(Library::recordings() / "fresh"));
    // No exemption now, so only the period of zero keeps "b".
    Library::tidy(0, {});
    EXPECT_TRUE(fs::exists(b));
    unsetenv("TRAVO_LIBRARY");
}

// The folder of a start that crashed before writing anything goes; a folder a recorder has just
// made, and every folder with anything in it, stay.
TEST(Library, AbandonedEmptyFoldersAreRemoved) {
    TempDir dir;
    setenv("TRAVO_LIBRARY", dir.path().c_str(), 1);
    auto folder = [&](const std::string& name, int64_t ageSeconds) {
        fs::path f = Library::recordings() / name;
        fs::create_directories(f);
        // Ages the folder itself, not a marker in it, so it must follow the creation, which sets
        // the time to now.
        timeval t[2] = {{std::time(nullptr) - ageSeconds, 0}, {std::time(nullptr) - ageSeconds, 0}};
        ::utimes(f.c_str(), t);
        return f;
    };
    const fs::path crashed = folder("2025-01-01 10.00.00", 3600);
    const fs::path starting = folder("2025-01-01 10.00.01", 2);
    const fs::path kept = folder("2025-01-01 10.00.02", 3600);
    test::writeText(kept / "screen.mov", "x");
    fs::create_directories(kept);
    // Counts the folders removed: an empty one is taken at an hour old and spared at two seconds.
    EXPECT_EQ(Library::removeAbandonedFolders(), 1u);
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_TRUE(fs::exists(starting));
    EXPECT_TRUE(fs::exists(kept / "screen.mov"));
    unsetenv("TRAVO_LIBRARY");
}

TEST(Library, MovesAnOldLibraryOnlyWhenItIsOneAndTheNewRootIsFree) {
    TempDir home;
    // The old and new roots are both looked up under HOME, so this keeps the move inside the
    // temporary folder.
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    unsetenv("TRAVO_LIBRARY");
    fs::path old = home / "Videos/Travo";
    fs::create_directories(old / "Recordings/2024-01-01 10.00.00");
    EXPECT_FALSE(Library::moveFromOldName());  // no meta.json: not a library
    test::writeText(old / "Recordings/2024-01-01 10.00.00/meta.json", "{}");

    setenv("TRAVO_LIBRARY", (home / "elsewhere").c_str(), 1);
    // A library set through the environment rules out the move, even though the old one now
    // qualifies.
    EXPECT_FALSE(Library::moveFromOldName());
    unsetenv("TRAVO_LIBRARY");

    EXPECT_TRUE(Library::moveFromOldName());
    EXPECT_TRUE(fs::exists(home / "Videos/Zentrope/Recordings/2024-01-01 10.00.00/meta.json"));
    EXPECT_FALSE(fs::exists(old));

    // Builds an old library again beside the moved one. The two are not merged.
    fs::create_directories(old / "Recordings/x");
    test::writeText(old / "Recordings/x/meta.json", "{}");
    EXPECT_FALSE(Library::moveFromOldName());  // the new root exists: left alone
    EXPECT_TRUE(fs::exists(old));
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Library, SizeOfRecordingsSumsEveryFileBelow) {
    TempDir dir;
    setenv("TRAVO_LIBRARY", dir.path().c_str(), 1);
    EXPECT_EQ(Library::sizeOfRecordings(), 0u);
    test::writeText(Library::recordings() / "a/screen.mov", std::string(1000, 'x'));
    test::writeText(Library::recordings() / "a/cursors/c0.png", std::string(24, 'x'));
    test::writeText(Library::recordings() / "b/.exported", "");
    test::writeText(dir / "Exported.mp4", std::string(5000, 'x'));  // outside the recordings
    // 1000 + 24 + 0 = 1024: nested files count, the empty marker adds nothing, and the 5000 bytes
    // beside the recordings are left out.
    EXPECT_EQ(Library::sizeOfRecordings(), 1024u);
    unsetenv("TRAVO_LIBRARY");
}

TEST(Library, RecentIsTheNewestSavedRecordingsAndNewFoldersAreNamedByTheClock) {
    TempDir dir;
    setenv("TRAVO_LIBRARY", dir.path().c_str(), 1);
    for (const char* name : {"2025-01-01 10.00.00", "2025-03-01 10.00.00", "2025-02-01 10.00.00", "2025-04-01 10.00.00"})
        fs::create_directories(Library::recordings() / name);
    for (const char* name : {"2025-01-01 10.00.00", "2025-03-01 10.00.00", "2025-02-01 10.00.00"})
        test::writeText(Library::recordings() / name / "meta.json", "{}");
    // April is newest but has no meta.json, so it is not a saved recording. The folders are made
    // out of date order, so the ranking has to come from their names.
    EXPECT_EQ(names(Library::recent(2)), (std::vector<std::string>{"2025-03-01 10.00.00", "2025-02-01 10.00.00"}));
    EXPECT_EQ(Library::recent(10).size(), 3u);

    std::string name = Library::newRecordingFolder().filename().string();
    // Stops here on a wrong length, which keeps the index into the 19-character pattern below in
    // range.
    ASSERT_EQ(name.size(), 19u) << name;
    for (size_t i = 0; i < name.size(); ++i) {
        // A '0' in the pattern stands for any digit; other characters must match exactly.
        char expected = "0000-00-00 00.00.00"[i];
        if (expected == '0') EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;
        else EXPECT_EQ(name[i], expected) << name;
    }
    unsetenv("TRAVO_LIBRARY");
}
