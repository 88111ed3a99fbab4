// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"

#include <cerrno>

namespace travo {

namespace {

struct Entry {
    ErrorKind kind;
    const char* domain;
    int code;
    const char* before;  // the text before the detail
    const char* after;   // and after it
};

// The domains and codes stay those the messages have always carried, so logs and older callers
// read them the same way; nobody branches on them.
constexpr Entry kTable[] = {
    {ErrorKind::writerFailed, "CaptureError", 1, "Couldn't write the recording: ", ""},
    {ErrorKind::targetGone, "CaptureError", 2, "The window or display to record isn't available any more.", ""},
    {ErrorKind::noFrames, "CaptureError", 3, "The screen never sent a frame.", ""},
    {ErrorKind::readFailed, "CaptureError", 4, "Couldn't read the recording: ", ""},
    {ErrorKind::missingFrame, "Travo", 1, "Missing frame", ""},
    {ErrorKind::noVideoTrack, "Media", 2, "", " has no video track"},
    {ErrorKind::cancelled, "Media", 3, "The export was cancelled.", ""},
    {ErrorKind::diskFull, "CaptureError", 5, "The disk is full: ", ""},
};

}  // namespace

Error::Error(ErrorKind k, const std::string& detail) : kind(k) {
    for (const Entry& e : kTable) {
        if (e.kind != k) continue;
        message = std::string(e.before) + detail + e.after;
        domain = e.domain;
        code = e.code;
        return;
    }
    message = detail;
}

bool isOutOfSpace(const Error& error) {
    if (error.is(ErrorKind::diskFull)) return true;
    if (error.domain == "FFmpeg") return error.code == -ENOSPC || error.code == -EDQUOT;
    if (error.domain == "CafWriter" || error.domain == "System") return error.code == ENOSPC || error.code == EDQUOT;
    return false;
}

}  // namespace travo
