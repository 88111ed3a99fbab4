// SPDX-License-Identifier: GPL-3.0-or-later
#include "Image.h"

#include <cmath>

namespace travo {

using image_detail::Leaf;
using image_detail::Node;

// Describes pictures as trees that are built now and rendered elsewhere. A leaf holds a bitmap,
// frame or colour with its transform, crop, mask, alpha and sampling; inner nodes stack layers or
// add weighted terms. The editing methods leave their image untouched and return a new one, mostly
// by copying the tree and changing each leaf, while bitmap pixels stay shared. Crops and masks are
// kept in output coordinates, so a transform has to move them along, and extents are worked out
// from the leaves on demand.
void Bitmap::updateOpaque() {
    opaque = !isEmpty();
    for (int y = 0; y < height && opaque; ++y) {
        const uint8_t* p = row(y);
        for (int x = 0; x < width; ++x)
            if (p[4 * x + 3] != 255) {
                opaque = false;
                break;
            }
    }
}

Rect AxisTransform::apply(const Rect& r) const {
    if (isInfinite(r)) return r;
    // A negative scale swaps the two corners, so the minimum and the absolute difference are
    // needed to keep the size positive.
    Point a = apply(r.origin), b = apply(Point{r.maxX(), r.maxY()});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// One infinite side is enough for the whole rectangle to count as unbounded.
bool isInfinite(const Rect& r) { return std::isinf(r.size.width) || std::isinf(r.size.height); }

namespace {

Rect intersect(const Rect& a, const Rect& b) {
    if (isInfinite(a)) return b;
    if (isInfinite(b)) return a;
    return a.intersection(b);
}

Rect unite(const Rect& a, const Rect& b) {
    // An empty rectangle adds nothing. Without this test its origin would stretch the result, for
    // example to (0, 0) when extent() starts from a default Rect.
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    if (isInfinite(a) || isInfinite(b)) return infiniteRect();
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect leafExtent(const Leaf& l) {
    // A clamped leaf repeats its edge without end and a colour has no edge, so only the crop and
    // the mask bound them.
    Rect r = l.clamp || l.kind == Leaf::Kind::color ? infiniteRect() : l.transform.apply(l.sourceRect);
    r = intersect(r, l.crop);
    if (l.mask) r = intersect(r, l.mask->rect);
    return r;
}

Image makeLeaf(Leaf leaf) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::leaf;
    n->leaf = std::move(leaf);
    return Image(std::move(n));
}

Image makeNode(Node node) { return Image(std::make_shared<Node>(std::move(node))); }

// Applies a per-leaf edit to every leaf below a node. Valid for edits that commute with
// compositing: transforms and crops.
template <typename F>
Image mapLeaves(const Image& image, const F& edit) {
    const Node& n = *image.node();
    switch (n.kind) {
    case Node::Kind::empty: return image;
    case Node::Kind::leaf: {
        Leaf l = n.leaf;
        edit(l);
        return makeLeaf(std::move(l));
    }
    case Node::Kind::over: {
        Node m;
        m.kind = Node::Kind::over;
        // Layer order decides what covers what, so it is kept.
        for (const auto& layer : n.layers) m.layers.push_back(mapLeaves(layer, edit));
        return makeNode(std::move(m));
    }
    case Node::Kind::sum: {
        Node m;
        m.kind = Node::Kind::sum;
        for (const auto& [img, w] : n.terms) m.terms.emplace_back(mapLeaves(img, edit), w);
        return makeNode(std::move(m));
    }
    }
    return image;
}

}  // namespace

Image::Image() {
    // Default images share one node, so making one allocates nothing after the first, and the
    // other methods can read node_ without a null test.
    static const auto emptyNode = std::make_shared<const Node>();
    node_ = emptyNode;
}

Image Image::bitmap(BitmapRef bitmap) {
    if (!bitmap || bitmap->isEmpty()) return {};
    Leaf l;
    l.kind = Leaf::Kind::bitmap;
    l.sourceSize = {double(bitmap->width), double(bitmap->height)};
    l.sourceRect = {0, 0, l.sourceSize.width, l.sourceSize.height};
    l.crop = infiniteRect();
    // Moved last, because the size is read from the bitmap above.
    l.bitmap = std::move(bitmap);
    return makeLeaf(std::move(l));
}

Image Image::frame(const SourceFrame& frame) {
    if (!frame.isValid()) return {};
    Leaf l;
    l.kind = Leaf::Kind::frame;
    l.frame = frame;
    l.sourceSize = {double(frame.width), double(frame.height)};
    l.sourceRect = {0, 0, l.sourceSize.width, l.sourceSize.height};
    l.crop = infiniteRect();
    return makeLeaf(std::move(l));
}

Image Image::color(Color c) {
    Leaf l;
    l.kind = Leaf::Kind::color;
    l.color = c;
    l.sourceRect = infiniteRect();
    l.crop = infiniteRect();
    return makeLeaf(std::move(l));
}

// The colour is unbounded by itself; the mask gives the image its extent.
Image Image::roundedRect(const RoundedRect& shape, Color c) { return color(c).masked(shape); }

Rect Image::extent() const {
    const Node& n = *node_;
    switch (n.kind) {
    case Node::Kind::empty: return {};
    case Node::Kind::leaf: return leafExtent(n.leaf);
    case Node::Kind::over: {
        Rect r;
        for (const auto& layer : n.layers) r = unite(r, layer.extent());
        return r;
    }
    case Node::Kind::sum: {
        Rect r;
        for (const auto& t : n.terms) r = unite(r, t.first.extent());
        return r;
    }
    }
    return {};
}

bool Image::isEmpty() const {
    if (node_->kind == Node::Kind::empty) return true;
    Rect e = extent();
    // An image with leaves can still cover nothing, for example after two crops that do not meet.
    return !isInfinite(e) && e.isEmpty();
}

Image Image::cropped(const Rect& r) const {
    if (isEmpty()) return *this;
    if (r.isEmpty()) return {};
    return mapLeaves(*this, [&](Leaf& l) { l.crop = intersect(l.crop, r); });
}

Image Image::transformed(const AxisTransform& t) const {
    if (isEmpty() || t.isIdentity()) return *this;
    return mapLeaves(*this, [&](Leaf& l) {
        // Earlier transforms act first and t last. Crop and mask already lie in the space t starts
        // from, so they take t alone, not the combined transform.
        l.transform = l.transform.then(t);
        if (!isInfinite(l.crop)) l.crop = t.apply(l.crop);
        if (l.mask) {
            l.mask->rect = t.apply(l.mask->rect);
            // One radius cannot follow two different scales, so it takes their geometric mean:
            // scaling by 2 and 2 doubles it, by 2 and 0.5 keeps it. The absolute value allows for
            // flips.
            l.mask->radius *= std::sqrt(std::abs(t.sx * t.sy));
        }
    });
}

Image Image::clampedToExtent() const {
    // Stacks and sums come back unchanged; only a single leaf has an edge that can be repeated.
    if (node_->kind != Node::Kind::leaf) return *this;
    Leaf l = node_->leaf;
    if (l.kind == Leaf::Kind::color) return *this;
    // The visible part of the source becomes the region whose edge repeats.
    Rect visible = leafExtent(l);
    if (visible.isEmpty()) return {};
    const AxisTransform& t = l.transform;
    // Maps the visible area back into source coordinates. With sx = 2 and tx = 10 the inverse is
    // 0.5 and -5, so visible x from 10 to 30 becomes source x from 0 to 10.
    AxisTransform inverse{1 / t.sx, 1 / t.sy, -t.tx / t.sx, -t.ty / t.sy};
    l.sourceRect = intersect(l.sourceRect, inverse.apply(visible));
    l.clamp = true;
    // Crop and mask now live on in sourceRect. Left in place, they would cut off the repeated
    // edge. Of a rounded mask only the rectangle survives.
    l.crop = infiniteRect();
    l.mask.reset();
    return makeLeaf(std::move(l));
}

Image Image::lanczosScaled(double s) const {
    Image scaledImage = transformed(AxisTransform::scale(s));
    // Only real shrinking switches the filter; at about full size or larger each leaf keeps the
    // sampling it had.
    if (s >= 0.999) return scaledImage;
    return mapLeaves(scaledImage, [](Leaf& l) { l.sampling = Sampling::lanczos; });
}

Image Image::tentScaled(double s) const {
    Image scaledImage = transformed(AxisTransform::scale(s));
    if (s >= 0.999) return scaledImage;
    return mapLeaves(scaledImage, [](Leaf& l) { l.sampling = Sampling::tent; });
}

Image Image::composited(const Image& below) const {
    if (isEmpty()) return below;
    if (below.isEmpty()) return *this;
    Node n;
    n.kind = Node::Kind::over;
    // Splices in the layers of an existing stack instead of nesting it, which gives the same
    // picture because stacking is associative. A over (B over C) becomes the list C, B, A.
    auto append = [&](const Image& img) {
        if (img.node()->kind == Node::Kind::over)
            n.layers.insert(n.layers.end(), img.node()->layers.begin(), img.node()->layers.end());
        else n.layers.push_back(img);
    };
    // Layers are listed from the bottom up, so `below` has to go first.
    append(below);
    append(*this);
    return makeNode(std::move(n));
}

Image Image::added(const Image& other) const {
    if (isEmpty()) return other;
    if (other.isEmpty()) return *this;
    Node n;
    n.kind = Node::Kind::sum;
    // Sums are flattened too, with their weights kept; anything else enters with weight 1.
    auto append = [&](const Image& img) {
        if (img.node()->kind == Node::Kind::sum)
            n.terms.insert(n.terms.end(), img.node()->terms.begin(), img.node()->terms.end());
        else n.terms.emplace_back(img, 1.0f);
    };
    append(*this);
    append(other);
    return makeNode(std::move(n));
}

Image Image::alphaMultiplied(double w) const {
    if (isEmpty() || std::abs(w - 1) < 1e-6) return *this;
    if (w <= 0) return {};
    const Node& n = *node_;
    if (n.kind == Node::Kind::leaf) {
        Leaf l = n.leaf;
        l.alpha = float(l.alpha * w);
        return makeLeaf(std::move(l));
    }
    // Fading every layer of a stack by itself would let the lower ones show through, so the stack
    // is wrapped as a single weighted term. In a sum each weight is multiplied: 0.25 and 0.75 at w
    // = 0.5 become 0.125 and 0.375.
    Node m;
    m.kind = Node::Kind::sum;
    if (n.kind == Node::Kind::sum)
        for (const auto& [img, tw] : n.terms) m.terms.emplace_back(img, float(tw * w));
    else m.terms.emplace_back(*this, float(w));
    return makeNode(std::move(m));
}

Image Image::masked(const RoundedRect& shape) const {
    if (isEmpty()) return *this;
    // Only leaves carry masks; a mask over a stack applies to each layer, which is exact when
    // the layers do not overlap inside the shape's anti-aliased edge (the only use here).
    return mapLeaves(*this, [&](Leaf& l) {
        if (!l.mask) {
            l.mask = shape;
        } else {
            // Two masks: keep the intersection of the rectangles with the larger radius.
            l.mask->rect = intersect(l.mask->rect, shape.rect);
            l.mask->radius = std::max(l.mask->radius, shape.radius);
        }
    });
}

}  // namespace travo
