// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZoomPlan.h"

#include <algorithm>
#include <system_error>

#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "ZoomPlanner.h"

namespace travo {

namespace {
// A block this much shorter than minimumLength still counts as long enough, so that a block the
// editor made exactly 0.6 s long survives the arithmetic that produced its ends.
constexpr double kLengthTolerance = 0.000001;
constexpr const char* kFileName = "zooms.json";
}  // namespace

double ZoomPlan::defaultDepth(Style::Zoom level) { return level == Style::Zoom::subtle ? 1.5 : 2.0; }

ZoomPlan ZoomPlan::normalised(double durationSeconds) const {
    std::vector<ZoomBlock> sorted = blocks;
    // Overlaps are resolved in this order, so the sort must come before the loop. Of two blocks
    // with the same start, the one listed first keeps its time and the other gives way.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ZoomBlock& a, const ZoomBlock& b) { return a.start < b.start; });
    ZoomPlan out;
    for (ZoomBlock b : sorted) {
        b.depth = std::clamp(b.depth, minimumDepth, maximumDepth);
        // Only kept blocks count here, so a dropped block takes no time from the next one. After a
        // kept block 1 to 4, a block 3 to 5 becomes 4 to 5, while 3 to 4.5 shrinks to 0.5 s and is
        // dropped.
        double previousEnd = out.blocks.empty() ? 0.0 : out.blocks.back().end;
        b.start = std::max({b.start, previousEnd, 0.0});
        b.end = std::min(b.end, durationSeconds);
        // A block lying wholly inside the previous one, or starting past the duration, has a
        // negative length by now and fails this test too.
        if (b.end - b.start >= minimumLength - kLengthTolerance) out.blocks.push_back(b);
    }
    return out;
}

std::filesystem::path ZoomPlan::file(const Recording& recording) { return recording.folder / kFileName; }

Result<std::string> ZoomPlan::encode() const {
    json::Value list = json::Value::array();
    for (const auto& b : blocks) {
        json::Value o = json::Value::object();
        o["depth"] = json::number(b.depth);
        o["end"] = json::number(b.end);
        o["id"] = b.id.text();
        o["start"] = json::number(b.start);
        list.push_back(std::move(o));
    }
    json::Value doc = json::Value::object();
    doc["blocks"] = std::move(list);
    return json::write(doc);
}

Result<ZoomPlan> ZoomPlan::decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error().prefixed(kFileName);
    try {
        json::Reader root(*parsed);
        root.requireObject();
        json::Reader list = root.at("blocks");
        list.requireArray();
        ZoomPlan plan;
        for (size_t i = 0; i < list.arraySize(); ++i) {
            json::Reader b = list.at(i);
            b.requireObject();
            json::Reader idField = b.at("id");
            auto id = Uuid::parse(idField.asString());
            // The next line dereferences id, so fail() has to leave the loop by throwing; the
            // catch below turns that into an Error.
            if (!id) idField.fail("expected a UUID");
            // C++ leaves the evaluation order of these arguments open, so with several bad numbers
            // the one reported may vary.
            plan.blocks.emplace_back(*id, b.at("start").asDouble(), b.at("end").asDouble(), b.at("depth").asDouble());
        }
        return plan;
    } catch (const json::DecodeFailure& f) {
        return Error(std::string(kFileName) + ": " + f.message);
    }
}

std::optional<ZoomPlan> ZoomPlan::saved(const Recording& recording) {
    auto path = file(recording);
    std::error_code ec;
    // With the error code overload a failed lookup gives false instead of throwing, and so counts
    // as no saved plan.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    auto bytes = readFile(path, {.within = recording.folder});
    if (!bytes) return std::nullopt;
    auto plan = decode(*bytes);
    if (!plan) return std::nullopt;
    return std::move(plan).value();
}

Status ZoomPlan::save(const Recording& recording) const {
    auto text = encode();
    // Encoding comes first, so a plan that can't be encoded returns here with the existing file
    // untouched.
    if (!text) return text.error().prefixed(file(recording).string());
    return writeFileAtomically(file(recording), *text);
}

Status ZoomPlan::removeSaved(const Recording& recording) {
    auto path = file(recording);
    std::error_code ec;
    std::filesystem::remove(path, ec);  // false without error when absent
    if (ec) return Error("Couldn't remove " + path.string() + ": " + ec.message(), "Travo", ec.value());
    return Status::success();
}

ZoomPlan ZoomPlan::automatic(const Recording& recording, Style::Zoom level) {
    return ZoomPlanner::plan(recording, level);
}

ZoomPlan ZoomPlan::effective(const Recording& recording, const Style& style) {
    // A stored plan with no blocks still wins: the optional holds a value, so a user who removed
    // every zoom doesn't get the automatic ones back.
    if (auto stored = saved(recording)) return *stored;
    return automatic(recording, style.zoom);
}

std::vector<double> ZoomPlan::markers(const Recording& recording) { return ZoomPlanner::markers(recording); }

}  // namespace travo
