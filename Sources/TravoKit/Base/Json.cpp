// SPDX-License-Identifier: GPL-3.0-or-later
#include "Json.h"

#include <algorithm>
#include <optional>

#include <charconv>
#include <cmath>

namespace travo::json {
namespace {

void appendString(std::string& out, const std::string& s) {
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

template <typename J>
bool appendValue(std::string& out, const J& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null: out += "null"; return true;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; return true;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<int64_t>()); return true;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<uint64_t>()); return true;
    case nlohmann::json::value_t::number_float: {
        double d = v.template get<double>();
        if (!std::isfinite(d)) return false;
        if (d == 0) d = 0;  // no "-0"
        char buf[32];
        // The shortest text that reads back to the same double (Ryu-style, no trailing ".0").
        auto res = std::to_chars(buf, buf + sizeof buf, d);
        out.append(buf, res.ptr);
        return true;
    }
    case nlohmann::json::value_t::string: appendString(out, v.template get_ref<const std::string&>()); return true;
    case nlohmann::json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first) out.push_back(',');
            first = false;
            if (!appendValue(out, e)) return false;
        }
        out.push_back(']');
        return true;
    }
    case nlohmann::json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out.push_back(',');
            first = false;
            appendString(out, it.key());
            out.push_back(':');
            if (!appendValue(out, it.value())) return false;
        }
        out.push_back('}');
        return true;
    }
    default: return false;
    }
}

template <typename J>
Result<std::string> writeImpl(const J& v) {
    std::string out;
    if (!appendValue(out, v)) return Error("a number isn't finite, so it can't be written as JSON");
    return out;
}

}  // namespace

Result<std::string> write(const Value& value) { return writeImpl(value); }
Result<std::string> write(const OrderedValue& value) { return writeImpl(value); }

Result<Value> parse(std::string_view text) {
    try {
        return Value::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep the position and reason.
        if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
            what = what.substr(pos + 2);
        return Error("not valid JSON (" + what + ")");
    }
}

namespace {

// Builds the document through nlohmann's own DOM builder, except for the flat arrays of the top
// level object, whose numbers it keeps aside.
class FlatArraysSax {
public:
    using DomParser = nlohmann::detail::json_sax_dom_parser<Value>;

    FlatArraysSax(Value& root, const std::vector<std::string>& flat, std::map<std::string, std::vector<double>>& numbers)
        : dom_(root, true), flat_(flat), numbers_(numbers) {}

    bool null() { return collecting_ ? notANumber() : dom_.null(); }
    bool boolean(bool b) { return collecting_ ? notANumber() : dom_.boolean(b); }
    bool number_integer(Value::number_integer_t n) { return collecting_ ? add(double(n)) : dom_.number_integer(n); }
    bool number_unsigned(Value::number_unsigned_t n) { return collecting_ ? add(double(n)) : dom_.number_unsigned(n); }
    bool number_float(Value::number_float_t n, const Value::string_t& s) {
        return collecting_ ? add(n) : dom_.number_float(n, s);
    }
    bool string(Value::string_t& s) { return collecting_ ? notANumber() : dom_.string(s); }
    bool binary(Value::binary_t& b) { return collecting_ ? notANumber() : dom_.binary(b); }
    bool start_object(std::size_t n) {
        if (collecting_) return notANumber();
        ++depth_;
        return dom_.start_object(n);
    }
    bool key(Value::string_t& k) {
        if (depth_ == 1) key_ = k;
        return dom_.key(k);
    }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (collecting_) return notANumber();
        if (depth_ == 1 && std::find(flat_.begin(), flat_.end(), key_) != flat_.end()) {
            collecting_ = &numbers_[key_];
            collecting_->clear();
            return dom_.start_array(0) && dom_.end_array();
        }
        ++depth_;
        return dom_.start_array(n);
    }
    bool end_array() {
        if (collecting_) {
            collecting_->shrink_to_fit();
            collecting_ = nullptr;
            return true;
        }
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(position, token, e);
    }

    const std::optional<std::string>& failure() const { return failure_; }

private:
    bool add(double d) {
        collecting_->push_back(d);
        return true;
    }
    bool notANumber() {
        failure_ = "key \"" + key_ + "\": expected an array of numbers";
        return false;
    }

    DomParser dom_;
    const std::vector<std::string>& flat_;
    std::map<std::string, std::vector<double>>& numbers_;
    int depth_ = 0;
    std::string key_;
    std::vector<double>* collecting_ = nullptr;
    std::optional<std::string> failure_;
};

}  // namespace

Result<Value> parseWithFlatArrays(std::string_view text, const std::vector<std::string>& flat,
                                  std::map<std::string, std::vector<double>>& numbers) {
    Value root;
    FlatArraysSax sax(root, flat, numbers);
    try {
        const bool parsed = Value::sax_parse(text.begin(), text.end(), &sax);
        if (sax.failure()) return Error(*sax.failure());
        if (!parsed) return Error("not valid JSON");
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
            what = what.substr(pos + 2);
        return Error("not valid JSON (" + what + ")");
    }
    return root;
}

Value point(Point p) { return Value::array({number(p.x), number(p.y)}); }
Value size(Size s) { return Value::array({number(s.width), number(s.height)}); }
Value rect(const Rect& r) { return Value::array({point(r.origin), size(r.size)}); }

// --- Reader

void Reader::fail(const std::string& what) const {
    if (path_.empty()) throw DecodeFailure{what};
    throw DecodeFailure{"key \"" + path_ + "\": " + what};
}

bool Reader::has(const char* key) const { return v_.is_object() && v_.contains(key); }

Reader Reader::at(const char* key) const {
    requireObject();
    auto it = v_.find(key);
    std::string sub = path_.empty() ? std::string(key) : path_ + "." + key;
    if (it == v_.end()) throw DecodeFailure{"key \"" + sub + "\" is missing"};
    return Reader(*it, sub);
}

Reader Reader::at(size_t index) const {
    requireArray();
    if (index >= v_.size()) fail("index " + std::to_string(index) + " is out of range");
    return Reader(v_[index], path_ + "[" + std::to_string(index) + "]");
}

void Reader::requireObject() const {
    if (!v_.is_object()) fail("expected an object");
}
void Reader::requireArray() const {
    if (!v_.is_array()) fail("expected an array");
}
size_t Reader::arraySize() const {
    requireArray();
    return v_.size();
}

double Reader::asDouble() const {
    if (!v_.is_number()) fail("expected a number");
    double d = v_.get<double>();
    if (!std::isfinite(d)) fail("the number is out of range");
    return d;
}

int64_t Reader::asInt() const {
    if (v_.is_number_integer()) return v_.get<int64_t>();
    if (v_.is_number_unsigned()) {
        uint64_t u = v_.get<uint64_t>();
        if (u > uint64_t(INT64_MAX)) fail("the number is out of range");
        return int64_t(u);
    }
    if (v_.is_number_float()) {
        double d = v_.get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18) fail("expected a whole number");
        return int64_t(d);
    }
    fail("expected a whole number");
}

bool Reader::asBool() const {
    if (!v_.is_boolean()) fail("expected true or false");
    return v_.get<bool>();
}

std::string Reader::asString() const {
    if (!v_.is_string()) fail("expected a string");
    return v_.get<std::string>();
}

Point Reader::asPoint() const {
    if (!v_.is_array() || v_.size() != 2) fail("expected a point [x, y]");
    return {at(size_t(0)).asDouble(), at(size_t(1)).asDouble()};
}

Size Reader::asSize() const {
    if (!v_.is_array() || v_.size() != 2) fail("expected a size [width, height]");
    return {at(size_t(0)).asDouble(), at(size_t(1)).asDouble()};
}

Rect Reader::asRect() const {
    if (!v_.is_array() || v_.size() != 2) fail("expected a rectangle [[x, y], [width, height]]");
    return {at(size_t(0)).asPoint(), at(size_t(1)).asSize()};
}

}  // namespace travo::json
