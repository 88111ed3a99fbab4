// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain geometry values. Which space a value lives in (screen points, video pixels, canvas
// pixels) is said by the name of the field or parameter that holds it, never by the type.

#include <algorithm>
#include <cmath>

namespace travo {

// Positions, extents and rectangles as doubles, with rectangle tests and operations built on the
// edges computed from origin and size. Nothing normalises or clamps, so a size may be negative,
// and equality is exact, without tolerance.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    Point center() const { return {midX(), midY()}; }
    // Written as negated comparisons so that a NaN side also counts as empty.
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    // Half-open: a 10 by 10 rectangle at the origin contains (0, 0) but not (10, 10), so adjoining
    // rectangles never share a point.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Strict comparisons: spans 0 to 10 and 10 to 20 only touch and don't intersect.
    bool intersects(const Rect& o) const {
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Without overlap the result is the zero rectangle at (0, 0), which keeps no position.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Negative amounts grow the rectangle. Insetting a width of 10 by 6 gives -2, which isEmpty
    // reports as empty.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace travo
