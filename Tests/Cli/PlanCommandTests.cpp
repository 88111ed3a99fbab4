// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Bundle/LookFile.h"
#include "Bundle/Recording.h"
#include "TempDir.h"

using namespace travo;
using travo::test::builtProgram;
using travo::test::runCommand;
using travo::test::TempDir;
using travo::test::writeText;

namespace {

// A bundle made by hand: a 20 s display recording with one click at 5 s in the middle of the
// picture, and an empty config folder so that no stored look of the machine leaks in.
struct HandMadeBundle {
    // Declared first because folder is built from it and the config folder lies inside it.
    TempDir dir;
    std::filesystem::path folder = dir / "Recordings/2024-05-01 10.00.00";
    std::string cli = builtProgram("zentrope-cli").string();

    HandMadeBundle() {
        RecordingMeta meta;
        meta.created = Date(std::chrono::seconds(1714557600));
        meta.captureRect = Rect(0, 0, 1920, 1080);
        meta.videoSize = {1920, 1080};
        meta.duration = 20;
        EventLog events;
        // The press and the release, 0.1 s apart, both at the centre of the 1920 x 1080 picture.
        events.clicks = {{5, 960, 540, 0, true}, {5.1, 960, 540, 0, false}};
        std::filesystem::create_directories(folder);
        // EXPECT, because a fatal assertion can't be used in a constructor. No screen.mov is
        // written: plan works without one, and tests that run check add their own.
        EXPECT_TRUE(Recording(folder, meta, events).save().ok());
        std::filesystem::create_directories(dir / "config");
    }

    test::CommandResult plan(const std::string& options) const { return run("plan", options); }
    // options is raw shell text, so callers quote paths in it. stderr is merged into the output,
    // so a plan that also prints a warning no longer parses as JSON; tests expecting one run the
    // command themselves and drop stderr.
    test::CommandResult run(const std::string& command, const std::string& options) const {
        return runCommand("XDG_CONFIG_HOME='" + (dir / "config").string() + "' " + cli + " " + command + " '" +
                          folder.string() + "' " + options + " 2>&1");
    }
};

TEST(PlanCommand, PrintsTheNormalisedAutomaticPlan) {
    HandMadeBundle b;
    struct Case {
        const char* options;
        double end, depth;
    };
    // No option and normal must agree. The click at 5 s gives a block from 4.15 s in each case;
    // subtle zooms less but lasts longer, to 7.2 s instead of 6.6 s.
    for (const Case& c : {Case{"", 6.6, 2.0}, Case{"--level normal", 6.6, 2.0}, Case{"--level subtle", 7.2, 1.5}}) {
        auto out = b.plan(c.options);
        ASSERT_EQ(out.status, 0) << c.options << ": " << out.out;
        auto doc = nlohmann::json::parse(out.out);
        ASSERT_EQ(doc["blocks"].size(), 1u) << out.out;
        const auto& block = doc["blocks"][0];
        EXPECT_NEAR(block["start"].get<double>(), 4.15, 1e-9);
        EXPECT_NEAR(block["end"].get<double>(), c.end, 1e-9);
        // Exact comparison is fine here: 2.0 and 1.5 have exact binary forms, unlike the times
        // above.
        EXPECT_EQ(block["depth"].get<double>(), c.depth);
        // Only the length is checked, which is that of a hyphenated UUID, so the value may differ
        // between runs.
        EXPECT_EQ(block["id"].get<std::string>().size(), 36u);
        // The zooms.json form: compact, keys sorted.
        EXPECT_EQ(out.out.rfind(R"({"blocks":[{"depth":)", 0), 0u) << out.out;
        EXPECT_NE(out.out.find(R"(,"end":)"), std::string::npos);
    }
    // Off still prints a valid document with an empty list.
    EXPECT_EQ(b.plan("--level off").out, "{\"blocks\":[]}\n");
}

TEST(PlanCommand, WithoutALevelTakesTheStoredLook) {
    HandMadeBundle b;
    // A bad value costs only its own key: zoom still counts although padding is nonsense. No
    // complaint is printed either, or the merged output would not parse below.
    writeText(b.dir / "config/Zentrope/style.json", R"({"zoom":"subtle","padding":"nonsense"})");
    auto out = b.plan("");
    ASSERT_EQ(out.status, 0) << out.out;
    EXPECT_EQ(nlohmann::json::parse(out.out)["blocks"][0]["depth"].get<double>(), 1.5);

    writeText(b.dir / "other.json", R"({"zoom":"off"})");
    EXPECT_EQ(b.plan("--style '" + (b.dir / "other.json").string() + "'").out, "{\"blocks\":[]}\n");
    EXPECT_EQ(nlohmann::json::parse(b.plan("--level normal").out)["blocks"][0]["depth"].get<double>(), 2.0)
        << "--level wins over the stored look";

    writeText(b.dir / "config/Zentrope/style.json", "not json");
    // stderr is thrown away so that a message about the damaged file can't mix with the JSON.
    auto fallback = runCommand("XDG_CONFIG_HOME='" + (b.dir / "config").string() + "' " + b.cli + " plan '" +
                               b.folder.string() + "' 2>/dev/null");
    ASSERT_EQ(fallback.status, 0);
    EXPECT_EQ(nlohmann::json::parse(fallback.out)["blocks"][0]["depth"].get<double>(), 2.0)
        << "an unreadable stored look falls back to the default";
}

// The look a recording is drawn in: --style, else its own look.json, else the stored look. The
// zoom level shows which one was taken: off plans nothing, subtle zooms 1.5x, normal 2x.
TEST(PlanCommand, TheRecordingsOwnLookComesAfterStyleAndBeforeTheStoredLook) {
    HandMadeBundle b;
    Style off;
    off.zoom = Style::Zoom::off;
    // The stored look: Sky, a light background, zooming subtly.
    writeText(b.dir / "config/Zentrope/style.json", R"({"zoom":"subtle","background":{"gradient":{"_0":5}}})");
    writeText(b.dir / "normal.json", R"({"zoom":"normal"})");
    const std::string styleNormal = "--style '" + (b.dir / "normal.json").string() + "'";
    // The depth of the first block, or 0 when nothing is planned, so one number tells the three
    // looks apart: 0 for off, 1.5 for subtle, 2 for normal.
    auto depth = [&](const std::string& options) {
        auto out = runCommand("XDG_CONFIG_HOME='" + (b.dir / "config").string() + "' " + b.cli + " plan '" +
                              b.folder.string() + "' " + options + " 2>/dev/null");
        EXPECT_EQ(out.status, 0) << out.out;
        auto blocks = nlohmann::json::parse(out.out)["blocks"];
        return blocks.empty() ? 0.0 : blocks[0]["depth"].get<double>();
    };
    EXPECT_EQ(depth(""), 1.5) << "no look.json: the stored look";
    // The empty metadata and events serve only to name the folder. They are not written to the
    // bundle: the plans that follow still find its click.
    ASSERT_TRUE(LookFile::save(Recording(b.folder, {}, {}), off).ok());
    EXPECT_EQ(depth(""), 0.0) << "look.json over the stored look";
    EXPECT_EQ(depth(styleNormal), 2.0) << "--style over look.json";

    // A damaged look.json is passed over, saying so; check says why.
    writeText(b.folder / "look.json", R"({"zoom":"off"})");
    EXPECT_EQ(depth(""), 1.5);
    // This goes through plan() because the message is wanted here and depth() discards stderr.
    EXPECT_NE(b.plan("").out.find("using the default look: look.json: key \"background\" is missing"), std::string::npos)
        << b.plan("").out;
    ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i color=c=gray:s=320x180:d=1 -c:v libx264 -pix_fmt yuv420p '" +
                         (b.folder / "screen.mov").string() + "'")
                  .status,
              0);
    const auto checked = b.run("check", "");
    EXPECT_NE(checked.out.find("warning  The recording's look can't be read; the default look is used: look.json"),
              std::string::npos)
        << checked.out;

    // The thumbnail takes the same look: the recording's Forest (dark at the corner) over the
    // stored Sky, unless --style names Peach (light).
    Style forest;
    forest.background = Style::Background::gradient(3);
    // Replaces the damaged look.json from above with a whole one.
    ASSERT_TRUE(LookFile::save(Recording(b.folder, {}, {}), forest).ok());
    writeText(b.dir / "peach.json", R"({"background":{"gradient":{"_0":2}}})");
    // Makes a thumbnail and reads the green value near its top left corner. ffmpeg cuts out 2 x 2
    // pixels at offset 2, 2 as rgb24, which is 12 bytes, and byte 1 is the first pixel's green.
    auto cornerGreen = [&](const std::string& options) {
        const auto jpeg = b.dir / "thumb.jpg";
        auto made = b.run("thumbnail", "--output '" + jpeg.string() + "' " + options);
        EXPECT_EQ(made.status, 0) << made.out;
        auto pixel = runCommand("ffmpeg -v error -i '" + jpeg.string() + "' -vf crop=2:2:2:2 -f rawvideo -pix_fmt rgb24 -");
        EXPECT_EQ(pixel.out.size(), 12u);
        // The cast matters where char is signed: a green of 200 would otherwise come out as -56.
        // The -1 would pass the "below 100" test, but the size check above has failed the test by
        // then.
        return pixel.out.size() == 12 ? int(uint8_t(pixel.out[1])) : -1;
    };
    // The limits of 100 and 150 lie well apart, leaving room for JPEG loss between the dark and
    // the light backgrounds.
    EXPECT_LT(cornerGreen(""), 100);
    EXPECT_GT(cornerGreen("--style '" + (b.dir / "peach.json").string() + "'"), 150);
}

TEST(PlanCommand, BrokenBundlesGiveOneLineErrors) {
    HandMadeBundle b;
    struct Case {
        const char* name;
        // Spoils the bundle in its folder, after it was saved whole and before plan reads it.
        std::function<void(const std::filesystem::path&)> damage;
        const char* mentions;
    };
    std::vector<Case> cases = {
        {"no meta.json", [](auto& f) { std::filesystem::remove(f / "meta.json"); }, "meta.json"},
        {"meta.json not JSON", [](auto& f) { writeText(f / "meta.json", "{\"version\":"); }, "meta.json"},
        {"events.json lacks a key", [](auto& f) { writeText(f / "events.json", "{\"moves\":[]}"); }, "events.json"},
        {"not a folder",
         [](auto& f) {
             std::filesystem::remove_all(f);
             writeText(f, "x");
         },
         "not a folder"},
        {"missing", [](auto& f) { std::filesystem::remove_all(f); }, "no such folder"},
    };
    for (const Case& c : cases) {
        // A new bundle for each case, so that one case's damage does not carry over to the next.
        HandMadeBundle fresh;
        c.damage(fresh.folder);
        auto out = fresh.plan("");
        EXPECT_EQ(out.status, 1) << c.name;
        // stderr is merged in, so a single newline means the error is all that was printed, with
        // no partial plan beside it.
        EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 1) << c.name << ": " << out.out;
        EXPECT_EQ(out.out.rfind("zentrope-cli: ", 0), 0u) << c.name << ": " << out.out;
        EXPECT_NE(out.out.find(c.mentions), std::string::npos) << c.name << ": " << out.out;
    }
}

TEST(PlanCommand, UsageErrors) {
    HandMadeBundle b;
    // In turn: an unknown level, a level with no value, an unknown option and a second bundle.
    for (const char* options : {"--level loud", "--level", "--frobnicate", "extra-bundle"}) {
        auto out = b.plan(options);
        EXPECT_EQ(out.status, 2) << options;
        EXPECT_NE(out.out.find("usage: zentrope-cli plan BUNDLE"), std::string::npos) << options;
    }
    EXPECT_EQ(runCommand(b.cli + " plan 2>&1").status, 2);
    // Status 1 and not 2: the command line is well formed and only the file is absent. A look
    // named with --style has to exist, unlike the stored one, which falls back to the default.
    EXPECT_EQ(b.plan("--style '" + (b.dir / "absent.json").string() + "'").status, 1);
}

// tighten: the recording's idle stretches (0-5 s and 5.1-20 s around the click) as edits.json
// holds them, sped up or cut; check reports an edits.json it can't read.
TEST(TightenCommand, PrintsTheIdleStretchesAndCheckSaysWhenTheEditsAreDamaged) {
    HandMadeBundle b;
    auto sped = b.run("tighten", "");
    ASSERT_EQ(sped.status, 0) << sped.out;
    // Each stretch is drawn in by 0.25 s at both ends: 0-5 becomes 0.25-4.75 and 5.1-20 becomes
    // 5.35-19.75. Sped up, the 4.5 s play in 0.5 s at 9x and the 14.4 s in 0.9 s at 16x.
    EXPECT_EQ(sped.out, R"({"edits":[{"end":4.75,"speed":9,"start":0.25},{"end":19.75,"speed":16,"start":5.35}],"version":1})"
                        "\n");
    auto cut = b.run("tighten", "--mode cut");
    ASSERT_EQ(cut.status, 0) << cut.out;
    // The same stretches, with "cut" in place of a speed.
    EXPECT_EQ(cut.out, R"({"edits":[{"cut":true,"end":4.75,"start":0.25},{"cut":true,"end":19.75,"start":5.35}],"version":1})"
                       "\n");
    EXPECT_EQ(b.run("tighten", "--mode slow").status, 2);

    // check reads a bundle with its movie.
    ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i color=c=gray:s=320x180:d=1 -c:v libx264 -pix_fmt yuv420p '" +
                         (b.folder / "screen.mov").string() + "'")
                  .status,
              0);
    // Feeds tighten's own output back in, so this also shows that what it prints can be used as
    // edits.json unchanged.
    writeText(b.folder / "edits.json", cut.out);
    EXPECT_NE(b.run("check", "").out.find("ok       2 cuts and speed-ups."), std::string::npos);
    // An edit with neither "speed" nor "cut" says nothing about what to do, and makes the file
    // unreadable.
    writeText(b.folder / "edits.json", R"({"edits":[{"end":2,"start":1}],"version":1})");
    const auto checked = b.run("check", "");
    EXPECT_NE(checked.out.find("warning  The cuts and speed-ups can't be read and are left out: edits.json"), std::string::npos)
        << checked.out;
}

}  // namespace
