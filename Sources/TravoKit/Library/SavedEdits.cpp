// SPDX-License-Identifier: GPL-3.0-or-later
#include "SavedEdits.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>
#include <sys/stat.h>

#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Bundle/Recording.h"
#include "Library.h"
#include "Timeline/Edits.h"

namespace travo::Library {
namespace fs = std::filesystem;

namespace {

// The fewest decimals that read back as the same double, whatever the locale: 5.5 gives "5.5" and
// 2.0 gives "2". The shortest form of any double fits well within the buffer.
std::string shortest(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// What recordExport stores about a written file and isExportCurrent compares later; a difference
// in either field makes the export count as changed.
struct FileStamp {
    int64_t size = 0;
    // "seconds.nanoseconds": as text, since a JSON number is read back as a double and would
    // lose the nanoseconds.
    std::string modified;
};

// Follows links, and gives nothing for a missing file or anything but a regular one. The
// nanoseconds are padded to nine digits, so 5 s and 42 ns becomes "5.000000042".
std::optional<FileStamp> stamp(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", (long long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec);
    return FileStamp{int64_t(st.st_size), text};
}

}  // namespace

// For a 10 s recording, -1 to 4 becomes 0 to 4, 8 to 20 becomes 8 to 10, and 0 to 12 gives none
// because it covers everything.
std::optional<Trim> clampedTrim(double start, double end, double durationSeconds) {
    // NaN has to be turned away first: it compares false with everything, so it would pass through
    // the clamps and both checks below.
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(durationSeconds)) return std::nullopt;
    double d = std::max(durationSeconds, 0.0);
    start = std::clamp(start, 0.0, d);
    // The lower bound is the clamped start, so a reversed pair such as 6 to 3 collapses to 6 to 6
    // and is dropped as empty.
    end = std::clamp(end, start, d);
    if (end <= start) return std::nullopt;
    if (start <= 0 && end >= d) return std::nullopt;
    return Trim{start, end};
}

std::optional<Trim> savedTrim(const fs::path& bundle, double durationSeconds) {
    fs::path file = bundle / kTrimFile;
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    auto bytes = readFile(file, {.maxBytes = 4096, .within = bundle});
    if (!bytes) return std::nullopt;
    auto doc = json::parse(*bytes);
    if (!doc) return std::nullopt;
    // A missing key or a value of the wrong type surfaces as DecodeFailure, which ends here as no
    // trim.
    try {
        json::Reader r(*doc);
        r.requireObject();
        return clampedTrim(r.at("start").asDouble(), r.at("end").asDouble(), durationSeconds);
    } catch (const json::DecodeFailure&) {
        return std::nullopt;
    }
}

// Both ends are mapped before subtracting, so time changes inside the trim count: if the map puts
// 2 s at 2 and 10 s at 8, the result is 6 s, not 8.
double finishedLength(const TimeMap& map, const std::optional<Trim>& trim) {
    if (!trim) return map.videoDuration();
    return std::max(map.videoTime(trim->end) - map.videoTime(trim->start), 0.0);
}

// Builds a Recording holding just the folder and duration for Edits::load, so the caller needs no
// loaded recording.
double finishedLength(const fs::path& bundle, double durationSeconds) {
    Recording recording;
    recording.folder = bundle;
    recording.meta.duration = durationSeconds;
    const TimeMap map(Edits::load(recording).edits, durationSeconds);
    return finishedLength(map, savedTrim(bundle, durationSeconds));
}

Status saveTrim(const fs::path& bundle, const std::optional<Trim>& trim) {
    fs::path file = bundle / kTrimFile;
    if (!trim) {
        std::error_code ec;
        // Removing a file that isn't there sets no error, so clearing a trim twice succeeds both
        // times.
        fs::remove(file, ec);
        if (ec) return Error("Couldn't remove " + file.string() + ": " + ec.message());
        return Status::success();
    }
    // Written as given, without clamping; savedTrim does that when it reads the file back.
    auto text = json::write(json::Value{{"end", trim->end}, {"start", trim->start}});
    if (!text) return text.error().prefixed(file.string());
    return writeFileAtomically(file, *text);
}

// Keys are only compared as whole strings, so a change to the order, separators or number format
// here makes every stored key differ and its video export again.
std::string exportKey(const Style& style, const ZoomPlan& plan, const std::optional<Trim>& trim, KeyNames keyNames,
                      std::string_view hotkeyLabel, const std::vector<TimeEdit>& edits, const Redactions& redactions) {
    // Choices that don't shape this format's file go back to their defaults, so that a GIF
    // width chosen later leaves an MP4 export current, and the other way round.
    Style keyed = style;
    // A reference into the copy, so the resets below reach the text that is encoded while the
    // caller's style stays untouched.
    ExportStyle& choices = keyed.exportStyle;
    const ExportStyle defaults;
    keyed.tightening = Style().tightening;
    keyed.tightenComputerSound = Style().tightenComputerSound;
    // Ducking is part of the voice clean-up: without it, it changes nothing.
    if (!keyed.enhanceVoice) keyed.duckComputerSound = Style().duckComputerSound;
    if (choices.format == ExportStyle::Format::gif) {
        choices.frameRate = defaults.frameRate;
        choices.quality = defaults.quality;
    } else {
        choices.gifFrameRate = defaults.gifFrameRate;
        choices.gifWidth = defaults.gifWidth;
    }
    auto styleText = keyed.encode();
    // The zooms by what they do: an automatic plan made again gets new block ids.
    json::Value blocks = json::Value::array();
    for (const ZoomBlock& b : plan.blocks) blocks.push_back(json::Value::array({b.start, b.end, b.depth}));
    auto planText = json::write(blocks);
    std::string key = (styleText ? *styleText : std::string()) + "|" + (planText ? *planText : std::string()) + "|";
    // A trim from 2 to 5.5 adds "2-5.5"; without one the part stays empty between its separators.
    if (trim) key += shortest(trim->start) + "-" + shortest(trim->end);
    key += "|" + storedString(keyNames) + " " + std::string(hotkeyLabel);
    // Added only when there are edits, so that an export made before edits existed stays current.
    if (!edits.empty())
        if (auto text = Edits::encode(edits)) key += "|" + *text;
    // The same for what is hidden.
    if (!redactions.isDefault())
        if (auto text = RedactionFile::encode(redactions)) key += "|" + *text;
    return key;
}

namespace {

// The records kept in .exported.json, in either form; none when it is missing or unreadable.
std::vector<json::Value> exportRecords(const fs::path& bundle) {
    // Each failure below returns this list empty, which isExportCurrent treats as not exported and
    // recordExport as a fresh start.
    std::vector<json::Value> records;
    auto bytes = readFile(bundle / kExportRecordFile, {.maxBytes = uint64_t(16) << 20, .within = bundle});
    if (!bytes) return records;
    auto doc = json::parse(*bytes);
    if (!doc || !doc->is_object()) return records;
    // A "file" at the top level marks the older single-record form; the next recordExport writes
    // it back inside "exports".
    if (doc->contains("file")) {
        records.push_back(*doc);
    } else if (auto it = doc->find("exports"); it != doc->end() && it->is_array()) {
        for (const json::Value& r : *it)
            if (r.is_object()) records.push_back(r);
    }
    return records;
}

// The type is checked before the value is taken, so a record without a text name simply doesn't
// match.
bool recordNames(const json::Value& record, const std::string& fileName) {
    auto it = record.find("file");
    return it != record.end() && it->is_string() && it->get<std::string>() == fileName;
}

}  // namespace

// Call it once the file is completely written, since its size and time are taken here. The marker
// is refreshed first, even if the file then can't be examined and no record is kept.
void recordExport(const fs::path& bundle, const std::string& key, const fs::path& file) {
    markExported(bundle);
    auto written = stamp(file);
    if (!written) return;
    const std::string name = file.filename().string();
    json::Value list = json::Value::array();
    for (json::Value& r : exportRecords(bundle))
        if (!recordNames(r, name)) list.push_back(std::move(r));
    // Appended last, so the list runs from oldest to newest and the limit below drops the oldest
    // records.
    list.push_back(json::Value{{"file", name}, {"key", key}, {"modified", written->modified}, {"size", written->size}});
    // A handful at most: one per format, however the names came and went.
    while (list.size() > 8) list.erase(list.begin());
    auto text = json::write(json::Value{{"exports", list}});
    if (text) (void)writeFileAtomically(bundle / kExportRecordFile, *text);
}

// The first record with the file's name decides. A file that was moved under another name,
// rewritten or touched since no longer counts as current, even with the same key.
bool isExportCurrent(const fs::path& bundle, const std::string& key, const fs::path& file) {
    auto written = stamp(file);
    if (!written) return false;
    const std::string name = file.filename().string();
    for (const json::Value& record : exportRecords(bundle)) {
        if (!recordNames(record, name)) continue;
        // An incomplete or mistyped record means not current, which costs one more export rather
        // than keeping a stale video.
        try {
            json::Reader r(record);
            return r.at("key").asString() == key && r.at("size").asInt() == written->size &&
                   r.at("modified").asString() == written->modified;
        } catch (const json::DecodeFailure&) {
            return false;
        }
    }
    return false;
}

}  // namespace travo::Library
