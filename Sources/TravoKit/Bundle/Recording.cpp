// SPDX-License-Identifier: GPL-3.0-or-later
#include "Recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Bundle/EventRecords.h"

namespace travo {
namespace fs = std::filesystem;

// --- Dates

std::string formatISODate(Date d) {
    time_t secs = time_t(d.time_since_epoch().count());
    tm parts{};
    // gmtime_r fills the caller's own struct, where gmtime would share a static one between
    // threads, and it gives UTC, which the closing Z promises.
    gmtime_r(&secs, &parts);
    char buf[64];
    // tm counts years from 1900 and months from 0, so January 2024 arrives as 124 and 0 and is
    // printed as 2024-01.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buf;
}

std::optional<Date> parseISODate(const std::string& text) {
    // The length is tested first, which makes the fixed positions below valid to index. Only the
    // exact 20-character form passes: no fractions, no offset in place of Z.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Reads n decimal digits from position `at`; a sign or a space fails, which a library number
    // parser might let through. "31" runs 0, 3, 31. Four digits at most are asked for, so the int
    // can't overflow.
    auto digits = [&](size_t at, size_t n, int& out) {
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi) ||
        !digits(17, 2, s))
        return std::nullopt;
    // A second of 60 is let through for leap seconds. It is simply added below, so 23:59:60
    // becomes 00:00:00 of the next day.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(unsigned(mo)), std::chrono::day(unsigned(d))};
    // The check above allows day 31 in any month; this one knows the calendar and refuses 31
    // April, or 29 February outside a leap year.
    if (!ymd.ok()) return std::nullopt;
    return Date(std::chrono::sys_days(ymd).time_since_epoch() + std::chrono::hours(h) + std::chrono::minutes(mi) +
                std::chrono::seconds(s));
}

// Rounded down to the whole second, so a date taken here comes back equal after formatISODate and
// parseISODate.
Date dateNow() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

// --- Encoding

Result<std::string> encodeMeta(const RecordingMeta& m) {
    json::Value v = json::Value::object();
    v["version"] = m.version;
    v["created"] = formatISODate(m.created);
    if (m.started) v["started"] = formatISODate(*m.started);
    v["kind"] = storedString(m.kind);
    if (m.appName) v["appName"] = *m.appName;
    if (m.windowTitle) v["windowTitle"] = *m.windowTitle;
    v["captureRect"] = json::rect(m.captureRect);
    v["scale"] = json::number(m.scale);
    v["videoSize"] = json::size(m.videoSize);
    if (m.cornerRadius) v["cornerRadius"] = json::number(*m.cornerRadius);
    v["duration"] = json::number(m.duration);
    v["hasSystemAudio"] = m.hasSystemAudio;
    v["hasMicrophone"] = m.hasMicrophone;
    if (m.systemAudioOn) v["systemAudioOn"] = *m.systemAudioOn;
    if (m.microphoneOn) v["microphoneOn"] = *m.microphoneOn;
    v["tracksKeys"] = m.tracksKeys;
    v["hostStart"] = json::number(m.hostStart);
    if (m.hasCamera) v["hasCamera"] = *m.hasCamera;
    if (m.cameraCorner) v["cameraCorner"] = storedString(*m.cameraCorner);
    // An empty list is left out like an absent one, so a meta with an empty `pauses` reads back
    // with none.
    if (m.pauses && !m.pauses->empty()) {
        json::Value list = json::Value::array();
        for (double t : *m.pauses) list.push_back(json::number(t));
        v["pauses"] = std::move(list);
    }
    auto out = json::write(v);
    if (!out) return out.error().prefixed("meta.json");
    return out;
}

namespace eventjson {

// One overload per kind of log entry; the `list` helper in encodeEvents picks by element type. The
// key names here must match those decodeEvents reads.
json::Value encode(const EventLog::Click& c) {
    return {
        {"t", json::number(c.t)}, {"x", json::number(c.x)}, {"y", json::number(c.y)}, {"button", c.button}, {"down", c.down}};
}
json::Value encode(const EventLog::Key& k) {
    json::Value o = {{"t", json::number(k.t)}};
    if (k.shortcut) o["shortcut"] = *k.shortcut;
    return o;
}
json::Value encode(const EventLog::Caret& c) { return {{"t", json::number(c.t)}, {"rect", json::rect(c.rect)}}; }
json::Value encode(const EventLog::CursorChange& c) { return {{"t", json::number(c.t)}, {"id", c.id}}; }
// Has no time and no id of its own: the id is the key it is stored under in cursorImages, and
// CursorChange entries refer to it.
json::Value encode(const EventLog::CursorImage& i) {
    return {{"file", i.file}, {"size", json::size(i.size)}, {"hotSpot", json::point(i.hotSpot)}};
}
json::Value encode(const EventLog::PasswordField& f) {
    return {{"t", json::number(f.t)}, {"rect", json::rect(f.rect)}};
}
json::Value encode(const EventLog::WindowFrame& f) { return {{"t", json::number(f.t)}, {"rect", json::rect(f.rect)}}; }
json::Value encode(const EventLog::Content& c) {
    return {{"t", json::number(c.t)}, {"rect", json::rect(c.rect)}, {"pointScale", json::number(c.pointScale)}};
}

}  // namespace eventjson

Result<std::string> encodeEvents(const EventLog& e) {
    using json::Value;
    // Works for every vector whose element type has an eventjson::encode. An empty vector gives an
    // empty array, not a missing key, which matters for the lists that decodeEvents requires.
    auto list = [](const auto& items) {
        Value out = Value::array();
        for (const auto& item : items) out.push_back(eventjson::encode(item));
        return out;
    };
    auto numbers = [](const std::vector<double>& items) {
        Value out = Value::array();
        for (double d : items) out.push_back(json::number(d));
        return out;
    };
    Value v = Value::object();
    // Stays flat, three numbers per move: moves at times 0 and 0.5 are written as t, x, y, t, x, y
    // in a single array.
    v["moves"] = numbers(e.moves);
    v["clicks"] = list(e.clicks);
    v["keys"] = list(e.keys);
    v["scrolls"] = numbers(e.scrolls);
    v["carets"] = list(e.carets);
    v["cursors"] = list(e.cursors);
    // Created as an object up front, so a log without cursor pictures still holds an object here,
    // as decodeEvents demands.
    Value images = Value::object();
    for (const auto& [id, img] : e.cursorImages) images[id] = eventjson::encode(img);
    v["cursorImages"] = std::move(images);
    v["windowFrames"] = list(e.windowFrames);
    v["content"] = list(e.content);
    // These last two keys are left out when empty; decodeEvents then leaves the vectors empty, so
    // nothing is lost on the way.
    if (!e.screenChanges.empty()) v["screenChanges"] = numbers(e.screenChanges);
    if (!e.passwordFields.empty()) v["passwordFields"] = list(e.passwordFields);

    auto out = json::write(v);
    if (!out) return out.error().prefixed("events.json");
    return out;
}

// --- Decoding

namespace {

// Runs `body` on the root object and turns a thrown json::DecodeFailure into an Error that starts
// with the file name. The return type is taken from what `body` returns. `parsed` is held by
// value, so the document lives until `body` is done.
template <typename F>
auto decodeParsed(Result<json::Value> parsed, const char* fileName, F body)
    -> Result<decltype(body(std::declval<json::Reader>()))> {
    if (!parsed) return parsed.error().prefixed(fileName);
    try {
        json::Reader r(*parsed);
        r.requireObject();
        return body(r);
    } catch (const json::DecodeFailure& f) {
        return Error(std::string(fileName) + ": " + f.message);
    }
}

// For documents parsed the plain way. decodeEvents calls decodeParsed directly, because it parses
// its text differently.
template <typename F>
auto decodeDocument(std::string_view text, const char* fileName, F body)
    -> Result<decltype(body(std::declval<json::Reader>()))> {
    return decodeParsed(json::parse(text), fileName, body);
}

// Takes a reader already placed on the value, so it serves required and optional keys alike; the
// caller decides whether to look the key up.
template <typename E>
E readEnum(const json::Reader& r) {
    auto s = r.asString();
    auto e = fromStored<E>(s);
    if (!e) r.fail("unknown value \"" + s + "\"");
    return *e;
}

template <typename T, typename F>
std::vector<T> readList(const json::Reader& r, F each) {
    size_t n = r.arraySize();
    std::vector<T> out;
    // The count comes from an array already parsed, so the reservation can't exceed what the text
    // really held.
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto item = r.at(i);
        item.requireObject();
        out.push_back(each(item));
    }
    return out;
}

// Bounded readers: a value outside what a recording can be fails like a value of the wrong type.
std::string range(double lo, double hi) {
    // value() is taken unchecked: callers pass finite constants from Limits.h, and those can be
    // written.
    return json::write(json::number(lo)).value() + " to " + json::write(json::number(hi)).value();
}

double numberIn(const json::Reader& r, double lo, double hi) {
    double d = r.asDouble();
    // Both bounds are allowed values. A caller that needs to exclude one, as scaleOf does with 0,
    // adds its own test.
    if (d < lo || d > hi) r.fail("expected a number from " + range(lo, hi));
    return d;
}

// Negative times are allowed, as an entry may be logged before the first video frame. The limit is
// 604800 seconds either way.
double timeOf(const json::Reader& r) { return numberIn(r, -limits::kMaxDuration, limits::kMaxDuration); }

double scaleOf(const json::Reader& r) {
    double d = numberIn(r, 0, limits::kMaxScale);
    // numberIn accepts 0, which would collapse every point of the screen onto one pixel. So 0.5
    // and 64 pass and 0 fails.
    if (d <= 0) r.fail("expected a number above 0");
    return d;
}

Point pointIn(const json::Reader& r, double bound) {
    Point p = r.asPoint();
    if (std::fabs(p.x) > bound || std::fabs(p.y) > bound) r.fail("expected coordinates from " + range(-bound, bound));
    return p;
}

Size sizeIn(const json::Reader& r, double lo, double hi) {
    Size s = r.asSize();
    // Written as a negated "all within" so that a NaN side, which compares false with everything,
    // would be refused too.
    if (!(s.width >= lo && s.width <= hi && s.height >= lo && s.height <= hi))
        r.fail("expected a size with sides from " + range(lo, hi));
    return s;
}

// A rectangle in screen points: anywhere on a plausible desktop, any size up to that.
Rect pointRect(const json::Reader& r) {
    Rect rect = r.asRect();
    // A stored rectangle is an array of two: the origin, then the size. Reading the parts again
    // through their own readers makes an error point at the part that is wrong. The size_t cast
    // picks the index overload, as a bare 0 could also convert to a pointer.
    pointIn(r.at(size_t(0)), limits::kMaxCoordinate);
    // Sides of 0 must pass: an empty rectangle in the passwordFields list says that no password
    // field has the focus.
    sizeIn(r.at(size_t(1)), 0, limits::kMaxCoordinate);
    return rect;
}

// A rectangle of video pixels that pictures are sized from: at least a pixel, at most a video.
Rect pixelRect(const json::Reader& r) {
    // Same steps as pointRect, with tighter bounds. The origin may be negative, but a side below 1
    // fails.
    Rect rect = r.asRect();
    pointIn(r.at(size_t(0)), limits::kMaxVideoSide);
    sizeIn(r.at(size_t(1)), 1, limits::kMaxVideoSide);
    return rect;
}

// The numbers of a flat array parsed aside (json::parseWithFlatArrays), which stands in the
// document `r` names as an empty array: each finite and within ±bound.
std::vector<double> takeBoundedNumbers(const json::Reader& r, std::vector<double>&& numbers, double bound) {
    r.requireArray();
    std::vector<double> out = std::move(numbers);
    for (size_t i = 0; i < out.size(); ++i)
        if (!(out[i] >= -bound && out[i] <= bound)) {
            // A reader is built only for a number out of bounds, to give the error its path. In
            // moves 0, 10, 2e7 the third fails and is reported with [2]. Numbers in bounds cost
            // just the comparison, which counts in the longest lists of the log.
            const json::Value item(out[i]);
            numberIn(json::Reader(item, r.path() + "[" + std::to_string(i) + "]"), -bound, bound);
        }
    return out;
}

}  // namespace

Result<RecordingMeta> decodeMeta(std::string_view text) {
    return decodeDocument(text, "meta.json", [](const json::Reader& r) {
        RecordingMeta m;
        m.version = r.at("version").asInt();
        // The reader is kept in a variable so that a malformed date can be reported against this
        // key after parseISODate has returned nothing.
        auto created = r.at("created");
        auto date = parseISODate(created.asString());
        if (!date) created.fail("expected a date like 2024-01-31T12:00:00Z");
        m.created = *date;
        if (r.has("started")) {
            auto started = r.at("started");
            auto at = parseISODate(started.asString());
            if (!at) started.fail("expected a date like 2024-01-31T12:00:00Z");
            m.started = *at;
        }
        m.kind = readEnum<CaptureKind>(r.at("kind"));
        if (r.has("appName")) m.appName = r.at("appName").asString();
        if (r.has("windowTitle")) m.windowTitle = r.at("windowTitle").asString();
        m.captureRect = pointRect(r.at("captureRect"));
        m.scale = scaleOf(r.at("scale"));
        m.videoSize = sizeIn(r.at("videoSize"), 1, limits::kMaxVideoSide);
        if (r.has("cornerRadius")) m.cornerRadius = numberIn(r.at("cornerRadius"), 0, limits::kMaxVideoSide);
        m.duration = numberIn(r.at("duration"), 0, limits::kMaxDuration);
        m.hasSystemAudio = r.at("hasSystemAudio").asBool();
        m.hasMicrophone = r.at("hasMicrophone").asBool();
        if (r.has("systemAudioOn")) m.systemAudioOn = r.at("systemAudioOn").asBool();
        if (r.has("microphoneOn")) m.microphoneOn = r.at("microphoneOn").asBool();
        m.tracksKeys = r.at("tracksKeys").asBool();
        m.hostStart = r.at("hostStart").asDouble();
        if (r.has("hasCamera")) m.hasCamera = r.at("hasCamera").asBool();
        if (r.has("cameraCorner")) m.cameraCorner = readEnum<CameraStyle::Corner>(r.at("cameraCorner"));
        if (r.has("pauses")) {
            auto list = r.at("pauses");
            // Checked before any value is copied, so an oversized list is refused without filling
            // the vector.
            if (list.arraySize() > limits::kMaxPauses)
                list.fail("more than " + std::to_string(limits::kMaxPauses) + " pauses");
            std::vector<double> pauses;
            for (size_t i = 0; i < list.arraySize(); ++i)
                pauses.push_back(numberIn(list.at(i), 0, limits::kMaxDuration));
            // Compares each time with the one before. Equal neighbours pass: 3, 3, 5 is accepted,
            // while 3, 5, 4 fails at index 2.
            for (size_t i = 0; i < pauses.size(); ++i)
                if (pauses[i] < 0 || (i > 0 && pauses[i] < pauses[i - 1]))
                    list.at(i).fail("expected times from 0 in increasing order");
            m.pauses = std::move(pauses);
        }
        return m;
    });
}

Result<EventLog> decodeEvents(std::string_view text) {
    // The flat arrays of numbers are what grows with a recording's length: they are parsed
    // straight into the log's own vectors.
    std::map<std::string, std::vector<double>> flat;
    // The named arrays land in `flat` under their keys, and the document keeps empty arrays in
    // their place. The lambda below borrows `flat` by reference, which holds because decodeParsed
    // runs it before returning.
    auto parsed = json::parseWithFlatArrays(text, {"moves", "scrolls", "screenChanges"}, flat);
    return decodeParsed(std::move(parsed), "events.json", [&flat](const json::Reader& r) {
        EventLog e;
        // Moved, not copied. The triples mix times with coordinates, so the wider coordinate bound
        // applies to every number in the list.
        e.moves = takeBoundedNumbers(r.at("moves"), std::move(flat["moves"]), limits::kMaxCoordinate);
        e.clicks = readList<EventLog::Click>(r.at("clicks"), [](const json::Reader& c) {
            EventLog::Click k;
            k.t = timeOf(c.at("t"));
            k.x = numberIn(c.at("x"), -limits::kMaxCoordinate, limits::kMaxCoordinate);
            k.y = numberIn(c.at("y"), -limits::kMaxCoordinate, limits::kMaxCoordinate);
            auto button = c.at("button");
            int64_t b = button.asInt();
            // Tested in 64 bits before the cast, which could otherwise turn a huge number into a
            // plausible button.
            if (b < INT32_MIN || b > INT32_MAX) button.fail("the number is out of range");
            k.button = int(b);
            k.down = c.at("down").asBool();
            return k;
        });
        e.keys = readList<EventLog::Key>(r.at("keys"), [](const json::Reader& k) {
            EventLog::Key key;
            key.t = timeOf(k.at("t"));
            if (k.has("shortcut")) key.shortcut = k.at("shortcut").asString();
            return key;
        });
        e.scrolls = takeBoundedNumbers(r.at("scrolls"), std::move(flat["scrolls"]), limits::kMaxDuration);
        e.carets = readList<EventLog::Caret>(r.at("carets"), [](const json::Reader& c) {
            return EventLog::Caret{timeOf(c.at("t")), pointRect(c.at("rect"))};
        });
        e.cursors = readList<EventLog::CursorChange>(r.at("cursors"), [](const json::Reader& c) {
            return EventLog::CursorChange{timeOf(c.at("t")), c.at("id").asString()};
        });
        auto images = r.at("cursorImages");
        images.requireObject();
        if (images.raw().size() > limits::kMaxCursorImages)
            images.fail("more than " + std::to_string(limits::kMaxCursorImages) + " cursor pictures");
        for (auto it = images.raw().begin(); it != images.raw().end(); ++it) {
            // The ids are data, not fixed keys, so the loop walks the raw object and builds each
            // reader by hand. Adding the id to the path lets an error name the picture it
            // concerns.
            json::Reader img(it.value(), images.path() + "." + it.key());
            img.requireObject();
            auto size = img.at("size");
            Size points = sizeIn(size, 0, limits::kMaxCursorPointSide);
            // sizeIn lets 0 through, so empty pictures are excluded here: 0.5 by 16 points passes,
            // 0 by 16 does not.
            if (!(points.width > 0 && points.height > 0)) size.fail("expected a size with sides above 0");
            e.cursorImages[it.key()] = EventLog::CursorImage{img.at("file").asString(), points,
                                                             pointIn(img.at("hotSpot"), limits::kMaxCursorPointSide)};
        }
        e.windowFrames = readList<EventLog::WindowFrame>(r.at("windowFrames"), [](const json::Reader& f) {
            return EventLog::WindowFrame{timeOf(f.at("t")), pointRect(f.at("rect"))};
        });
        e.content = readList<EventLog::Content>(r.at("content"), [](const json::Reader& c) {
            // scaleOf makes each pointScale positive, so pixelsPerPoint never returns 0 for a log
            // decoded here.
            return EventLog::Content{timeOf(c.at("t")), pixelRect(c.at("rect")), scaleOf(c.at("pointScale"))};
        });
        if (r.has("screenChanges"))
            e.screenChanges = takeBoundedNumbers(r.at("screenChanges"), std::move(flat["screenChanges"]),
                                                 limits::kMaxDuration);
        if (r.has("passwordFields"))
            e.passwordFields = readList<EventLog::PasswordField>(r.at("passwordFields"), [](const json::Reader& f) {
                return EventLog::PasswordField{timeOf(f.at("t")), pointRect(f.at("rect"))};
            });
        return e;
    });
}

// --- Load and save

Result<RecordingMeta> Recording::loadMeta(const fs::path& folder) {
    // `within` makes the read fail for a file that lies outside the bundle, for instance through a
    // link.
    auto text = readFile(folder / "meta.json", {.within = folder});
    if (!text) return text.error();
    return decodeMeta(*text);
}

Result<Recording> Recording::load(const fs::path& folder) {
    // meta.json goes first: when it is damaged, the much larger event log is not read. The
    // Recording is built only once both have decoded.
    auto meta = loadMeta(folder);
    if (!meta) return meta.error();
    auto text = readFile(folder / "events.json", {.within = folder});
    if (!text) return text.error();
    auto events = decodeEvents(*text);
    if (!events) return events.error();
    return Recording(folder, std::move(*meta), std::move(*events));
}

Status Recording::save() const {
    // Both documents are encoded before either is written, so a number that can't be encoded
    // leaves both files untouched. The writes themselves are separate: if the second fails,
    // meta.json is already new.
    auto meta_ = encodeMeta(meta);
    if (!meta_) return meta_.error();
    auto events_ = encodeEvents(events);
    if (!events_) return events_.error();
    if (auto s = writeFileAtomically(folder / "meta.json", *meta_); !s) return s;
    return writeFileAtomically(folder / "events.json", *events_);
}

Result<std::optional<std::string>> readOptionalFile(const Recording& recording, const char* name, uint64_t maxBytes) {
    const fs::path path = recording.folder / name;
    std::error_code ec;
    // The error_code form doesn't throw. An absent file is a success with an empty optional, which
    // callers such as LookFile::load tell apart from an error.
    if (!fs::exists(path, ec)) return std::optional<std::string>();
    auto bytes = readFile(path, {.maxBytes = maxBytes, .within = recording.folder});
    if (!bytes) return bytes.error();
    return std::optional<std::string>(std::move(*bytes));
}

bool isBundleInput(const fs::path& folder, const fs::path& path) {
    static const char* const kInputs[] = {"meta.json",       "events.json", "zooms.json", "trim.json",    "look.json",
                                          "redactions.json", "screen.mov",  "camera.mov", "system.caf",   "mic.caf",
                                          "system.log",      "mic.log",     "sound.json", kEventsNoteFile};
    std::error_code ec;
    // Made absolute, then cleared of links and "..", so that different spellings compare equal:
    // cursors/../meta.json becomes meta.json in the bundle. The weak form also takes a path whose
    // last parts don't exist yet, as is usual for an output.
    fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return false;
    // Anything directly inside cursors/ counts, whatever its name and whether or not it exists.
    if (target.parent_path() == base / "cursors") return true;
    bool exists = fs::exists(path, ec);
    for (const char* name : kInputs) {
        fs::path input = base / name;
        // Comparing paths also catches an input that isn't there yet, such as a look.json not
        // written so far.
        if (target == input) return true;
        // A hard link has a path of its own but is the same file.
        std::error_code eq;
        // Needs both files to exist. An input this recording lacks sets `eq` and gives false, and
        // the loop goes on to the next name.
        if (exists && fs::equivalent(path, input, eq)) return true;
    }
    return false;
}

// --- Time queries

namespace {
// The entry in effect at t: the last one whose t is at or before t; the first when t precedes all.
template <typename T>
const T& inEffect(const std::vector<T>& list, double t) {
    // Finds the first entry later than t and steps back one. With times 1, 4, 9, t = 4 gives the
    // entry at 4, 3.9 the one at 1, and 0.5 the first. Of entries with equal times the last wins.
    // The list must be sorted by time and not empty; callers test for emptiness first. The result
    // refers into the list.
    auto it = std::upper_bound(list.begin(), list.end(), t, [](double time, const T& e) { return time < e.t; });
    return it == list.begin() ? list.front() : *(it - 1);
}
}  // namespace

// Only a window can move while it is recorded, so only that kind consults the log; a display or an
// area keeps its captureRect throughout.
Rect Recording::captureFrame(double t) const {
    if (meta.kind == CaptureKind::window && !events.windowFrames.empty()) return inEffect(events.windowFrames, t).rect;
    return meta.captureRect;
}

Rect Recording::contentRect(double t) const {
    if (meta.kind == CaptureKind::window && !events.content.empty()) return inEffect(events.content, t).rect;
    // Without logged content the recording fills the whole video frame.
    return Rect({0, 0}, meta.videoSize);
}

double Recording::pixelsPerPoint(double t) const {
    if (meta.kind == CaptureKind::window && !events.content.empty()) return inEffect(events.content, t).pointScale;
    return meta.scale;
}

// Takes the offset of p from the captured frame's corner, scales it to video pixels and, for a
// window with logged content, adds the content's corner. With the frame at (100, 50), content at
// (20, 10) and scale 2, the point (130, 70) gives (20 + 2 * 30, 10 + 2 * 20) = (80, 50). The
// result isn't clamped: a point outside the frame can land outside the picture.
Point Recording::videoPoint(Point p, double t) const {
    Rect f = captureFrame(t);
    if (meta.kind == CaptureKind::window && !events.content.empty()) {
        const auto& c = inEffect(events.content, t);
        return {c.rect.minX() + c.pointScale * (p.x - f.minX()), c.rect.minY() + c.pointScale * (p.y - f.minY())};
    }
    // Here the frame's corner is pixel (0, 0), so nothing is added: the same point at scale 2
    // gives (60, 40).
    return {(p.x - f.minX()) * meta.scale, (p.y - f.minY()) * meta.scale};
}

}  // namespace travo
