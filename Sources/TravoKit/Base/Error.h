// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Errors that leave the engine: a user-facing message plus where it came from.
//
// Anything that fails for reasons outside the program (files, devices, codecs) returns a
// Result<T>. The message is complete and readable on its own ("meta.json: key \"scale\": expected a
// number"). Callers branch on `kind` only: the failures the engine names (ErrorKind, one table for
// every module, with their texts) say so there; everything else is ErrorKind::other, whose
// `domain` and `code` keep the source's own numbers (an FFmpeg code, an errno) for the log.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace travo {

// The failures that callers tell apart, shared by capture, media and the tools. Each has its
// user-facing text (ErrorKind's table in Error.cpp); a `detail` completes the texts that take one.
enum class ErrorKind {
    other,         // anything else: the message says it all
    writerFailed,  // "Couldn't write the recording: " + detail
    readFailed,    // "Couldn't read the recording: " + detail
    targetGone,    // "The window or display to record isn't available any more."
    noFrames,      // "The screen never sent a frame."
    missingFrame,  // "Missing frame": a frame request without its instruction, screen frame or buffer
    noVideoTrack,  // detail + " has no video track"
    cancelled,     // "The export was cancelled."
    diskFull,      // "The disk is full: " + detail
};

struct Error {
    std::string message;
    std::string domain = "Travo";
    int code = 0;
    ErrorKind kind = ErrorKind::other;

    Error() = default;
    explicit Error(std::string msg, std::string dom = "Travo", int c = 0)
        : message(std::move(msg)), domain(std::move(dom)), code(c) {}
    // One of the named failures, with its text (and `detail` where the text takes one).
    explicit Error(ErrorKind kind, const std::string& detail = {});

    bool is(ErrorKind k) const { return kind == k; }

    // A copy whose message starts with `context`, e.g. the file that failed.
    Error prefixed(const std::string& context) const {
        Error e = *this;
        e.message = context + ": " + message;
        return e;
    }
};

// Whether a failure is a file system out of room (ENOSPC, or EDQUOT: the user's quota), as the
// writers report it: an errno in `code` for the engine's own file writers ("CafWriter",
// "System"), FFmpeg's negated errno for FFmpeg's, or ErrorKind::diskFull once named so.
bool isOutOfSpace(const Error& error);

// Holds either a value or an Error. Deliberately small: the subset of std::expected we use.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }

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
    const Error& error() const {
        assert(!ok());
        return *error_;
    }

private:
    std::optional<Error> error_;
};

}  // namespace travo
