#include "SavedEdits.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Library.h"

namespace travo::Library {
namespace fs = std::filesystem;

namespace {

std::string shortest(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

struct FileStamp {
    int64_t size = 0;
    // "seconds.nanoseconds": as text, since a JSON number is read back as a double and would
    // lose the nanoseconds.
    std::string modified;
};

std::optional<FileStamp> stamp(const fs::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", (long long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec);
    return FileStamp{int64_t(st.st_size), text};
}

}  // namespace

std::optional<Trim> clampedTrim(double start, double end, double durationSeconds) {
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(durationSeconds)) return std::nullopt;
    double d = std::max(durationSeconds, 0.0);
    start = std::clamp(start, 0.0, d);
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
    try {
        json::Reader r(*doc);
        r.requireObject();
        return clampedTrim(r.at("start").asDouble(), r.at("end").asDouble(), durationSeconds);
    } catch (const json::DecodeFailure&) {
        return std::nullopt;
    }
}

Status saveTrim(const fs::path& bundle, const std::optional<Trim>& trim) {
    fs::path file = bundle / kTrimFile;
    if (!trim) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) return Error("Couldn't remove " + file.string() + ": " + ec.message());
        return Status::success();
    }
    auto text = json::write(json::Value{{"end", trim->end}, {"start", trim->start}});
    if (!text) return text.error().prefixed(file.string());
    return writeFileAtomically(file, *text);
}

std::string exportKey(const Style& style, const ZoomPlan& plan, const std::optional<Trim>& trim, KeyNames keyNames,
                      std::string_view hotkeyLabel) {
    auto styleText = style.encode();
    // The zooms by what they do: an automatic plan made again gets new block ids.
    json::Value blocks = json::Value::array();
    for (const ZoomBlock& b : plan.blocks) blocks.push_back(json::Value::array({b.start, b.end, b.depth}));
    auto planText = json::write(blocks);
    std::string key = (styleText ? *styleText : std::string()) + "|" + (planText ? *planText : std::string()) + "|";
    if (trim) key += shortest(trim->start) + "-" + shortest(trim->end);
    key += "|" + storedString(keyNames) + " " + std::string(hotkeyLabel);
    return key;
}

void recordExport(const fs::path& bundle, const std::string& key, const fs::path& file) {
    markExported(bundle);
    auto written = stamp(file);
    if (!written) return;
    auto text = json::write(json::Value{{"file", file.filename().string()},
                                        {"key", key},
                                        {"modified", written->modified},
                                        {"size", written->size}});
    if (text) (void)writeFileAtomically(bundle / kExportRecordFile, *text);
}

bool isExportCurrent(const fs::path& bundle, const std::string& key, const fs::path& file) {
    auto written = stamp(file);
    if (!written) return false;
    auto bytes = readFile(bundle / kExportRecordFile, {.maxBytes = uint64_t(16) << 20, .within = bundle});
    if (!bytes) return false;
    auto doc = json::parse(*bytes);
    if (!doc) return false;
    try {
        json::Reader r(*doc);
        r.requireObject();
        return r.at("key").asString() == key && r.at("file").asString() == file.filename().string() &&
               r.at("size").asInt() == written->size && r.at("modified").asString() == written->modified;
    } catch (const json::DecodeFailure&) {
        return false;
    }
}

}  // namespace travo::Library
