#pragma once
// The capture-and-export failures that the media engine raises itself. They carry the same
// domain, codes and texts as the capture module's CaptureError (which sits above this module and
// cannot be included here), so callers branch on them the same way.

#include <string>

#include "Base/Error.h"

namespace travo::media_error {

inline constexpr const char* kDomain = "CaptureError";
inline constexpr int kWriterFailed = 1;
inline constexpr int kNoFrames = 3;

inline Error writerFailed(const std::string& detail) {
    return Error("Couldn't write the recording: " + detail, kDomain, kWriterFailed);
}
inline Error noFrames() { return Error("The screen never sent a frame.", kDomain, kNoFrames); }

// The compositor's failure for a request without its instruction, screen frame or buffer.
inline Error missingFrame() { return Error("Missing frame", "Travo", 1); }

}  // namespace travo::media_error
