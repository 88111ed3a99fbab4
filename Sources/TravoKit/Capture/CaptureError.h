#pragma once
// The failures of capture (shared with the exporter), each with its user-facing description.
// They travel as travo::Error with domain kCaptureErrorDomain and one of the codes below, so a
// caller can branch on the case and show `message` as it is.

#include <string>

#include "Base/Error.h"

namespace travo {

inline constexpr const char* kCaptureErrorDomain = "CaptureError";

enum class CaptureErrorCode { writerFailed = 1, targetGone = 2, noFrames = 3 };

namespace CaptureError {

// "Couldn't write the recording: " followed by `detail`.
inline Error writerFailed(const std::string& detail) {
    return Error("Couldn't write the recording: " + detail, kCaptureErrorDomain, int(CaptureErrorCode::writerFailed));
}
inline Error targetGone() {
    return Error("The window or display to record isn't available any more.", kCaptureErrorDomain,
                 int(CaptureErrorCode::targetGone));
}
inline Error noFrames() {
    return Error("The screen never sent a frame.", kCaptureErrorDomain, int(CaptureErrorCode::noFrames));
}

inline bool is(const Error& e, CaptureErrorCode code) {
    return e.domain == kCaptureErrorDomain && e.code == int(code);
}

}  // namespace CaptureError
}  // namespace travo
