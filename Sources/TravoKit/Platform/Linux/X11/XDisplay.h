// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Owning handles for Xlib connections. Xlib's headers define macros (Status, Bool, None) that
// clash with the engine's names, so headers only forward-declare the display; .cpp files include
// the X headers first and then XUndefs.h.

#include <memory>
#include <string>

struct _XDisplay;

namespace travo::x11 {

struct DisplayCloser {
    void operator()(_XDisplay* d) const;
};
using DisplayPtr = std::unique_ptr<_XDisplay, DisplayCloser>;

// Opens a connection to `name` (empty: $DISPLAY); null when the server cannot be reached.
DisplayPtr openDisplay(const std::string& name = {});

}  // namespace travo::x11
