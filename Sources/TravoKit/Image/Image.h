// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lazily evaluated images: an extent plus a recipe. Nothing is computed until an ImageRenderer
// renders the image into a pixel buffer.
//
// Coordinates: pixels with the origin at the bottom-left, y upwards. Colour: premultiplied,
// sRGB, 8 bits per channel at rest; the evaluator keeps more precision where images are summed.
//
// The recipe keeps a normal form that the evaluator can run fast: every source (a bitmap, a
// decoded video frame, a solid colour) sits in a leaf that carries its own axis-aligned
// transform, sampling filter, clamp, crop, rounded-rectangle mask and alpha; compositing nodes
// (source-over stacks and weighted sums) sit above the leaves. Transforms and crops are pushed
// down to the leaves, so a chain of operations costs nothing until render time.
//
// Supported transforms are axis-aligned: scale (either sign, so flips are included) and
// translate. That is every transform the renderer uses.
//
// Thread-safety: Image values are immutable and cheap to copy; build and share them on any thread.

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "Base/Geometry.h"
#include "Bitmap.h"
#include "SourceFrame.h"

namespace travo {

// Premultiplied colour with components in 0...1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    static Color rgb(double r, double g, double b, double a = 1) {
        return {float(r * a), float(g * a), float(b * a), float(a)};
    }
    static Color hex(uint32_t rgb, double a = 1) {
        return Color::rgb(((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, a);
    }
};

// Axis-aligned affine transform: x' = sx * x + tx, y' = sy * y + ty.
struct AxisTransform {
    double sx = 1, sy = 1, tx = 0, ty = 0;

    static AxisTransform translation(double x, double y) { return {1, 1, x, y}; }
    static AxisTransform scale(double s) { return {s, s, 0, 0}; }
    static AxisTransform scale(double x, double y) { return {x, y, 0, 0}; }
    // Applies `this`, then `next`.
    AxisTransform then(const AxisTransform& next) const {
        return {sx * next.sx, sy * next.sy, tx * next.sx + next.tx, ty * next.sy + next.ty};
    }
    Point apply(Point p) const { return {sx * p.x + tx, sy * p.y + ty}; }
    Rect apply(const Rect& r) const;
    bool isIdentity() const { return sx == 1 && sy == 1 && tx == 0 && ty == 0; }
};

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline Rect infiniteRect() { return {-kInfinity / 2, -kInfinity / 2, kInfinity, kInfinity}; }
bool isInfinite(const Rect& r);

struct RoundedRect {
    Rect rect;
    double radius = 0;
};

enum class Sampling { bilinear, tent, lanczos };

namespace image_detail {
struct Node;
}

class Image {
public:
    Image();  // empty: transparent, zero extent

    static Image empty() { return {}; }
    static Image bitmap(BitmapRef bitmap);
    static Image frame(const SourceFrame& frame);
    // An infinite plane of one colour.
    static Image color(Color c);
    // A shape filled with one colour, anti-aliased.
    static Image roundedRect(const RoundedRect& shape, Color c);

    Rect extent() const;
    bool isEmpty() const;

    Image cropped(const Rect& r) const;
    Image transformed(const AxisTransform& t) const;
    Image translated(double x, double y) const { return transformed(AxisTransform::translation(x, y)); }
    // Bilinear sampling under scale; scaling by a and flipping are both transforms.
    Image scaled(double s) const { return transformed(AxisTransform::scale(s)); }
    // Repeats the edge pixels outwards: the extent becomes infinite.
    Image clampedToExtent() const;
    // Scales by `s` about the origin with a Lanczos filter when s < 0.999, else bilinearly.
    Image lanczosScaled(double s) const;
    // The same with a triangle filter widened to the reduction: no aliasing and about a third of
    // the taps at the sizes a preview shrinks by, a little softer. For pictures shown, not kept.
    Image tentScaled(double s) const;
    // `this` source-over `below`.
    Image composited(const Image& below) const;
    // Channel-wise sum.
    Image added(const Image& other) const;
    // Multiplies every premultiplied channel by w (the alpha row (0, 0, 0, w) of a colour
    // matrix applied to unpremultiplied colour).
    Image alphaMultiplied(double w) const;
    // Keeps the image inside an anti-aliased rounded rectangle (the alpha of a white rounded
    // rectangle used as a mask), transparent outside.
    Image masked(const RoundedRect& shape) const;

    const std::shared_ptr<const image_detail::Node>& node() const { return node_; }
    explicit Image(std::shared_ptr<const image_detail::Node> n) : node_(std::move(n)) {}

private:
    std::shared_ptr<const image_detail::Node> node_;
};

namespace image_detail {

struct Leaf {
    enum class Kind { bitmap, frame, color };
    Kind kind = Kind::color;
    BitmapRef bitmap;
    SourceFrame frame;
    Color color;
    Size sourceSize;          // bitmap or frame pixel size
    AxisTransform transform;  // source image space -> image space
    Sampling sampling = Sampling::bilinear;
    bool clamp = false;               // repeat the edge of `sourceRect` outwards
    Rect sourceRect;                  // source image space: the part of the source that exists
    Rect crop;                        // image space
    std::optional<RoundedRect> mask;  // image space
    float alpha = 1;
};

struct Node {
    enum class Kind { empty, leaf, over, sum };
    Kind kind = Kind::empty;
    Leaf leaf;                                   // leaf
    std::vector<Image> layers;                   // over: bottom first
    std::vector<std::pair<Image, float>> terms;  // sum: weighted images
};

}  // namespace image_detail

}  // namespace travo
