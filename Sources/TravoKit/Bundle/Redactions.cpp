// SPDX-License-Identifier: GPL-3.0-or-later
#include "Redactions.h"

#include <cmath>
#include <system_error>

#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Limits.h"
#include "Recording.h"

namespace travo {

// Builds the list of timed rectangles to hide in a recording, and loads and saves the part of it
// made by hand. hiddenRegions puts the stored regions first and appends what passwordRegions
// derives from the event log, so password regions are worked out on each call and never reach the
// file. On disk, save goes through encode and an atomic write, while load goes through decode. A
// mismatch found while decoding is thrown inside decode, caught there and returned as an Error,
// which load hands on as damage beside default settings.
std::vector<Redaction> passwordRegions(const EventLog& events, double duration) {
    std::vector<Redaction> out;
    const auto& fields = events.passwordFields;
    for (size_t i = 0; i < fields.size(); ++i) {
        // An empty rectangle yields no region of its own, yet its time still ends the one before:
        // a field logged at 10 s followed by an empty entry at 14 s is hidden from 9.5 to 14.5.
        if (fields[i].rect.isEmpty()) continue;
        // The recorder finds a field up to a poll and a query late, and sees it go as late: each
        // place is hidden from a little before it was logged to a little after the next entry.
        const double start = std::max(0.0, fields[i].t - kPasswordMarginSeconds);
        // Neighbouring regions overlap by both margins, so a field that moves at 14 s is covered
        // at the old and the new place from 13.5 to 14.5. The last entry runs one second past the
        // later of the recording's end and its own time.
        const double end = i + 1 < fields.size() ? fields[i + 1].t + kPasswordMarginSeconds
                                                 : std::max(duration, fields[i].t) + 1;
        // Entries out of time order can give an end before the start; those are dropped, which
        // keeps start < end for every region returned.
        if (end > start) out.push_back({fields[i].rect, start, end, Redaction::Style::blur});
    }
    return out;
}

std::vector<Redaction> hiddenRegions(const Recording& recording, const Redactions& redactions) {
    std::vector<Redaction> out = redactions.regions;
    if (redactions.hidePasswordFields) {
        auto fields = passwordRegions(recording.events, recording.meta.duration);
        out.insert(out.end(), fields.begin(), fields.end());
    }
    return out;
}

}  // namespace travo

namespace travo::RedactionFile {

namespace {
constexpr int64_t kVersion = 1;
// Thousands of regions at most, each well under a hundred bytes.
constexpr uint64_t kMaxBytes = 4 << 20;

// The upper bound is the general duration limit, because decode has no recording to compare with.
// A region past the end of a particular recording still loads.
double timeIn(const json::Reader& r) {
    double t = r.asDouble();
    if (t < 0 || t > limits::kMaxDuration) r.fail("expected a time within the recording");
    return t;
}
}  // namespace

Result<std::string> encode(const Redactions& redactions) {
    json::Value list = json::Value::array();
    for (const Redaction& r : redactions.regions) {
        json::Value o = json::Value::object();
        o["end"] = json::number(r.end);
        o["rect"] = json::rect(r.rect);
        o["start"] = json::number(r.start);
        o["style"] = storedString(r.style);
        list.push_back(std::move(o));
    }
    json::Value doc = json::Value::object();
    // Written only when false, since decode takes a missing key as true.
    if (!redactions.hidePasswordFields) doc["passwordFields"] = false;
    doc["regions"] = std::move(list);
    doc["version"] = kVersion;
    auto text = json::write(doc);
    if (!text) return text.error().prefixed(kFileName);
    return text;
}

Result<Redactions> decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error().prefixed(kFileName);
    try {
        json::Reader root(*parsed);
        root.requireObject();
        json::Reader version = root.at("version");
        // Checked before the other keys are read, so a file of another version is reported as such
        // and not as a bad region.
        if (version.asInt() != kVersion) version.fail("expected version 1");
        Redactions out;
        if (root.has("passwordFields")) out.hidePasswordFields = root.at("passwordFields").asBool();
        json::Reader list = root.at("regions");
        list.requireArray();
        for (size_t i = 0; i < list.arraySize(); ++i) {
            json::Reader r = list.at(i);
            r.requireObject();
            Redaction region;
            json::Reader rect = r.at("rect");
            region.rect = rect.asRect();
            const Rect& q = region.rect;
            // The corner may be negative, but the size must be above zero. The size tests are
            // negated as a whole so that a NaN fails them too.
            if (std::abs(q.minX()) > limits::kMaxCoordinate || std::abs(q.minY()) > limits::kMaxCoordinate ||
                !(q.width() > 0 && q.width() <= limits::kMaxCoordinate) ||
                !(q.height() > 0 && q.height() <= limits::kMaxCoordinate))
                rect.fail("expected a rectangle of positive size on the screen");
            region.start = timeIn(r.at("start"));
            region.end = timeIn(r.at("end"));
            // Equal times are refused as well: isActive excludes the end, so such a region would
            // never be active.
            if (!(region.start < region.end)) r.fail("expected start before end");
            json::Reader style = r.at("style");
            auto s = fromStored<Redaction::Style>(style.asString());
            if (!s) style.fail("expected \"blur\" or \"pixelate\"");
            region.style = *s;
            out.regions.push_back(region);
        }
        return out;
    } catch (const json::DecodeFailure& f) {
        // One bad region rejects the whole file; the regions already collected in `out` are
        // discarded with it.
        return Error(std::string(kFileName) + ": " + f.message);
    }
}

Loaded load(const Recording& recording) {
    auto bytes = readOptionalFile(recording, kFileName, kMaxBytes);
    if (!bytes) return {{}, bytes.error()};
    // The result has two layers: an error means the file could not be read, an empty optional
    // means there is none. Only the first is damage.
    if (!*bytes) return {};
    auto decoded = decode(**bytes);
    if (!decoded) return {{}, decoded.error()};
    return {std::move(*decoded), std::nullopt};
}

Status save(const Recording& recording, const Redactions& redactions) {
    const auto path = recording.folder / kFileName;
    if (redactions.isDefault()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        // Removing a file that does not exist sets no error code, so saving the default twice
        // succeeds.
        if (ec) return Error("Couldn't remove " + path.string() + ": " + ec.message(), "Travo", ec.value());
        return Status::success();
    }
    // Encoding comes before any write, so a failure here leaves the stored file as it was.
    auto text = encode(redactions);
    if (!text) return text.error().prefixed(path.string());
    return writeFileAtomically(path, *text);
}

}  // namespace travo::RedactionFile
