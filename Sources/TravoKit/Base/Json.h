// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON text for the bundle files and the stored look.
//
// Writing: compact, numbers in the shortest form that reads back to the same double, and a
// non-finite number fails the write. `nlohmann::json` keeps object keys sorted in byte order
// (bundle files); `nlohmann::ordered_json` keeps them in insertion order (the stored look).
//
// Reading: `JsonReader` decodes strictly and names the file and the key path of the first
// failure ("meta.json: key \"captureRect\": expected a rectangle [[x, y], [width, height]]").

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Error.h"
#include "Geometry.h"

namespace travo::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

Result<std::string> write(const Value& value);
Result<std::string> write(const OrderedValue& value);

// Parses text; the error carries the parser's own position and reason.
Result<Value> parse(std::string_view text);

// Parses a document whose top-level object holds long arrays of plain numbers (events.json's
// moves): the arrays named in `flat` go straight into `numbers` (8 bytes a number) and stand in
// the document as empty arrays, so the rest decodes as before. Anything but a number in one of
// them fails, naming the key. A document held as JSON values would take 16 bytes a number and
// more, twice over while its arrays grow.
Result<Value> parseWithFlatArrays(std::string_view text, const std::vector<std::string>& flat,
                                  std::map<std::string, std::vector<double>>& numbers);

Value point(Point p);
Value size(Size s);
Value rect(const Rect& r);
// A double as a JSON number. Integral values stay doubles so that they print without ".0".
inline Value number(double d) { return Value(d); }

// Thrown inside decoders and turned into an Error at the decoding boundary; never escapes a module.
struct DecodeFailure {
    std::string message;
};

// Strict typed access to a decoded document. Each accessor throws DecodeFailure naming the key.
class Reader {
public:
    explicit Reader(const Value& v, std::string path = {}) : v_(v), path_(std::move(path)) {}

    const Value& raw() const { return v_; }
    const std::string& path() const { return path_; }

    bool has(const char* key) const;
    Reader at(const char* key) const;  // required key
    Reader at(size_t index) const;

    void requireObject() const;
    void requireArray() const;
    size_t arraySize() const;

    double asDouble() const;  // finite numbers only
    int64_t asInt() const;    // integral numbers within int64 range
    bool asBool() const;
    std::string asString() const;
    Point asPoint() const;
    Size asSize() const;
    Rect asRect() const;

    [[noreturn]] void fail(const std::string& what) const;

private:
    const Value& v_;
    std::string path_;
};

}  // namespace travo::json
