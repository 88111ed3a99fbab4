#include <X11/Xlib.h>

#include "XUndefs.h"
#include "XDisplay.h"

namespace travo::x11 {

void DisplayCloser::operator()(_XDisplay* d) const {
    if (d) XCloseDisplay(d);
}

DisplayPtr openDisplay(const std::string& name) {
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

}  // namespace travo::x11
