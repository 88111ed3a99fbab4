// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopInputSources.h"

#include "ATSPI/AtspiCaretSource.h"
#include "Capture/InputRecorder.h"
#include "X11/PointerPollSource.h"
#include "X11/X11Sources.h"
#include "X11/XRecordInputSource.h"
#include "X11/XkbKeyboard.h"

namespace travo::platform {

// Builds the recorder's set of desktop sources for one X display. The origin is read first and
// handed to the event, window, caret and pointer sources, so their positions share one reference
// point. The two lambdas hold copies of their values because they run after this call has
// returned.
InputSources makeInputSources(const std::string& displayName) {
    InputSources s;
    // Read once per run: moving the main display during a recording is not followed.
    Point origin = x11::rootOrigin(displayName);
    s.events = std::make_unique<x11::XRecordInputSource>(displayName, origin);
    s.fallbackEvents = std::make_unique<x11::PointerPollSource>(displayName, origin);
    s.cursor = std::make_unique<x11::XFixesCursorSource>(displayName);
    s.windows = std::make_unique<x11::X11WindowFrameSource>(displayName, origin);
    s.caret = atspi::AtspiCaretSource::create(origin);
    s.currentKeyLayout = [displayName] { return x11::currentKeyLayout(displayName); };
    s.pointerLocation = [displayName, origin] { return x11::pointerLocation(displayName, origin); };
    return s;
}

// Connects to nothing yet: the sources are built each time the returned factory runs, so every
// logger gets a fresh origin.
InputLoggerFactory inputRecorderFactory(const std::string& displayName) {
    return [displayName](const std::filesystem::path& cursorsFolder) -> std::unique_ptr<InputLogger> {
        return std::make_unique<InputRecorder>(cursorsFolder, makeInputSources(displayName));
    };
}

}  // namespace travo::platform
