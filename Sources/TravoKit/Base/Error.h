#pragma once
// Errors that leave the engine: a user-facing message plus where it came from.
//
// Anything that fails for reasons outside the program (files, devices, codecs) returns a
// Result<T>. The message is complete and readable on its own ("meta.json: key \"scale\": expected a
// number"); `domain` and `code` identify the failure for callers that branch on it.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace travo {

struct Error {
    std::string message;
    std::string domain = "Travo";
    int code = 0;

    Error() = default;
    explicit Error(std::string msg, std::string dom = "Travo", int c = 0)
        : message(std::move(msg)), domain(std::move(dom)), code(c) {}

    // A copy whose message starts with `context`, e.g. the file that failed.
    Error prefixed(const std::string& context) const {
        Error e = *this;
        e.message = context + ": " + message;
        return e;
    }
};

// Holds either a value or an Error. Deliberately small: the subset of std::expected we use.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Result of an operation that yields nothing but may fail.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design
    static Status success() { return {}; }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(!ok()); return *error_; }

private:
    std::optional<Error> error_;
};

}  // namespace travo
