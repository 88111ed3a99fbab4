// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Listing.h"

#include <fstream>

#include <unistd.h>
#include <xcb/randr.h>

namespace travo::platform {

namespace {

// Asks the X server about monitors and windows and turns the replies into plain values. A snapshot
// runs in order: monitors() yields the list, rootOrigin() picks the corner that becomes global (0,
// 0), and describeWindow() takes that point for each id from clientWindows(). Nothing is cached
// between these functions, so a window may vanish after it was listed; describeWindow() then
// returns none.
std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) return {};
    // std::string keeps trailing NULs and counts them, so without the trimming a title of NULs
    // alone would not be empty() and the fallback to WM_NAME would not run.
    std::string s(bytes->begin(), bytes->end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

std::string processName(int64_t pid) {
    // When the process has gone or /proc is unreadable, getline fails and the name stays empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The EWMH window type as a layer: 0 for application windows, else where the type would stack.
// An untyped window counts as normal (the EWMH default for managed windows).
int windowLayer(XcbConnection& c, xcb_window_t w) {
    auto types = c.cardinals(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    if (!types || types->empty()) return 0;
    struct Kind {
        const char* name;
        int layer;
    };
    static constexpr Kind kinds[] = {
        {"_NET_WM_WINDOW_TYPE_NORMAL", 0},         {"_NET_WM_WINDOW_TYPE_DIALOG", 0},
        {"_NET_WM_WINDOW_TYPE_UTILITY", 0},        {"_NET_WM_WINDOW_TYPE_TOOLBAR", 0},
        {"_NET_WM_WINDOW_TYPE_SPLASH", 0},         {"_NET_WM_WINDOW_TYPE_DESKTOP", -1},
        {"_NET_WM_WINDOW_TYPE_DOCK", 20},          {"_NET_WM_WINDOW_TYPE_MENU", 24},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", 24}, {"_NET_WM_WINDOW_TYPE_POPUP_MENU", 24},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", 25},       {"_NET_WM_WINDOW_TYPE_NOTIFICATION", 25},
        {"_NET_WM_WINDOW_TYPE_COMBO", 24},         {"_NET_WM_WINDOW_TYPE_DND", 25},
    };
    // The first type the window lists that we know is the one it means.
    for (uint32_t t : *types) {
        // Unknown types are skipped, not taken as normal: an unknown type followed by DOCK gives
        // 20.
        std::string name = c.atomName(t);
        for (const auto& k : kinds)
            if (name == k.name) return k.layer;
    }
    return 0;
}
}  // namespace

std::vector<Monitor> monitors(XcbConnection& c) {
    std::vector<Monitor> out;
    // The final 1 asks for active monitors only.
    XcbReply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(c.get(),
                                                                            xcb_randr_get_monitors(c.get(), c.root(), 1),
                                                                            nullptr));
    if (r) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            // The name atom doubles as the id, which a running stream looks up again to see
            // whether its monitor still exists.
            out.push_back({m->name, Rect(m->x, m->y, m->width, m->height), c.atomName(m->name), m->primary != 0});
        }
    }
    // This entry also keeps the list from ever being empty, which rootOrigin() relies on.
    if (out.empty())  // no RandR: the whole screen is one display
        out.push_back({1, Rect(0, 0, c.screen()->width_in_pixels, c.screen()->height_in_pixels), "screen", true});
    return out;
}

// Needs a non-empty list, since the last resort is front(). With no primary monitor, one at (0, 0)
// wins over an earlier one at (1920, 0).
Point rootOrigin(const std::vector<Monitor>& ms) {
    for (const auto& m : ms)
        if (m.primary) return m.rootRect.origin;
    for (const auto& m : ms)
        if (m.rootRect.origin == Point{0, 0}) return {0, 0};
    return ms.front().rootRect.origin;
}

std::optional<CapturableWindow> describeWindow(XcbConnection& c, xcb_window_t w, Point origin) {
    auto* conn = c.get();
    XcbReply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(conn,
                                                                                      xcb_get_window_attributes(conn, w),
                                                                                      nullptr));
    XcbReply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr));
    // xcb_get_geometry gives a position relative to the parent, which is often the window
    // manager's frame, so the window's own (0, 0) is translated to the root instead.
    XcbReply<xcb_translate_coordinates_reply_t> pos(
        xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, c.root(), 0, 0), nullptr));
    if (!attrs || !geo || !pos) return std::nullopt;
    CapturableWindow sw;
    sw.id = w;
    // With the origin at (1920, 0), a window at root (2020, 150) gets the frame position (100,
    // 150).
    sw.frame = Rect(pos->dst_x - origin.x, pos->dst_y - origin.y, geo->width, geo->height);
    // Viewable means that the window and all its ancestors are mapped; a minimised window is still
    // described, but as off screen.
    sw.onScreen = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    sw.title = text(c.property(w, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING")));
    if (sw.title.empty()) sw.title = text(c.property(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY));
    if (auto pid = c.cardinals(w, "_NET_WM_PID", XCB_ATOM_CARDINAL); pid && !pid->empty()) sw.pid = (*pid)[0];
    if (auto cls = c.property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        // "instance\0Class\0": the class names the application.
        std::string both(cls->begin(), cls->end());
        size_t nul = both.find('\0');
        // For "term\0Terminal\0", nul is 4, so the copy starts at 5 and text() drops the closing
        // NUL.
        if (nul != std::string::npos) sw.appName = text(std::vector<uint8_t>(both.begin() + long(nul) + 1, both.end()));
    }
    if (sw.appName.empty() && sw.pid > 0) sw.appName = processName(sw.pid);
    sw.ownedByUs = sw.pid == int64_t(getpid());
    sw.decoratedFrame = sw.frame;
    // EWMH orders the extents left, right, top, bottom. A frame at (100, 150) of 800 x 600 with
    // extents 1, 1, 30, 1 becomes (99, 120) of 802 x 631.
    if (auto e = c.cardinals(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL); e && e->size() == 4) {
        double left = (*e)[0], right = (*e)[1], top = (*e)[2], bottom = (*e)[3];
        sw.decoratedFrame = Rect(sw.frame.minX() - left, sw.frame.minY() - top, sw.frame.width() + left + right,
                                 sw.frame.height() + top + bottom);
    }
    sw.layer = windowLayer(c, w);
    // The property spans the full 32 bits: 0xffffffff is opaque and 0x7fffffff about half.
    if (auto opacity = c.cardinals(w, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL); opacity && !opacity->empty())
        sw.alpha = double((*opacity)[0]) / 0xffffffffu;
    return sw;
}

std::vector<xcb_window_t> clientWindows(XcbConnection& c) {
    // The stacking list is preferred because _NET_CLIENT_LIST is in mapping order; reversed, that
    // gives the newest window first.
    for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
        if (auto list = c.cardinals(c.root(), name, XCB_ATOM_WINDOW)) {
            std::vector<xcb_window_t> out(list->rbegin(), list->rend());  // front to back
            return out;
        }
    }
    // No EWMH window manager: mapped top-level windows that are not override-redirect.
    std::vector<xcb_window_t> out;
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
    if (!tree) return out;
    xcb_window_t* kids = xcb_query_tree_children(tree.get());
    // The server returns children bottom to top, so walking backwards gives front to back.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        XcbReply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), kids[i]), nullptr));
        // The reply is null when a child was destroyed after the tree was read.
        if (a && !a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(kids[i]);
    }
    return out;
}

}  // namespace travo::platform
