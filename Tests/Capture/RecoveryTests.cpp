// SPDX-License-Identifier: GPL-3.0-or-later
// What a recording leaves behind when its process dies, and what recovery makes of it: the event
// journal with torn and damaged records, and sound files cut at arbitrary bytes, read back by
// FFmpeg's own caf demuxer and AAC decoder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "Capture/EventJournal.h"
#include "Capture/Recovery.h"
#include "CaptureSupport.h"
#include "Media/AudioReader.h"
#include "Media/CafWriter.h"
#include "TempDir.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

EventLog sampleLog() {
    EventLog log;
    log.moves = {0, 100, 100, 0.25, 101.5, 99.25, 1.5, 300, 200};
    log.clicks = {{1.5, 300, 200, 0, true}, {1.6, 300, 200, 0, false}};
    log.keys = {{2.0, std::nullopt}, {2.5, "⌃⇧Z"}};
    log.scrolls = {3.0, 3.1};
    log.carets = {{2.1, {{10, 20}, {2, 18}}}};
    log.cursors = {{0.1, "c0"}, {2.2, "c1"}};
    log.cursorImages = {{"c0", {"c0.png", {9, 16}, {4, 8}}}, {"c1", {"c1.png", {6, 13}, {0, 11}}}};
    log.windowFrames = {{0, {{0, 0}, {640, 480}}}};
    log.content = {{0, {{0, 0}, {1280, 960}}, 2}};
    log.screenChanges = {0.5, 0.75, 2.4};
    return log;
}

// A journal line whose checksum is right, whatever its record says.
std::string framedRecord(const std::string& json) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : json) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08x ", c ^ 0xFFFFFFFFu);
    return prefix + json + "\n";
}

void appendTo(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << bytes;
}

}  // namespace

TEST(EventJournal, ReadsBackEveryEntryInTheEventLogsEncoding) {
    TempDir dir;
    const fs::path file = dir / EventJournal::kFileName;
    const EventLog log = sampleLog();
    {
        auto journal = EventJournal::create(file);
        ASSERT_TRUE(journal) << journal.error().message;
        (*journal)->appendAll(log);
        (*journal)->appendTracksKeys();
        (*journal)->close();
        (*journal)->appendScroll(9);  // after close: ignored
    }
    auto read = EventJournal::read(file);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->events, log);
    EXPECT_TRUE(read->tracksKeys);
    EXPECT_EQ(read->dropped, 0u);
}

// The writer thread hands appends to the file on its own, without close(): what a killed process
// leaves is on disk within a fraction of a second.
TEST(EventJournal, WritesWhileRunning) {
    TempDir dir;
    const fs::path file = dir / EventJournal::kFileName;
    auto journal = EventJournal::create(file);
    ASSERT_TRUE(journal);
    (*journal)->append(EventLog::Click{1.25, 5, 6, 1, true});
    for (int i = 0; i < 40 && readText(file).empty(); ++i) sleepSeconds(0.05);
    auto read = EventJournal::read(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->events.clicks.size(), 1u);
    EXPECT_EQ(read->events.clicks[0], (EventLog::Click{1.25, 5, 6, 1, true}));
}

TEST(EventJournal, DropsTornAndDamagedRecordsOnly) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;  // whole file -> damaged file
        size_t clicks;
        size_t dropped;
    };
    const std::vector<Case> cases = {
        {"torn last record", [](const std::string& t) { return t.substr(0, t.size() - 7); }, 2, 1},
        {"a flipped byte in the middle",
         [](const std::string& t) {
             std::string d = t;
             size_t at = d.find("\"x\":300");
             d[at + 5] = '9';
             return d;
         },
         2, 1},
        {"garbage line", [](const std::string& t) { return "not a record\n" + t; }, 3, 1},
        {"empty file", [](const std::string&) { return std::string(); }, 0, 0},
        // Whole records that the strict decoder refuses cost themselves only.
        {"a scroll that is no number",
         [](const std::string& t) { return t + framedRecord(R"({"scrolls":"not a number"})"); }, 3, 1},
        {"a click without its time",
         [](const std::string& t) { return framedRecord(R"({"clicks":{"x":1,"y":2,"button":0,"down":true}})") + t; }, 3, 1},
        {"a move far outside any screen",
         [](const std::string& t) { return t + framedRecord(R"({"moves":[0.5,1e300,2]})"); }, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / EventJournal::kFileName;
        {
            auto journal = EventJournal::create(file);
            ASSERT_TRUE(journal);
            (*journal)->append(EventLog::Click{1, 300, 200, 0, true});
            (*journal)->append(EventLog::Click{2, 10, 20, 0, true});
            (*journal)->append(EventLog::Click{3, 30, 40, 0, true});
        }
        std::string text = readText(file);
        fs::remove(file);
        appendTo(file, c.damage(text));
        auto read = EventJournal::read(file);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read->events.clicks.size(), c.clicks);
        EXPECT_EQ(read->dropped, c.dropped);
    }
}

// A journal larger than anything a bundle may hold (valid records, then padding) or holding a line
// far too long to be a record still gives the records before the damage; one that could not be
// read to its end stays in the folder beside the recovered bundle, so that nothing is lost.
TEST(Recovery, AJournalReadOnlyInPartIsKept) {
    struct Case {
        const char* name;
        uint64_t paddingBytes;  // zero bytes after the records (no line break: one long line)
        bool thenARecord;       // a valid record after the padding
        size_t clicks;
        bool journalKept;
    };
    const std::vector<Case> cases = {
        {"padded past the read limit", EventJournal::kMaxReadBytes + (uint64_t(44) << 20), true, 2, true},
        {"a line too long to be a record", 4 << 20, true, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir.path();
        auto made = runCommand("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10 -t 2 -c:v libx264 -y '" +
                               (folder / "screen.mov").string() + "'");
        ASSERT_EQ(made.status, 0);
        RecordingMeta meta;
        meta.created = dateNow();
        meta.kind = CaptureKind::display;
        meta.captureRect = Rect(0, 0, 320, 240);
        meta.scale = 1;
        meta.videoSize = Size(320, 240);
        meta.hostStart = 100;
        ASSERT_TRUE(Recovery::writeProvisionalMeta(folder, meta));
        const fs::path file = folder / EventJournal::kFileName;
        appendTo(file, framedRecord(R"({"clicks":{"t":0.5,"x":1,"y":2,"button":0,"down":true}})") +
                           framedRecord(R"({"clicks":{"t":0.6,"x":1,"y":2,"button":0,"down":false}})"));
        // Sparse: the padding costs no disk.
        const uint64_t size = fs::file_size(file) + c.paddingBytes;
        fs::resize_file(file, size);
        if (c.thenARecord)
            appendTo(file, "\n" + framedRecord(R"({"clicks":{"t":1,"x":3,"y":4,"button":1,"down":true}})"));

        auto recovered = Recovery::recover(folder);
        ASSERT_TRUE(recovered) << recovered.error().message;
        EXPECT_EQ(recovered->events.clicks.size(), c.clicks);
        EXPECT_EQ(fs::exists(file), c.journalKept);
        EXPECT_FALSE(fs::exists(folder / Recovery::kProvisionalMetaFile));
        EXPECT_FALSE(Recovery::isInterrupted(folder));
        auto loaded = Recording::load(folder);
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->events.clicks.size(), c.clicks);
    }
}

// A sound file whose writer never finished (the process was killed) is cut at arbitrary bytes,
// as the kernel may have it, and repaired from its packet log: FFmpeg then reads it, up to the last
// whole packet, sample for sample as written.
TEST(CafRepair, CutFilesReadUpToTheirLastWholePacket) {
    TempDir dir;
    const fs::path original = dir / "system.caf";
    const int seconds = 3;
    auto writer = CafWriter::create(original, 1, 64000);
    ASSERT_TRUE(writer);
    std::vector<float> samples(CafWriter::kSampleRate * seconds);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
    const float* planes[1] = {samples.data()};
    ASSERT_TRUE((*writer)->write(planes, int64_t(samples.size())));
    // Copies of the files as they stand mid-recording, before finish().
    const std::string cut = readText(original);
    const std::string packets = readText(CafWriter::packetLogPath(original));
    ASSERT_TRUE((*writer)->finish());
    EXPECT_FALSE(fs::exists(CafWriter::packetLogPath(original))) << "a finished file keeps no packet log";
    const auto whole = decodeAudio(original, 1)[0];

    for (double fraction : {1.0, 0.9, 0.5, 0.137}) {
        SCOPED_TRACE(fraction);
        const fs::path file = dir / ("cut" + std::to_string(int(fraction * 1000)) + ".caf");
        writeText(file, cut.substr(0, size_t(double(cut.size()) * fraction)));
        writeText(CafWriter::packetLogPath(file), packets);
        EXPECT_NE(runCommand("ffprobe -v error '" + file.string() + "' 2>&1").status, 0) << "unreadable before repair";

        auto repaired = CafWriter::repair(file);
        ASSERT_TRUE(repaired) << repaired.error().message;
        EXPECT_TRUE(repaired->repaired);
        EXPECT_NEAR(repaired->durationSeconds, seconds * fraction, 0.1);
        auto decoded = decodeAudio(file, 1)[0];
        ASSERT_GT(decoded.size(), 1024u);
        EXPECT_NEAR(double(decoded.size()), double(whole.size()) * fraction, 48000 * 0.1);
        for (size_t i = 0; i + 1024 < decoded.size(); i += 997) ASSERT_FLOAT_EQ(decoded[i], whole[i]) << i;

        auto reader = AudioReader::open(file);
        ASSERT_TRUE(reader) << reader.error().message;
        EXPECT_NEAR((*reader)->durationSeconds(), seconds * fraction, 0.1);

        auto again = CafWriter::repair(file);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->repaired) << "a repaired file is whole";
    }

    // Without its packet log a cut file cannot be rebuilt; that is an error, not a crash.
    const fs::path orphan = dir / "orphan.caf";
    writeText(orphan, cut.substr(0, cut.size() / 2));
    EXPECT_FALSE(CafWriter::repair(orphan));
}

// Repair touches only the regular files of the bundle: a sound file that links elsewhere (here to
// another cut file, which repair would otherwise rewrite in place), a pipe, or a packet log that
// is a pipe or an endless device is refused without blocking and without reading on and on.
TEST(CafRepair, OnlyRegularFilesInsideTheBundleAreRepaired) {
    TempDir dir;
    const fs::path made = dir / "made.caf";
    auto writer = CafWriter::create(made, 1, 64000);
    ASSERT_TRUE(writer);
    std::vector<float> samples(CafWriter::kSampleRate, 0.25f);
    const float* planes[1] = {samples.data()};
    ASSERT_TRUE((*writer)->write(planes, int64_t(samples.size())));
    const std::string cut = readText(made);
    const std::string packets = readText(CafWriter::packetLogPath(made));
    ASSERT_TRUE((*writer)->finish());

    const fs::path other = dir / "other/interrupted.caf";
    writeText(other, cut);
    writeText(CafWriter::packetLogPath(other), packets);
    struct Case {
        const char* name;
        std::function<void(const fs::path& caf)> plant;
    };
    const Case cases[] = {
        {"sound file links to another cut file",
         [&](const fs::path& caf) {
             fs::create_symlink(other, caf);
             writeText(CafWriter::packetLogPath(caf), packets);
         }},
        {"sound file is a pipe",
         [&](const fs::path& caf) {
             ASSERT_EQ(::mkfifo(caf.c_str(), 0644), 0);
             writeText(CafWriter::packetLogPath(caf), packets);
         }},
        {"packet log is a pipe",
         [&](const fs::path& caf) {
             writeText(caf, cut);
             ASSERT_EQ(::mkfifo(CafWriter::packetLogPath(caf).c_str(), 0644), 0);
         }},
        {"packet log is an endless device",
         [&](const fs::path& caf) {
             writeText(caf, cut);
             fs::create_symlink("/dev/zero", CafWriter::packetLogPath(caf));
         }},
        {"packet log links outside",
         [&](const fs::path& caf) {
             writeText(caf, cut);
             fs::create_symlink(CafWriter::packetLogPath(other), CafWriter::packetLogPath(caf));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bundle = dir / c.name;
        fs::create_directories(bundle);
        const fs::path caf = bundle / "system.caf";
        c.plant(caf);
        EXPECT_FALSE(CafWriter::repair(caf));
        EXPECT_EQ(readText(other), cut) << "the other file is untouched";
        EXPECT_TRUE(fs::exists(CafWriter::packetLogPath(other)));
    }
}
