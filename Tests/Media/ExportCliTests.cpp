// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "Bundle/Redactions.h"
#include "Bundle/Style.h"
#include "Image/ImageFiles.h"
#include "Library/SavedEdits.h"
#include "Timeline/Edits.h"
#include "MediaFixtures.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

Recording smallBundle(const fs::path& folder) {
    Recording rec = makeBundle(folder, 320, 200, 1.0);
    ffmpeg("-f lavfi -i testsrc2=size=320x200:rate=60 -t 1 -c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p '" +
           rec.videoURL().string() + "'");
    return rec;
}

TEST(ExportCommand, ExportsIntoTheLibraryAndMarksTheBundle) {
    TempDir dir;
    Recording rec = smallBundle(dir / "lib" / "Recordings" / "rec");
    auto r = runCommand("TRAVO_LIBRARY='" + (dir / "lib").string() + "' " + cli() + " export '" + rec.folder.string() +
                        "' --trim 0.25-0.75 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    fs::path printed(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(printed.parent_path(), dir / "lib");
    EXPECT_EQ(printed.extension(), ".mp4");
    EXPECT_EQ(r.out, printed.string() + "\n") << "nothing but the path when not on a terminal";
    EXPECT_EQ(probe(printed, "v:0", "stream=nb_frames"), "30");
    EXPECT_TRUE(fs::exists(rec.folder / ".exported"));

    auto thumb = dir / "thumb.jpg";
    auto t = runCommand(cli() + " thumbnail '" + rec.folder.string() + "' --output '" + thumb.string() + "' 2>&1");
    ASSERT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(probe(thumb, "v:0", "stream=codec_name,width,height"), "mjpeg\n720\n405");
}

// The trim the editor kept in the bundle is the export's unless --trim says otherwise; the
// library's export is recorded so that the app does not make the same video again.
TEST(ExportCommand, UsesTheTrimKeptInTheBundleUnlessOneIsGiven) {
    TempDir dir;
    Recording rec = smallBundle(dir / "lib" / "Recordings" / "rec");
    ASSERT_TRUE(Library::saveTrim(rec.folder, Library::Trim{0.5, 1}));
    const std::string env = "TRAVO_LIBRARY='" + (dir / "lib").string() + "' ";
    auto kept = runCommand(env + cli() + " export '" + rec.folder.string() + "' 2>&1");
    ASSERT_EQ(kept.status, 0) << kept.out;
    fs::path printed(kept.out.substr(0, kept.out.find('\n')));
    EXPECT_EQ(probe(printed, "v:0", "stream=nb_frames"), "30");
    EXPECT_TRUE(fs::exists(rec.folder / Library::kExportRecordFile));

    auto given = runCommand(env + cli() + " export '" + rec.folder.string() + "' --trim 0-0.75 2>&1");
    ASSERT_EQ(given.status, 0) << given.out;
    EXPECT_EQ(probe(printed, "v:0", "stream=nb_frames"), "45");
}

// A wallpaper look draws the desktop's own picture, here a WebP file (as GNOME's default one is)
// named by GNOME's setting in a keyfile settings backend, as a user's desktop would have it; a
// picture that can't be read, or a colour scheme that names none, means the Dusk gradient.
TEST(StillCommand, WallpaperLookDrawsTheDesktopPicture) {
    TempDir dir;
    Recording rec = smallBundle(dir / "rec");
    const fs::path picture = dir / "pictures" / "wall.webp";
    fs::create_directories(picture.parent_path());
    ffmpeg("-f lavfi -i color=c=0x20c040:s=320x200 -frames:v 1 -c:v libwebp -lossless 1 '" + picture.string() + "'");
    const fs::path damaged = dir / "pictures" / "damaged.webp";
    writeText(damaged, readText(picture).substr(0, 40));
    Style look;
    look.background = Style::Background::wallpaper();
    writeText(dir / "look.json", *look.encode());

    struct Case {
        const char* name;
        std::string settings;  // the keyfile's background group
        bool drawsPicture;
    } cases[] = {
        {"light scheme: picture-uri",
         "picture-uri='file://" + picture.string() + "'\npicture-uri-dark='file:///nowhere.webp'", true},
        {"dark scheme: picture-uri-dark",
         "picture-uri='file:///nowhere.webp'\npicture-uri-dark='file://" + picture.string() + "'", true},
        {"damaged picture", "picture-uri='file://" + damaged.string() + "'", false},
        {"no picture set", "picture-uri=''", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const bool dark = std::string(c.name).rfind("dark", 0) == 0;
        writeText(home / "config" / "glib-2.0" / "settings" / "keyfile",
                  "[org/gnome/desktop/background]\n" + c.settings +
                      "\n\n[org/gnome/desktop/interface]\ncolor-scheme='" + (dark ? "prefer-dark" : "default") + "'\n");
        const fs::path out = home / "still.png";
        auto r = runCommand("env GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME='" + (home / "config").string() + "' " +
                            cli() + " still '" + rec.folder.string() + "' --at 0.5 --style '" +
                            (dir / "look.json").string() + "' --output '" + out.string() + "' 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        auto still = readImageFile(out);
        ASSERT_TRUE(still) << still.error().message;
        const uint8_t* corner = (*still)->at(2, 2);  // the background, outside the padded picture
        const bool green = corner[1] > 150 && corner[0] < 110 && corner[2] < 80;
        EXPECT_EQ(green, c.drawsPicture) << int(corner[2]) << "," << int(corner[1]) << "," << int(corner[0]);
    }
}

TEST(ExportCommand, BadInputIsAOneLineError) {
    TempDir dir;
    Recording rec = smallBundle(dir / "rec");
    const std::pair<std::string, int> cases[] = {
        {"export '" + rec.folder.string() + "' --codec HEVC", 2},
        {"export '" + rec.folder.string() + "' --trim 5-2", 2},
        {"export '" + rec.folder.string() + "' --trim 7-9", 1},
        {"export '" + (dir / "missing").string() + "'", 1},
        {"export '" + rec.folder.string() + "' --output '" + (dir / "rec" / "meta.json" / "x.mp4").string() + "'", 1},
    };
    for (const auto& [args, status] : cases) {
        auto r = runCommand(cli() + " " + args + " 2>&1");
        EXPECT_EQ(r.status, status) << args << "\n" << r.out;
        EXPECT_EQ(r.out.rfind("zentrope-cli: ", 0), 0u) << r.out;
        if (status == 1) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
}

// A full disk, simulated with a file-size limit: the export of any format fails with the
// writer's reason and leaves the previous file and no temporary folder behind.
TEST(ExportCommand, DiskFullLeavesThePreviousFile) {
    TempDir dir;
    Recording rec = smallBundle(dir / "rec");
    for (const char* name : {"movie.mp4", "movie.webm", "movie.gif"}) {
        SCOPED_TRACE(name);
        auto out = dir / "out" / name;
        fs::remove_all(out.parent_path());
        writeText(out, "previous");
        auto r = runCommand("trap '' XFSZ; ulimit -f 64; " + cli() + " export '" + rec.folder.string() +
                            "' --output '" + out.string() + "' 2>&1");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Couldn't write the recording: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
        EXPECT_EQ(readText(out), "previous");
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.parent_path())) ++entries;
        EXPECT_EQ(entries, 1u) << "no temporary folder left";
    }
}

// --format, --fps and --width, and the extension that follows the format.
TEST(ExportCommand, FormatsAndTheirExtensions) {
    TempDir dir;
    Recording rec = smallBundle(dir / "lib" / "Recordings" / "rec");
    const std::string run = "TRAVO_LIBRARY='" + (dir / "lib").string() + "' " + cli() + " export '" +
                            rec.folder.string() + "' ";
    struct Case {
        const char* name;
        std::string args;
        int status;
        const char* extension;  // of the printed path
        const char* codec;
        const char* size;
    };
    const Case cases[] = {
        {"gif into the library", "--format gif --fps 10 --width 480", 0, ".gif", "gif", "480\n270"},
        {"extension added to --output", "--format webm --fps 30 --output '" + (dir / "clip").string() + "'", 0, ".webm",
         "vp9", "1920\n1080"},
        {"format from the --output extension", "--width 640 --output '" + (dir / "x.GIF").string() + "'", 0, ".GIF",
         "gif", "640\n360"},
        {"extension of another format", "--format gif --output '" + (dir / "x.mp4").string() + "'", 2, "", "", ""},
        {"unknown format", "--format avi", 2, "", "", ""},
        {"movie frame rate", "--format mp4 --fps 25", 2, "", "", ""},
        {"gif frame rate", "--format gif --fps 60", 2, "", "", ""},
        {"gif width", "--format gif --width 500", 2, "", "", ""},
        {"width of a movie", "--format webm --width 480", 2, "", "", ""},
        {"codec of a gif", "--format gif --codec hevc", 2, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = runCommand(run + c.args + " 2>&1");
        ASSERT_EQ(r.status, c.status) << r.out;
        if (c.status != 0) {
            EXPECT_EQ(r.out.rfind("zentrope-cli: ", 0), 0u) << r.out;
            continue;
        }
        fs::path printed(r.out.substr(0, r.out.find('\n')));
        EXPECT_EQ(printed.extension(), c.extension);
        EXPECT_EQ(probe(printed, "v:0", "stream=codec_name"), c.codec);
        EXPECT_EQ(probe(printed, "v:0", "stream=width,height"), c.size);
    }
}

// A recording of four seconds: level frames every quarter second (level i from i / 4 s).
Recording levelBundle4(const fs::path& folder) {
    Recording rec = makeBundle(folder, 320, 200, 4.0);
    std::vector<double> times;
    for (int i = 0; i < 16; ++i) times.push_back(i * 0.25);
    writeLevelMovie(rec.videoURL(), 320, 200, times, 4.0);
    return rec;
}

// --cut and --speed (repeatable) and --tighten shorten this export only: the file lasts what the
// map gives, and the bundle keeps no edits of them. The bundle's own edits.json counts too.
TEST(ExportCommand, CutsAndSpeedUpsForThisExportOnly) {
    TempDir dir;
    Recording rec = levelBundle4(dir / "rec");
    auto tightened = runCommand(cli() + " tighten '" + rec.folder.string() + "' --mode cut 2>&1");
    ASSERT_EQ(tightened.status, 0) << tightened.out;
    auto suggested = Edits::decode(tightened.out);
    ASSERT_TRUE(suggested) << tightened.out;
    ASSERT_FALSE(suggested->edits.empty()) << "four still seconds are idle";

    struct Case {
        const char* name;
        std::string args;
        std::vector<TimeEdit> edits;  // what the export goes through
        std::vector<TimeEdit> kept;   // edits.json
    } cases[] = {
        {"two cuts and a speed-up",
         "--cut 0.5-1 --cut 3-3.5 --speed 1.5-2.5:4",
         {{0.5, 1, TimeEdit::Kind::cut, 1}, {3, 3.5, TimeEdit::Kind::cut, 1}, {1.5, 2.5, TimeEdit::Kind::speed, 4}},
         {}},
        {"tightened by cutting", "--tighten cut", suggested->edits, {}},
        {"the bundle's edits and one more",
         "--speed 3-4:2",
         {{0, 1, TimeEdit::Kind::cut, 1}, {3, 4, TimeEdit::Kind::speed, 2}},
         {{0, 1, TimeEdit::Kind::cut, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Edits::save(rec, c.kept));
        const fs::path out = dir / "out.mp4";
        auto r = runCommand(cli() + " export '" + rec.folder.string() + "' --fps 30 --output '" + out.string() + "' " +
                            c.args + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        const double expected = TimeMap(c.edits, 4.0).videoDuration();
        EXPECT_NEAR(std::stod(probe(out, "v:0", "stream=duration")), expected, 1.0 / 30 + 1e-3);
        EXPECT_EQ(Edits::load(rec).edits, c.kept) << "the bundle's edits are left as they were";
    }
}

// Bad ranges are usage errors that say what is expected; a range past the end fails.
TEST(ExportCommand, BadCutsAndSpeedsSayWhatIsExpected) {
    TempDir dir;
    Recording rec = smallBundle(dir / "rec");
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"--cut 3", 2, "--cut expects START-END in seconds"},
        {"--cut 2-1", 2, "--cut expects START-END in seconds"},
        {"--cut a-b", 2, "--cut expects START-END in seconds"},
        {"--speed 1-2", 2, "--speed expects START-END:FACTOR"},
        {"--speed 0.2-0.5:40", 2, "--speed takes a factor from 1.25 to 16"},
        {"--speed 0.2-0.5:1", 2, "--speed takes a factor from 1.25 to 16"},
        {"--cut", 2, "--cut needs a value"},
        {"--cut 5-6", 1, "--cut starts at 5"},
        {"--tighten --tighten", 2, "--tighten given twice"},
        {"--blur 1,2,3", 2, "--blur expects X,Y,W,H[@START-END]"},
        {"--blur 1,2,0,4", 2, "--blur expects X,Y,W,H[@START-END]"},
        {"--blur 1,2,3,4,5", 2, "--blur expects X,Y,W,H[@START-END]"},
        {"--blur 1,2,3,4@2-1", 2, "--blur expects X,Y,W,H[@START-END]"},
        {"--blur 1,2,3,4@", 2, "--blur expects X,Y,W,H[@START-END]"},
        {"--blur a,b,c,d", 2, "--blur expects X,Y,W,H[@START-END]"},
    };
    for (const auto& c : cases) {
        auto r = runCommand(cli() + " export '" + rec.folder.string() + "' --output '" + (dir / "x.mp4").string() +
                            "' " + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_FALSE(fs::exists(dir / "x.mp4")) << c.args;
    }
}

// still --at is a time of the finished video: after a cut it shows what follows the cut.
TEST(StillCommand, AtIsVideoTime) {
    TempDir dir;
    Recording rec = levelBundle4(dir / "rec");
    ASSERT_TRUE(Edits::save(rec, {{0.5, 3, TimeEdit::Kind::cut, 1}}));
    const fs::path out = dir / "still.png";
    auto r = runCommand(cli() + " still '" + rec.folder.string() + "' --at 0.8 --output '" + out.string() + "' 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    auto still = readImageFile(out);
    ASSERT_TRUE(still) << still.error().message;
    // Off the middle (the resting pointer): recording 3.3 s, level 13, grey (8 × 13) × 255 / 219.
    const uint8_t* p = (*still)->at((*still)->width * 3 / 10, (*still)->height * 3 / 10);
    EXPECT_NEAR(p[1], 8 * 13 * 255.0 / 219, 6);
}

// still and export hide the regions of redactions.json and of --blur: the frame changes only in
// one box, whose detail is gone.
TEST(StillCommand, HidesTheBundlesRegionsAndThoseOfBlur) {
    TempDir dir;
    Recording rec = smallBundle(dir / "rec");
    auto still = [&](const std::string& name, const std::string& args) {
        const fs::path out = dir / (name + ".png");
        auto r = runCommand(cli() + " still " + q(rec.folder) + " --at 0.5 --output " + q(out) + " " + args + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        auto image = readImageFile(out);
        EXPECT_TRUE(image) << name;
        return image ? *image : std::make_shared<Bitmap>();
    };
    auto plain = still("plain", "");
    auto blurred = still("blurred", "--blur 20,120,120,60@0.25-0.75");
    ASSERT_FALSE(plain->isEmpty());
    ASSERT_EQ(plain->width, blurred->width);
    int x0 = plain->width, y0 = plain->height, x1 = -1, y1 = -1;
    for (int y = 0; y < plain->height; ++y)
        for (int x = 0; x < plain->width; ++x)
            if (std::memcmp(plain->at(x, y), blurred->at(x, y), 4) != 0) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    ASSERT_GT(x1, x0);
    // The box is the region's shape (2 : 1), scaled as the picture is.
    EXPECT_NEAR(double(x1 - x0 + 1) / (y1 - y0 + 1), 2, 0.1);
    // The energy of neighbouring differences: edges and strokes, which a blur spreads thin.
    auto detail = [&](const Bitmap& b) {
        double sum = 0;
        for (int y = y0 + 2; y < y1 - 2; ++y)
            for (int x = x0 + 2; x < x1 - 2; ++x) {
                const double d = b.at(x, y)[1] - b.at(x + 1, y)[1], e = b.at(x, y)[1] - b.at(x, y + 1)[1];
                sum += d * d + e * e;
            }
        return sum;
    };
    EXPECT_LT(detail(*blurred), 0.1 * detail(*plain));
    // Outside its time the frame is the plain one; the bundle's own regions are hidden the same way.
    EXPECT_EQ(still("later", "--blur 20,120,120,60@0.6-0.75")->pixels, plain->pixels);
    Redactions kept;
    kept.regions = {{Rect(20, 120, 120, 60), 0.25, 0.75, Redaction::Style::blur}};
    ASSERT_TRUE(RedactionFile::save(rec, kept));
    EXPECT_EQ(still("kept", "")->pixels, blurred->pixels);

    // The export hides them too: its frame is far from the plain export's in the box only.
    auto exported = [&](const std::string& name) {
        const fs::path movie = dir / (name + ".mp4"), frame = dir / (name + "-frame.png");
        auto r = runCommand(cli() + " export " + q(rec.folder) + " --output " + q(movie) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        ffmpeg("-ss 0.5 -i " + q(movie) + " -frames:v 1 " + q(frame));
        auto image = readImageFile(frame);
        EXPECT_TRUE(image) << name;
        return image ? *image : std::make_shared<Bitmap>();
    };
    auto hiddenFrame = exported("hidden");
    ASSERT_TRUE(RedactionFile::save(rec, Redactions()));
    auto plainFrame = exported("plain");
    ASSERT_EQ(hiddenFrame->width, plain->width);
    EXPECT_LT(detail(*hiddenFrame), 0.2 * detail(*plainFrame));
}

}  // namespace
