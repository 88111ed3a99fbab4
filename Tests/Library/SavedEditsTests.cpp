// The trim and the export record kept in a bundle: what every export path reads back.

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/time.h>

#include "Library/SavedEdits.h"
#include "TempDir.h"

using namespace travo;
using travo::test::TempDir;
namespace fs = std::filesystem;

TEST(SavedTrim, RoundTripsAndClampsToTheRecording) {
    TempDir dir;
    EXPECT_FALSE(Library::savedTrim(dir.path(), 10)) << "an old bundle without trim.json exports whole";
    ASSERT_TRUE(Library::saveTrim(dir.path(), Library::Trim{2, 5.5}));
    EXPECT_EQ(Library::savedTrim(dir.path(), 10), (Library::Trim{2, 5.5}));
    EXPECT_EQ(Library::savedTrim(dir.path(), 4), (Library::Trim{2, 4})) << "the end is cut to the length";
    EXPECT_FALSE(Library::savedTrim(dir.path(), 1.5)) << "starts after the end of the recording";
    ASSERT_TRUE(Library::saveTrim(dir.path(), std::nullopt));
    EXPECT_FALSE(fs::exists(dir / "trim.json"));
    EXPECT_TRUE(Library::saveTrim(dir.path(), std::nullopt)) << "removing an absent trim succeeds";
}

TEST(SavedTrim, DamagedFilesCountAsNoTrim) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"not JSON", "{\"start\":"},
        {"a list", "[1, 2]"},
        {"start missing", "{\"end\":3}"},
        {"text for a number", "{\"end\":\"3\",\"start\":1}"},
        {"the whole length", "{\"end\":10,\"start\":0}"},
        {"reversed", "{\"end\":1,\"start\":3}"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::writeText(dir / "trim.json", c.text);
        EXPECT_FALSE(Library::savedTrim(dir.path(), 10)) << c.name;
    }
}

TEST(ExportRecord, AnUnchangedExportIsCurrentUntilTheFileOrTheKeyChanges) {
    TempDir dir;
    fs::path bundle = dir / "bundle", file = dir / "Screen 2025.mp4";
    fs::create_directories(bundle);
    test::writeText(file, "video");
    Style style;
    ZoomPlan plan;
    std::string key = Library::exportKey(style, plan, Library::Trim{1, 2});
    EXPECT_NE(key, Library::exportKey(style, plan, std::nullopt));
    EXPECT_FALSE(Library::isExportCurrent(bundle, key, file)) << "never exported";
    // The same zooms planned again carry new ids: the same video.
    EXPECT_EQ(Library::exportKey(style, ZoomPlan({ZoomBlock(1, 3, 2)}), std::nullopt),
              Library::exportKey(style, ZoomPlan({ZoomBlock(1, 3, 2)}), std::nullopt));
    EXPECT_NE(Library::exportKey(style, ZoomPlan({ZoomBlock(1, 3, 2)}), std::nullopt),
              Library::exportKey(style, ZoomPlan({ZoomBlock(1, 3, 2.5)}), std::nullopt));

    Library::recordExport(bundle, key, file);
    EXPECT_TRUE(fs::exists(bundle / ".exported")) << "the keep period starts";
    EXPECT_TRUE(Library::isExportCurrent(bundle, key, file));
    EXPECT_FALSE(Library::isExportCurrent(bundle, Library::exportKey(style, plan, std::nullopt), file));
    EXPECT_FALSE(Library::isExportCurrent(bundle, key, dir / "Other.mp4"));

    test::writeText(file, "another video");  // written over by something else
    EXPECT_FALSE(Library::isExportCurrent(bundle, key, file));
    Library::recordExport(bundle, key, file);
    EXPECT_TRUE(Library::isExportCurrent(bundle, key, file));
    fs::remove(file);
    EXPECT_FALSE(Library::isExportCurrent(bundle, key, file)) << "a deleted export is made again";
}
