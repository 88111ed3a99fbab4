// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop sources of the input recorder on Linux: X11 for events, cursor shapes, window
// frames, the keyboard layout and the pointer; AT-SPI for the text caret (absent when the
// accessibility bus can't be reached).

#include <string>

#include "Capture/InputLogger.h"
#include "Capture/InputSources.h"

namespace travo::platform {

// Sources for the X display `displayName` (empty: $DISPLAY).
InputSources makeInputSources(const std::string& displayName = {});

// What a RecordingSession plugs in to log real input: an InputRecorder on these sources.
InputLoggerFactory inputRecorderFactory(const std::string& displayName = {});

}  // namespace travo::platform
