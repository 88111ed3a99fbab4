// SPDX-License-Identifier: GPL-3.0-or-later
#include "XcbConnection.h"

#include <cstring>

namespace travo::platform {

Result<std::unique_ptr<XcbConnection>> XcbConnection::open() {
    int screenIndex = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenIndex);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn) xcb_disconnect(conn);
        const char* name = std::getenv("DISPLAY");
        return Error(std::string("Couldn't connect to the X display") + (name ? std::string(" ") + name : "") +
                         ". Zentrope records X11 desktops; is DISPLAY set?",
                     "X11");
    }
    std::unique_ptr<XcbConnection> c(new XcbConnection());
    c->conn_ = conn;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenIndex && it.rem; ++i) xcb_screen_next(&it);
    c->screen_ = it.data;
    if (!c->screen_) return Error("The X display has no screen.", "X11");
    return c;
}

XcbConnection::~XcbConnection() {
    if (conn_) xcb_disconnect(conn_);
}

xcb_atom_t XcbConnection::atom(const char* name) {
    XcbReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<std::vector<uint8_t>> XcbConnection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                            uint32_t maxLongs) {
    XcbReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, window, property, type, 0, maxLongs), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
    int len = xcb_get_property_value_length(r.get());
    auto* data = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
    return std::vector<uint8_t>(data, data + len);
}

std::optional<std::vector<uint32_t>> XcbConnection::cardinals(xcb_window_t window, const char* name, xcb_atom_t type) {
    auto bytes = property(window, atom(name), type);
    if (!bytes) return std::nullopt;
    std::vector<uint32_t> out(bytes->size() / 4);
    // An empty property has no buffer at all, and memcpy from null is undefined even for 0 bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes->data(), out.size() * 4);
    return out;
}

std::string XcbConnection::atomName(xcb_atom_t a) {
    XcbReply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, a), nullptr));
    if (!r) return {};
    return std::string(xcb_get_atom_name_name(r.get()), size_t(xcb_get_atom_name_name_length(r.get())));
}

}  // namespace travo::platform
