// SPDX-License-Identifier: GPL-3.0-or-later
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "XUndefs.h"
#include "X11Sources.h"

#include <cairo.h>
#include <cstring>

#include <cstdlib>
#include <xcb/randr.h>

namespace travo::x11 {

// --- Cursor

std::optional<CursorSnapshot> XFixesCursorSource::currentCursor() {
    // The display is opened on the first call and then kept. A failed open leaves display_ empty,
    // so the next call tries again, while the XFixes query runs once per opened display.
    if (!display_) {
        display_ = openDisplay(displayName_);
        if (!display_) return std::nullopt;
        int event = 0, error = 0;
        hasXFixes_ = XFixesQueryExtension(display_.get(), &event, &error);
    }
    if (!hasXFixes_) return std::nullopt;
    XFixesCursorImage* image = XFixesGetCursorImage(display_.get());
    if (!image) return std::nullopt;
    CursorSnapshot shape;
    CursorSnapshot::Representation rep;
    rep.widthPixels = image->width;
    rep.heightPixels = image->height;
    // Xlib hands the 32-bit ARGB pixels over as unsigned long, whatever the long's width.
    size_t count = size_t(image->width) * image->height;
    // The width and height are 16-bit values, so the size_t cast keeps their product from
    // overflowing int. The pixels are narrowed one by one because Xlib's array elements are
    // unsigned long, 8 bytes on 64-bit Linux; a plain memcpy would put a padding word after each
    // pixel.
    rep.argb.resize(count);
    for (size_t i = 0; i < count; ++i) rep.argb[i] = uint32_t(image->pixels[i]);
    shape.size = {double(image->width), double(image->height)};
    shape.hotSpot = {double(image->xhot), double(image->yhot)};
    shape.representations.push_back(std::move(rep));
    XFree(image);
    return shape;
}

// Copies the ARGB words into a cairo image surface and lets cairo encode it. Sizes that are not
// positive, or an argb array shorter than width times height, are refused first, so the row copies
// below can't read past the end of the array. Extra elements are ignored.
Status XFixesCursorSource::writePNG(const CursorSnapshot::Representation& image, const std::filesystem::path& path) {
    if (image.widthPixels <= 0 || image.heightPixels <= 0 ||
        image.argb.size() < size_t(image.widthPixels) * image.heightPixels)
        return Error("empty cursor image", "X11");
    // Cursor images are premultiplied ARGB, which is cairo's ARGB32 in native byte order.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.widthPixels, image.heightPixels);
    // cairo reports failure through the status of the surface it returns, not through null, so the
    // failed surface is still destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return Error("can't make a cursor picture", "cairo");
    }
    // cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards;
    // without them it may work from stale contents.
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Rows are copied one at a time because cairo chooses the stride, while the source rows are
    // packed at exactly width * 4 bytes.
    for (int y = 0; y < image.heightPixels; ++y)
        std::memcpy(pixels + size_t(y) * stride, image.argb.data() + size_t(y) * image.widthPixels,
                    size_t(image.widthPixels) * 4);
    cairo_surface_mark_dirty(surface);
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return Error(path.string() + ": " + cairo_status_to_string(status), "cairo");
    return Status::success();
}

// --- Window frame

X11WindowFrameSource::~X11WindowFrameSource() {
    if (connection_) xcb_disconnect(connection_);
}

// Gives the window's content area relative to origin_, without the X border. The result is empty
// when the connection fails, the window is gone or it isn't viewable, meaning that it or one of
// its ancestors is unmapped.
std::optional<Rect> X11WindowFrameSource::windowFrame(uint32_t windowID) {
    // xcb rather than Xlib: a window that vanished gives an error reply here instead of a call
    // to the process-wide Xlib error handler.
    if (!connection_) {
        connection_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            // xcb_connect returns an object even on failure, and it has to be released with
            // xcb_disconnect. Resetting the pointer lets the next call connect again.
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return std::nullopt;
        }
    }
    xcb_connection_t* c = connection_;
    // Both requests are sent before either reply is awaited, so they share one round trip to the
    // server.
    auto attributesCookie = xcb_get_window_attributes(c, windowID);
    auto geometryCookie = xcb_get_geometry(c, windowID);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    std::optional<Rect> frame;
    if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
        // The geometry's own x and y are relative to the parent, which is often a window manager's
        // frame, so the window's (0, 0) is translated to root coordinates instead.
        xcb_translate_coordinates_reply_t* position =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, windowID, geometry->root, 0, 0), nullptr);
        if (position) {
            // Root coordinates become relative to origin_: with origin_ at (1920, 0), a window at
            // root (2020, 50) gets x = 100 and y = 50.
            frame = Rect(position->dst_x - origin_.x, position->dst_y - origin_.y, geometry->width, geometry->height);
            free(position);
        }
    }
    // xcb replies are malloc'ed and belong to the caller. Either may be null here, which free
    // accepts.
    free(attributes);
    free(geometry);
    return frame;
}

// --- Pointer

Point rootOrigin(const std::string& displayName) {
    // Opens a connection for this one query and closes it again before returning. Any failure
    // leaves the origin at (0, 0).
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    Point origin;
    if (!xcb_connection_has_error(c)) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_randr_get_monitors_reply_t* r = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
        if (r) {
            std::optional<Point> primary, atZero, first;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem; xcb_randr_monitor_info_next(&it)) {
                Point p{double(it.data->x), double(it.data->y)};
                if (it.data->primary && !primary) primary = p;
                if (p == Point{0, 0}) atZero = p;
                if (!first) first = p;
            }
            // The primary monitor wins, then one placed at (0, 0), then the first listed. With
            // monitors at (0, 0) and (1920, 0) and the second marked primary, the origin is (1920,
            // 0).
            origin = primary ? *primary : atZero ? *atZero : first.value_or(Point{});
            free(r);
        }
    }
    xcb_disconnect(c);
    return origin;
}

// The origin is subtracted from the root position, so passing rootOrigin() puts the result in the
// same space as a windowFrame() computed with that origin.
std::optional<Point> pointerLocation(const std::string& displayName, Point origin) {
    DisplayPtr display = openDisplay(displayName);
    if (!display) return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // XQueryPointer returns False when the pointer is on another X screen than the given root
    // window; that counts as no location.
    if (!XQueryPointer(display.get(), DefaultRootWindow(display.get()), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    return Point{rootX - origin.x, rootY - origin.y};
}

// A failed query gives (0, 0), which looks the same as a pointer at the origin. Callers that must
// tell the two apart need pointerLocation.
Point globalMouseLocation() { return pointerLocation({}, rootOrigin()).value_or(Point{}); }

}  // namespace travo::x11
