// SPDX-License-Identifier: GPL-3.0-or-later
#include "Edits.h"

#include <system_error>

#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Bundle/Recording.h"

namespace travo::Edits {

namespace {
constexpr int64_t kVersion = 1;

// {"end":…,"start":…}, the part every entry of both lists has.
json::Value rangeValue(const TimeEdit& e) {
    json::Value o = json::Value::object();
    o["end"] = json::number(e.end);
    o["start"] = json::number(e.start);
    return o;
}

// An object with "start" before "end"; the rest of the edit is left as TimeEdit's defaults.
TimeEdit readRange(const json::Reader& r) {
    r.requireObject();
    TimeEdit e;
    e.start = r.at("start").asDouble();
    e.end = r.at("end").asDouble();
    // Written as a negated less-than so that an empty range such as 5 to 5 fails, and so would a
    // NaN on either side, which compares false with everything.
    if (!(e.start < e.end)) r.fail("expected start before end");
    return e;
}

}  // namespace

// Ranges and speeds are written as given, in the order given, with no checks here. The caller must
// keep them within what decode accepts: an edit with speed 20, say, would be written but make
// decode refuse the whole file.
Result<std::string> encode(const std::vector<TimeEdit>& edits, const std::vector<TimeEdit>& dropped) {
    json::Value list = json::Value::array();
    for (const TimeEdit& e : edits) {
        json::Value o = rangeValue(e);
        // Exactly one of the two keys goes out per edit, because decode refuses an entry that has
        // both or neither.
        if (e.kind == TimeEdit::Kind::cut) o["cut"] = true;
        else o["speed"] = json::number(e.speed);
        list.push_back(std::move(o));
    }
    json::Value doc = json::Value::object();
    if (!dropped.empty()) {
        json::Value ranges = json::Value::array();
        for (const TimeEdit& d : dropped) ranges.push_back(rangeValue(d));
        doc["dropped"] = std::move(ranges);
    }
    doc["edits"] = std::move(list);
    doc["version"] = kVersion;
    return json::write(doc);
}

Result<Decoded> decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error().prefixed(kFileName);
    // The reader's failures arrive as exceptions and become an Error in the catch below. One bad
    // entry therefore discards the whole result; edits read before it are not returned.
    try {
        json::Reader root(*parsed);
        root.requireObject();
        json::Reader version = root.at("version");
        if (version.asInt() != kVersion) version.fail("expected version 1");
        json::Reader list = root.at("edits");
        list.requireArray();
        Decoded decoded;
        std::vector<TimeEdit>& edits = decoded.edits;
        for (size_t i = 0; i < list.arraySize(); ++i) {
            json::Reader r = list.at(i);
            TimeEdit e = readRange(r);
            const bool cut = r.has("cut");
            // Equal flags mean both keys or neither: with "cut" and "speed" both there, true ==
            // true fails the entry.
            if (cut == r.has("speed")) r.fail("expected either \"cut\" or \"speed\"");
            if (cut) {
                if (!r.at("cut").asBool()) r.at("cut").fail("expected true");
                e.kind = TimeEdit::Kind::cut;
            } else {
                json::Reader speed = r.at("speed");
                e.kind = TimeEdit::Kind::speed;
                e.speed = speed.asDouble();
                // Both limits are themselves allowed, so 1.25 and 16 pass while 1.2 fails.
                if (e.speed < TimeEdit::minimumSpeed || e.speed > TimeEdit::maximumSpeed)
                    speed.fail("expected a speed from 1.25 to 16");
            }
            edits.push_back(e);
        }
        if (root.has("dropped")) {
            json::Reader ranges = root.at("dropped");
            ranges.requireArray();
            for (size_t i = 0; i < ranges.arraySize(); ++i) decoded.dropped.push_back(readRange(ranges.at(i)));
        }
        return decoded;
    } catch (const json::DecodeFailure& f) {
        return Error(std::string(kFileName) + ": " + f.message);
    }
}

Loaded load(const Recording& recording) {
    auto bytes = readOptionalFile(recording, kFileName);
    if (!bytes) return {{}, {}, bytes.error()};
    // The outer result reports a failed read, the inner optional a file that isn't there; only the
    // first counts as damage.
    if (!*bytes) return {};
    auto decoded = decode(**bytes);
    if (!decoded) return {{}, {}, decoded.error()};
    return {std::move(decoded->edits), std::move(decoded->dropped), std::nullopt};
}

Status save(const Recording& recording, const std::vector<TimeEdit>& edits, const std::vector<TimeEdit>& dropped) {
    const auto path = recording.folder / kFileName;
    // Turned-down suggestions alone still need the file, so both lists must be empty before it
    // goes.
    if (edits.empty() && dropped.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        // Removing a file that doesn't exist sets no error code, so saving nothing twice succeeds.
        if (ec) return Error("Couldn't remove " + path.string() + ": " + ec.message(), "Travo", ec.value());
        return Status::success();
    }
    // Encoding comes before any write, so a failure here leaves the stored file as it was.
    auto text = encode(edits, dropped);
    if (!text) return text.error().prefixed(path.string());
    return writeFileAtomically(path, *text);
}

}  // namespace travo::Edits
