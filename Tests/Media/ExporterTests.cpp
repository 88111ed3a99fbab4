// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "MediaFixtures.h"
#include "Media/CompositionReader.h"
#include "Media/Exporter.h"
#include "Media/VideoDecoder.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// A moving test pattern as screen.mov, busy enough for the encoder to spend its bit rate.
Recording busyBundle(const fs::path& folder, double seconds, bool sound) {
    // makeBundle runs first because the path ffmpeg writes to comes from the Recording it returns.
    Recording rec = makeBundle(folder, 320, 200, seconds);
    ffmpeg("-f lavfi -i testsrc2=size=320x200:rate=60 -t " + std::to_string(seconds) +
           " -c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p '" + rec.videoURL().string() + "'");
    // The tone outlasts the video by a second, so a 3 s bundle holds 4 s of sound and a test can
    // tell whether the export cuts it to the video.
    if (sound) writeTone(rec.folder / "system.caf", seconds + 1);
    return rec;
}

// Collects the entries of `dir` whose names begin with the export's temporary prefix; rfind from
// position 0 matches only at the start of a name. Subfolders are not searched, so callers pass the
// destination's own folder.
std::vector<fs::path> hiddenFolders(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".zentrope-export", 0) == 0) out.push_back(e.path());
    return out;
}

TEST(Exporter, CodecsParseOnlyTheirExactNames) {
    // Matching is case-sensitive and knows no aliases: upper case, "h265" and the empty string
    // give nullopt, not a default codec.
    const std::pair<const char*, std::optional<Exporter::Codec>> cases[] = {
        {"h264", Exporter::Codec::h264}, {"hevc", Exporter::Codec::hevc}, {"HEVC", std::nullopt},
        {"H264", std::nullopt},          {"h265", std::nullopt},          {"", std::nullopt},
    };
    for (const auto& [text, codec] : cases) EXPECT_EQ(Exporter::codecFromString(text), codec) << text;
    EXPECT_EQ(Exporter::rawValue(Exporter::Codec::hevc), "hevc");
    // The rate follows the pixels per second: 1920 × 1080 × 60 is 124,416,000, which times 0.14
    // gives 17,418,240 for H.264 and times 0.09 gives 11,197,440 for HEVC.
    EXPECT_EQ(Exporter::bitRate(Exporter::Codec::h264, 1920, 1080, 60), 17418240);
    EXPECT_EQ(Exporter::bitRate(Exporter::Codec::hevc, 1920, 1080, 60), 11197440);
    // Four times the pixels gives four times the rate, so no ceiling applies at this size.
    EXPECT_EQ(Exporter::bitRate(Exporter::Codec::h264, 3840, 2160, 60), 4 * 17418240);
}

// The settings of one ExportedFile run. `name` becomes the end of the test's name, so it must be
// made of characters GoogleTest accepts there, without spaces.
struct ExportCase {
    const char* name;
    Exporter::Codec codec;
    bool sound;
};

class ExportedFile : public ::testing::TestWithParam<ExportCase> {};

// What ffprobe sees in an exported file.
TEST_P(ExportedFile, HasTheSettings) {
    const ExportCase& c = GetParam();
    TempDir dir;
    Recording rec = busyBundle(dir / "b", 3.0, c.sound);
    // The renderer's 320 × 180 differs from the 320 × 200 screen on purpose of the size check
    // below: the exported size has to be the renderer's.
    auto comp = TravoComposition::make(rec, std::make_shared<StretchRenderer>(Size{320, 180}));
    ASSERT_TRUE(comp) << comp.error().message;
    auto out = dir / "out.mp4";
    // nullopt exports the whole recording, and nullptr stands for no progress callback.
    Status s = Exporter::writeComposition(*comp, std::nullopt, c.codec, out, nullptr);
    ASSERT_TRUE(s) << s.error().message;

    bool h264 = c.codec == Exporter::Codec::h264;
    EXPECT_EQ(probe(out, "v:0", "stream=codec_name"), h264 ? "h264" : "hevc");
    if (h264) {
        EXPECT_EQ(probe(out, "v:0", "stream=profile"), "High");
    }
    EXPECT_EQ(probe(out, "v:0", "stream=width,height"), "320\n180");
    EXPECT_EQ(probe(out, "v:0", "stream=r_frame_rate,avg_frame_rate"), "60/1\n60/1");
    EXPECT_EQ(probe(out, "v:0", "stream=nb_frames"), "180");
    EXPECT_NEAR(std::stod(probe(out, "v:0", "stream=duration")), 3.0, 0.02);
    EXPECT_EQ(probe(out, "v:0", "stream=color_primaries,color_transfer,color_space"), "bt709\nbt709\nbt709");
    // For H.264 the target is 320 × 180 × 60 × 0.14 = 483,840 bits a second, and the 0.35 margin
    // accepts roughly 314,500 to 653,200.
    double target = double(Exporter::bitRate(c.codec, 320, 180, 60));
    double actual = std::stod(probe(out, "v:0", "stream=bit_rate"));
    EXPECT_NEAR(actual / target, 1.0, 0.35) << "bit rate " << actual << " for a target of " << target;
    // Key frames at least every 2 s.
    auto keys = runCommand(
                    "ffprobe -v error -select_streams v:0 -skip_frame nokey -show_entries frame=pts_time "
                    "-of csv=p=0 '" +
                    out.string() + "'")
                    .out;
    std::vector<double> keyTimes;
    std::istringstream in(keys);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) keyTimes.push_back(std::stod(line));
    // The clip's end is added as if it were a key frame, so the stretch after the last real one is
    // measured too. A lone key frame at 0 would leave a gap of 3.0 s and fail.
    keyTimes.push_back(3.0);
    // The end time is in the list whatever ffprobe printed, so two entries mean at least one real
    // key frame.
    ASSERT_GE(keyTimes.size(), 2u);
    EXPECT_NEAR(keyTimes.front(), 0, 1e-6);
    for (size_t i = 1; i < keyTimes.size(); ++i) EXPECT_LE(keyTimes[i] - keyTimes[i - 1], 2.0 + 1e-6);

    auto atoms = topLevelAtoms(out);
    auto moov = std::find(atoms.begin(), atoms.end(), "moov"), mdat = std::find(atoms.begin(), atoms.end(), "mdat");
    // Both atoms must be found before their order is compared: a missing mdat would be the end
    // iterator, and any moov would count as coming before it.
    ASSERT_NE(moov, atoms.end());
    ASSERT_NE(mdat, atoms.end());
    EXPECT_LT(moov, mdat) << "the movie header comes first";

    if (c.sound) {
        EXPECT_EQ(probe(out, "a:0", "stream=codec_name,sample_rate,channels"), "aac\n48000\n2");
        EXPECT_NEAR(std::stod(probe(out, "a:0", "stream=bit_rate")), 192000, 40000);
        EXPECT_NEAR(std::stod(probe(out, "a:0", "stream=duration")), 3.0, 0.05) << "sound is cut to the video";
    } else {
        // The selector "a" takes in every audio stream, so empty output means the file has none.
        EXPECT_EQ(probe(out, "a", "stream=codec_name"), "") << "no silent sound track";
    }
}

INSTANTIATE_TEST_SUITE_P(Exporter, ExportedFile,
                         ::testing::Values(ExportCase{"H264WithSound", Exporter::Codec::h264, true},
                                           ExportCase{"H264Silent", Exporter::Codec::h264, false},
                                           ExportCase{"Hevc", Exporter::Codec::hevc, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A trimmed export starts at the trim start; progress climbs to just under 1 while frames are
// read and is exactly 1 once the file is finished.
TEST(Exporter, TrimStartsAtTheTrimStartAndProgressEndsAtOne) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 64, 48, 6.0);
    // Twelve levels of half a second each fill the 6 s movie, so a frame's brightness tells which
    // half second it came from.
    std::vector<double> times;
    for (int i = 0; i < 12; ++i) times.push_back(i * 0.5);  // level i from i/2 s
    writeLevelMovie(rec.videoURL(), 64, 48, times, 6.0);
    auto comp = TravoComposition::make(rec, std::make_shared<StretchRenderer>(Size{64, 48}));
    ASSERT_TRUE(comp);
    std::vector<double> reported;
    std::mutex m;
    auto out = dir / "trim.mp4";
    // The range is a start and a length: 2 s to 5 s of the source, which gives the 3 s and 180
    // frames checked below.
    Status s = Exporter::writeComposition(*comp, TimeRange{2, 3}, Exporter::Codec::h264, out, [&](double p) {
        // The lock keeps the list intact whichever thread reports progress.
        std::lock_guard<std::mutex> g(m);
        reported.push_back(p);
    });
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_NEAR(std::stod(probe(out, "v:0", "stream=duration")), 3.0, 0.02);
    EXPECT_EQ(probe(out, "v:0", "stream=nb_frames"), "180");

    auto decoder = VideoDecoder::open(out);
    ASSERT_TRUE(decoder);
    auto first = (*decoder)->frameAt(0);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->time, 0, 1e-6);
    // Reads the luma at row 24, column 32, the middle of the picture. Level n is stored as 16 +
    // 8n, so level 4, shown from 2.0 s to 2.5 s, has luma 48 and (48 - 16) / 8 gives 4 back. A
    // frame from the movie's start would give 0. The tolerance of 0.3 levels allows 2.4 luma steps
    // of coding loss.
    EXPECT_NEAR((first->planes[0][first->strides[0] * 24 + 32] - 16) / 8.0, 4, 0.3) << "the frame at 2 s";

    // One report for each of the 180 frames plus a closing one. The first is 0, entry 179 is 179 /
    // 180 or about 0.994, and the 1 comes only as entry 180.
    ASSERT_EQ(reported.size(), 181u);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_DOUBLE_EQ(reported.front(), 0);
    EXPECT_NEAR(reported[179], 179.0 / 180, 1e-9);
    EXPECT_LT(reported[179], 1);
    EXPECT_EQ(reported.back(), 1);
}

TEST(Exporter, ReplacingSwapsInOneStepAndLeavesNothingOnFailure) {
    TempDir dir;
    auto url = dir / "movie.mp4";
    writeText(url, "old");
    // The body does the writing, at a path that replacing hands it. This one leaves half a file
    // there and fails: its error must come back unchanged, with the old movie still in place.
    Status failed = Exporter::replacing(url, [](const fs::path& tmp) -> Status {
        writeText(tmp, "half");
        return Error("body failed");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "body failed");
    EXPECT_EQ(readText(url), "old");
    EXPECT_TRUE(hiddenFolders(dir.path()).empty());

    // Remembers the temporary path so that its folder can be looked for after replacing has
    // returned.
    fs::path seen;
    Status ok = Exporter::replacing(url, [&](const fs::path& tmp) -> Status {
        seen = tmp;
        // The temporary file has the destination's name and sits in a folder of its own beside the
        // destination. Within one file system a rename swaps the file in a single step; across two
        // it can't.
        EXPECT_EQ(tmp.filename(), "movie.mp4");
        EXPECT_EQ(tmp.parent_path().parent_path(), dir.path()) << "same folder, same file system";
        // Nothing is at the path yet, so the body has to create the file itself.
        EXPECT_FALSE(fs::exists(tmp));
        writeText(tmp, "new");
        return {};
    });
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(readText(url), "new");
    EXPECT_FALSE(fs::exists(seen.parent_path()));

    // Into a folder that does not exist: the platform's error, nothing made.
    Status noFolder = Exporter::replacing(dir / "nope" / "x.mp4", [](const fs::path&) -> Status { return {}; });
    // The body reports success here, so the error has to come from replacing itself.
    ASSERT_FALSE(noFolder);
    EXPECT_NE(noFolder.error().message.find("No such file or directory"), std::string::npos) << noFolder.error().message;
}

// Failing exports report the right message and leave the old file untouched.
TEST(Exporter, FailuresLeaveTheDestinationAlone) {
    TempDir dir;
    // `breakIt` damages the bundle and `expected` is looked for anywhere in the message. `breakIt`
    // returns void because GoogleTest's ASSERT macros work only in functions that do.
    struct Case {
        const char* name;
        std::function<void(const Recording&)> breakIt;
        std::string expected;
    };
    const Case cases[] = {
        {"garbage screen.mov", [](const Recording& r) { writeText(r.videoURL(), std::string(10000, 'x')); },
         "Invalid data found when processing input"},
        {"screen.mov without video",
         [](const Recording& r) {
             ffmpeg("-f lavfi -i sine=duration=1 -c:a aac -f mov '" + r.videoURL().string() + "'");
         },
         "The screen never sent a frame."},
        {"screen.mov cut short mid-way",
         [](const Recording& r) {
             writeLevelMovie(r.videoURL(), 64, 48, {0, 0.5, 1, 1.5, 2, 2.5}, 3);
             // Keep the header, zero the media: decoding fails part-way.
             auto size = fs::file_size(r.videoURL());
             std::string bytes = readText(r.videoURL());
             // An atom's type name follows its 4-byte size. Overwriting therefore starts at mdat +
             // 4, just past the name, and stops at moov - 4, where the next atom's size begins;
             // with moov in front it runs to the end of the file.
             auto moov = bytes.find("moov");
             auto mdat = bytes.find("mdat");
             ASSERT_NE(mdat, std::string::npos);
             for (size_t i = mdat + 4; i < (moov > mdat ? moov - 4 : size); ++i) bytes[i] = char(0xff);
             writeText(r.videoURL(), bytes);
         },
         "Couldn't write the recording: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a bundle of its own, but all share the destination folder, which must
        // hold no temporary folder after any of them.
        TempDir bundleDir;
        Recording rec = makeBundle(bundleDir / "b", 64, 48, 3.0);
        c.breakIt(rec);
        auto url = dir / "keep.mp4";
        writeText(url, "previous export");
        Style style;
        style.resolution = Style::Resolution::hd;
        Status s = Exporter::exportRecording(RenderCache::shared(), Exporter::Job::fromBundle(rec, style), url, nullptr);
        ASSERT_FALSE(s);
        EXPECT_NE(s.error().message.find(c.expected), std::string::npos) << s.error().message;
        EXPECT_EQ(readText(url), "previous export");
        EXPECT_TRUE(hiddenFolders(dir.path()).empty());
    }

    // A destination whose folder is a file.
    TempDir bundleDir;
    Recording rec = makeBundle(bundleDir / "b", 64, 48, 1.0);
    writeLevelMovie(rec.videoURL(), 64, 48, {0, 0.5}, 1);
    // A regular file stands where the destination's folder should be. The movie is playable, so
    // the message has to be about the destination.
    writeText(dir / "file", "x");
    Status s = Exporter::exportRecording(RenderCache::shared(), Exporter::Job::fromBundle(rec, Style{}),
                                         dir / "file" / "out.mp4", nullptr);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find("Not a directory"), std::string::npos) << s.error().message;
}

// The real scene renderer at the look's full size.
TEST(Exporter, ExportsAtTheLooksFullResolution) {
    TempDir dir;
    Recording rec = busyBundle(dir / "b", 0.5, false);
    auto url = dir / "styled.mp4";
    Style style;
    style.aspect = Style::Aspect::wide;
    Status s = Exporter::exportRecording(RenderCache::shared(), Exporter::Job::fromBundle(rec, style), url, nullptr);
    ASSERT_TRUE(s) << s.error().message;
    // The size comes from the style, not from the 320 × 200 screen; half a second at 60 frames a
    // second makes the 30 frames.
    EXPECT_EQ(probe(url, "v:0", "stream=width,height"), "1920\n1080");
    EXPECT_EQ(probe(url, "v:0", "stream=nb_frames"), "30");
}

}  // namespace

// The job carries what the bundle hides: redactions.json is read once by the caller, reaches the
// renderer and is part of the key, so a changed region exports again.
TEST(Exporter, AJobFromTheBundleCarriesItsHiddenRegions) {
    TempDir dir;
    Recording rec = makeBundle(dir / "b", 64, 48, 3.0);
    // No regions have been saved yet, which counts as an empty set and not as an error.
    const Exporter::Job before = Exporter::Job::fromBundle(rec, Style());
    EXPECT_EQ(before.redactions, Redactions());
    Redactions hidden;
    hidden.regions = {{Rect(4, 4, 20, 10), 0.5, 2, Redaction::Style::pixelate}};
    ASSERT_TRUE(RedactionFile::save(rec, hidden));
    // A job keeps what fromBundle read when it was made, so a new one is needed to see the saved
    // regions.
    const Exporter::Job after = Exporter::Job::fromBundle(rec, Style());
    EXPECT_EQ(after.redactions, hidden);
    EXPECT_EQ(after.sceneOptions().redactions, hidden);
    EXPECT_NE(after.key(), before.key());
    // Only the rectangle's first value changes, from 4 to 5. The key has to depend on what the
    // regions contain, not just on whether there are any.
    hidden.regions[0].rect = Rect(5, 4, 20, 10);
    ASSERT_TRUE(RedactionFile::save(rec, hidden));
    EXPECT_NE(Exporter::Job::fromBundle(rec, Style()).key(), after.key());
}
