// SPDX-License-Identifier: GPL-3.0-or-later
// Bundles damaged the way disks, sync tools and other people's hands damage them: every number
// that sizes something is bounded, every file is read only when it is a regular file of bounded
// size inside the bundle, and names built from bundle data stay inside their folder.

#include <sys/stat.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "Base/AtomicFile.h"
#include "Bundle/Recording.h"
#include "Library/Library.h"
#include "TempDir.h"

using namespace travo;
using travo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The valid metadata that the tests damage one value at a time. A rectangle is written as [[x, y],
// [width, height]] and a size as [width, height]; replacements must keep that shape if the range
// check, not the shape, is to refuse them.
const char* kMeta = R"({"version":1,"created":"2025-01-02T03:04:05Z","kind":"window","appName":"Editor",)"
                    R"("captureRect":[[0,0],[800,600]],"scale":1,"videoSize":[800,600],"cornerRadius":10,"duration":3.5,)"
                    R"("hasSystemAudio":false,"hasMicrophone":false,"tracksKeys":false,"hostStart":0})";

// Every list has at least one entry, so that pointers such as `/clicks/0/x` address a value that
// exists. `moves` and `scrolls` are flat lists of numbers, while the other lists hold objects.
const char* kEvents = R"({"moves":[0,1,2],"clicks":[{"t":1,"x":5,"y":6,"button":0,"down":true}],"keys":[{"t":1}],"scrolls":[2],)"
                      R"("carets":[{"t":1,"rect":[[1,2],[3,4]]}],"cursors":[{"t":0,"id":"c0"}],)"
                      R"("cursorImages":{"c0":{"file":"c0.png","size":[32,32],"hotSpot":[4,4]}},)"
                      R"("windowFrames":[{"t":0,"rect":[[0,0],[800,600]]}],)"
                      R"("content":[{"t":0,"rect":[[0,0],[800,600]],"pointScale":1}]})";

// The document with one value replaced, addressed by a JSON pointer.
std::string with(const char* doc, const std::string& pointer, const nlohmann::json& value) {
    // The pointer walks object keys and list indexes alike: `/content/0/rect` is the `rect` of the
    // first `content` entry. The rest of the document stays as it was, so a decoding error can
    // only come from the replaced value.
    auto j = nlohmann::json::parse(doc);
    j[nlohmann::json::json_pointer(pointer)] = value;
    return j.dump();
}

// Each case must fail to decode, with a one-line message that starts with the file's name and
// quotes the key at fault.
TEST(HostileBundle, OutOfRangeNumbersAreDecodingErrorsNamingFileAndKey) {
    struct Case {
        const char* name;
        // Chooses the document and its decoder: true for kMeta with decodeMeta, false for kEvents
        // with decodeEvents.
        bool meta;
        std::string pointer;
        nlohmann::json value;
        const char* key;
    };
    const double huge = 1e300;
    // Nested braces become JSON lists here, so `{{0, 0}, {0, 0}}` is a rectangle. A list of one
    // number is spelled `json::array({1})`, because plain braces around a single value may be
    // taken as the value itself.
    const Case cases[] = {
        {"video size beyond any double's use", true, "/videoSize", {huge, huge}, "videoSize"},
        {"video size a billion pixels a side", true, "/videoSize", {1e9, 1e9}, "videoSize"},
        {"video size of extreme aspect", true, "/videoSize", {100000, 1}, "videoSize"},
        {"video size zero", true, "/videoSize", {0, 0}, "videoSize"},
        {"video size negative", true, "/videoSize", {-800, 600}, "videoSize"},
        {"scale zero", true, "/scale", 0, "scale"},
        {"scale negative", true, "/scale", -1, "scale"},
        {"scale absurd", true, "/scale", 1e6, "scale"},
        {"duration negative", true, "/duration", -1, "duration"},
        {"duration of a century", true, "/duration", 3.2e9, "duration"},
        {"corner radius negative", true, "/cornerRadius", -5, "cornerRadius"},
        {"corner radius huge", true, "/cornerRadius", 1e12, "cornerRadius"},
        {"capture rectangle at infinity", true, "/captureRect", {{1e300, 0}, {800, 600}}, "captureRect"},
        {"capture rectangle of negative size", true, "/captureRect", {{0, 0}, {-800, 600}}, "captureRect"},
        {"content a billion pixels wide", false, "/content/0/rect", {{0, 0}, {1e9, 600}}, "content[0].rect"},
        {"content 0 x 0", false, "/content/0/rect", {{0, 0}, {0, 0}}, "content[0].rect"},
        {"content point scale zero", false, "/content/0/pointScale", 0, "content[0].pointScale"},
        {"cursor picture 2 x 1e7", false, "/cursorImages/c0/size", {2, 1e7}, "cursorImages.c0.size"},
        {"cursor picture 0 x 0", false, "/cursorImages/c0/size", {0, 0}, "cursorImages.c0.size"},
        {"cursor hot spot far away", false, "/cursorImages/c0/hotSpot", {1e9, 0}, "cursorImages.c0.hotSpot"},
        {"click far away", false, "/clicks/0/x", 1e300, "clicks[0].x"},
        {"click time far away", false, "/clicks/0/t", 1e12, "clicks[0].t"},
        {"move far away", false, "/moves/1", -1e300, "moves[1]"},
        // The flat lists of numbers are parsed straight into the log: still strictly.
        {"a move that is text", false, "/moves/1", "x", "moves"},
        {"a scroll that is a list", false, "/scrolls/0", nlohmann::json::array({1}), "scrolls"},
        {"moves that are no list", false, "/moves", 5, "moves"},
        {"window frame far away", false, "/windowFrames/0/rect", {{0, 0}, {1e300, 1}}, "windowFrames[0].rect"},
        {"caret time far away", false, "/carets/0/t", -1e10, "carets[0].t"},
    };
    for (const auto& c : cases) {
        std::string message;
        if (c.meta) {
            auto m = decodeMeta(with(kMeta, c.pointer, c.value));
            ASSERT_FALSE(m.ok()) << c.name;
            message = m.error().message;
        } else {
            auto e = decodeEvents(with(kEvents, c.pointer, c.value));
            ASSERT_FALSE(e.ok()) << c.name;
            message = e.error().message;
        }
        std::string file = c.meta ? "meta.json: " : "events.json: ";
        // `rfind(file, 0)` looks at position 0 only, which makes this a test for a prefix.
        EXPECT_EQ(message.rfind(file, 0), 0u) << c.name << ": " << message;
        // Only the opening quote is matched, so `key` may be the start of a longer path: `moves`
        // would also accept a message quoting `moves[1]`, whereas `content[0].rect` demands the
        // index and the field.
        EXPECT_NE(message.find(std::string("\"") + c.key), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    }
    // The undamaged documents must decode, or the failures above would prove nothing about the
    // replaced values.
    EXPECT_TRUE(decodeMeta(kMeta).ok());
    EXPECT_TRUE(decodeEvents(kEvents).ok());
}

TEST(HostileBundle, TheLargestRealValuesStillDecode) {
    // Guards the other side of the limits: 16384 a side is accepted, and so is a cursor picture
    // only half a unit high, although 0 x 0 is refused.
    auto m = decodeMeta(with(kMeta, "/videoSize", {16384, 16384}));
    ASSERT_TRUE(m.ok()) << m.error().message;
    auto e = decodeEvents(with(kEvents, "/cursorImages/c0/size", {512, 0.5}));
    ASSERT_TRUE(e.ok()) << e.error().message;
    nlohmann::json many = nlohmann::json::object();
    // The loop runs up to and including the limit, which gives one picture too many. Each entry is
    // acceptable by itself, so the count alone causes the error. Pairs that begin with a string
    // become object members, unlike the number lists.
    for (size_t i = 0; i <= limits::kMaxCursorImages; ++i)
        many["c" + std::to_string(i)] = {{"file", "c.png"}, {"size", {16, 16}}, {"hotSpot", {0, 0}}};
    auto tooMany = decodeEvents(with(kEvents, "/cursorImages", many));
    ASSERT_FALSE(tooMany.ok());
    EXPECT_NE(tooMany.error().message.find("cursorImages"), std::string::npos) << tooMany.error().message;
}

TEST(HostileBundle, ACanvasNeverExceedsTheVideoCeiling) {
    Style s;
    // With this aspect the canvas takes its shape from the source, so extreme sources put the
    // ceiling to the test directly.
    s.aspect = Style::Aspect::source;
    for (Size source : {Size{16384, 1}, Size{1, 16384}, Size{16384, 16384}, Size{1e9, 1}}) {
        Size c = s.canvasSize(source);
        EXPECT_LE(c.width, limits::kMaxVideoSide) << source.width << " x " << source.height;
        EXPECT_LE(c.height, limits::kMaxVideoSide) << source.width << " x " << source.height;
        // Scaling an extreme shape down must not flatten it to nothing: even 16384 x 1 keeps a
        // shorter side of at least 2.
        EXPECT_GE(std::min(c.width, c.height), 2);
    }
    // A source of ordinary size passes through unchanged.
    EXPECT_EQ(s.canvasSize({1920, 1080}), (Size{1920, 1080}));
}

// Unlike metadata and events, a style with bad numbers still decodes: each bad value is dropped
// for that field's default, and the load succeeds.
TEST(HostileBundle, LookNumbersOutOfRangeKeepTheirDefaults) {
    auto s = Style::decode(R"({"padding":0.5,"cursorScale":1e300,"cursorSmoothing":-1})");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->padding, Style().padding);
    EXPECT_EQ(s->cursorScale, Style().cursorScale);
    EXPECT_EQ(s->cursorSmoothing, Style().cursorSmoothing);
}

// Writes a valid bundle, then lets `damage` change it; returns the load's error message.
std::string loadError(const std::function<void(const fs::path&)>& damage) {
    TempDir dir;
    fs::path folder = dir / "rec";
    travo::test::writeText(folder / "meta.json", kMeta);
    travo::test::writeText(folder / "events.json", kEvents);
    // The damage comes after both files are written, so it can remove, rename or replace either of
    // them. It is given the bundle's folder, whose parent is the temporary folder.
    damage(folder);
    auto started = std::chrono::steady_clock::now();
    auto r = Recording::load(folder);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the load must not wait";
    // An empty string means that the bundle loaded, which the last check of the next test relies
    // on.
    return r ? std::string() : r.error().message;
}

TEST(HostileBundle, OnlyRegularFilesInsideTheBundleAreRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* mentions;
    };
    // Builds a damage function that removes `file` and then lets `make` put something else under
    // its name. The removal must come first, since a link, pipe or folder cannot be created over
    // an existing file. Both arguments are captured by value because the function is kept in the
    // case table after this call returns.
    auto replaceBy = [](const char* file, auto make) {
        return [=](const fs::path& folder) {
            fs::remove(folder / file);
            make(folder / file);
        };
    };
    const Case cases[] = {
        {"meta.json links to /dev/zero",
         replaceBy("meta.json", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }),
         "meta.json: links outside its folder"},
        {"events.json links to /dev/zero",
         replaceBy("events.json", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }),
         "events.json: links outside its folder"},
        {"meta.json is a FIFO", replaceBy("meta.json", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }),
         "meta.json: is a pipe"},
        {"meta.json is a folder", replaceBy("meta.json", [](const fs::path& p) { fs::create_directory(p); }),
         "meta.json: is a folder"},
        {"meta.json links to a file beside the bundle",
         replaceBy("meta.json",
                   [](const fs::path& p) {
                       // The file beside the bundle holds valid metadata, so only its place can be
                       // the reason for refusal. The link's target is resolved from the folder the
                       // link is in, which makes it `rec/../other.json`.
                       travo::test::writeText(p.parent_path().parent_path() / "other.json", kMeta);
                       fs::create_symlink("../other.json", p);
                   }),
         "meta.json: links outside its folder"},
    };
    for (const auto& c : cases) {
        std::string error = loadError(c.damage);
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.name << ": " << error;
    }
    // A link that stays inside the bundle is an ordinary file.
    EXPECT_EQ(loadError([](const fs::path& folder) {
                  // The target is a bare name, so it resolves to `rec/meta.real`, still within the
                  // bundle.
                  fs::rename(folder / "meta.json", folder / "meta.real");
                  fs::create_symlink("meta.real", folder / "meta.json");
              }),
              "");
}

TEST(HostileBundle, ReadFileHasACeilingAndNeverBlocks) {
    TempDir dir;
    travo::test::writeText(dir / "big.json", std::string(4096, ' '));
    // The ceiling is inclusive: the file of 4096 bytes is refused at 1000 and read at exactly
    // 4096.
    auto r = readFile(dir / "big.json", {.maxBytes = 1000, .within = {}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("too large"), std::string::npos) << r.error().message;
    EXPECT_TRUE(readFile(dir / "big.json", {.maxBytes = 4096, .within = {}}).ok());
    // Devices and pipes are refused whatever they would give.
    auto zero = readFile("/dev/zero");
    ASSERT_FALSE(zero.ok());
    EXPECT_NE(zero.error().message.find("device"), std::string::npos) << zero.error().message;
    // Nothing ever writes to this pipe, and an ordinary blocking open for reading would wait for a
    // writer, so it has to be refused without waiting.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(readFile(dir / "pipe").ok());
    // A look given on the command line may live anywhere, but is still only a regular file.
    fs::create_symlink("/dev/zero", dir / "style.json");
    auto style = Library::loadStyle(dir / "style.json");
    ASSERT_FALSE(style.ok());
    // The message names the path that was asked for, not the link's target.
    EXPECT_EQ(style.error().message, (dir / "style.json").string() + ": is a device, not a file");
}

TEST(HostileBundle, ExportNamesStayInsideTheLibrary) {
    struct Case {
        const char* appName;
        // The closing space is part of the check: it shows where the cleaned app name ends and the
        // rest of the file name begins.
        const char* expectedStart;
    };
    // Slashes, tabs and newlines become dashes, and dots at the very start become underscores. So
    // `../../../x` turns into `__-..-..-x`, where the later dots stay because they no longer stand
    // alone between slashes. An empty name falls back to `Recording`, and letters outside ASCII
    // are kept.
    const Case cases[] = {
        {"../../../x", "__-..-..-x "},
        {"/abs/x", "-abs-x "},
        {"a/b", "a-b "},
        {".hidden", "_hidden "},
        {"..", "__ "},
        {"tab\there\nnewline", "tab-here-newline "},
        {"", "Recording "},
        {"Ünïcödé ✓", "Ünïcödé ✓ "},
    };
    // Fixes the library's folder for the exportURL check below, which needs the file to be
    // directly in it. The variable belongs to the whole process, hence the unsetenv at the end.
    setenv("TRAVO_LIBRARY", "/library/root", 1);
    for (const auto& c : cases) {
        RecordingMeta m;
        m.kind = CaptureKind::window;
        m.appName = c.appName;
        std::string name = Library::exportName(fs::path(), m);
        EXPECT_EQ(name.rfind(c.expectedStart, 0), 0u) << c.appName << " -> " << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(Library::exportURL(fs::path(), m).parent_path(), fs::path("/library/root")) << name;
    }
    // A long name is cut on a character boundary, well inside the 255-byte file-name limit.
    RecordingMeta m;
    // Each é takes two bytes, so the name has 205, and the first é fills bytes 200 and 201. A cut
    // at 200 bytes would split it; the check expects it dropped whole, leaving 199 letters and
    // then the space. The 4 added to the length leaves room for a short extension.
    m.appName = std::string(199, 'a') + "ééé";
    std::string name = Library::exportName(fs::path(), m);
    EXPECT_LE(name.size() + 4, 255u);
    EXPECT_EQ(name.substr(0, 200), std::string(199, 'a') + " ");
    unsetenv("TRAVO_LIBRARY");
}

// A path counts as the bundle's own whether it is spelled differently, reached through a link, or
// names a file that does not exist yet.
TEST(HostileBundle, OutputsThatAreFilesOfTheBundleAreRecognised) {
    TempDir dir;
    fs::path folder = dir / "rec";
    travo::test::writeText(folder / "meta.json", kMeta);
    travo::test::writeText(folder / "screen.mov", "movie");
    fs::create_symlink(folder / "screen.mov", dir / "link.mov");
    // A hard link is a second name for the same file, with no target to follow, so comparing
    // resolved paths would miss it; the files' identity has to be compared.
    fs::create_hard_link(folder / "meta.json", dir / "hard.json");
    EXPECT_TRUE(isBundleInput(folder, folder / "screen.mov"));
    EXPECT_TRUE(isBundleInput(folder, folder / "meta.json"));
    EXPECT_TRUE(isBundleInput(folder, folder / "." / "events.json")) << "absent now, read later";
    // `zooms.json` is never created here, so this path has to be recognised by its name once the
    // `..` is worked out.
    EXPECT_TRUE(isBundleInput(folder, dir / "rec" / ".." / "rec" / "zooms.json"));
    EXPECT_TRUE(isBundleInput(folder, folder / "cursors" / "c0.png"));
    EXPECT_TRUE(isBundleInput(folder, dir / "link.mov"));
    EXPECT_TRUE(isBundleInput(folder, dir / "hard.json"));
    EXPECT_FALSE(isBundleInput(folder, folder / "thumb.jpg")) << "the library writes its thumbnail there";
    EXPECT_FALSE(isBundleInput(folder, dir / "frame.png"));
}

}  // namespace
