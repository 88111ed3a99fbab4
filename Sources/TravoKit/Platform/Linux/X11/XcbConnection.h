// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small RAII helpers over XCB used by the X11 capture code: a connection, replies freed with
// free(), interned atoms and property reads.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "Base/Error.h"

namespace travo::platform {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

class XcbConnection {
public:
    static Result<std::unique_ptr<XcbConnection>> open();
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return conn_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    bool hasError() const { return xcb_connection_has_error(conn_) != 0; }

    xcb_atom_t atom(const char* name);
    // The property as bytes (any format), or nothing when absent.
    std::optional<std::vector<uint8_t>> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                 uint32_t maxLongs = 1u << 16);
    std::optional<std::vector<uint32_t>> cardinals(xcb_window_t window, const char* property, xcb_atom_t type);
    std::string atomName(xcb_atom_t atom);

private:
    XcbConnection() = default;
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace travo::platform
