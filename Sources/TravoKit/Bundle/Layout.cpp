// SPDX-License-Identifier: GPL-3.0-or-later
#include "Layout.h"

#include <algorithm>

namespace travo {

Layout::Layout(Size canvasSize, Rect sourceRect, double padding) : canvas(canvasSize), source(sourceRect) {
    double pad = std::min(canvas.width, canvas.height) * padding;
    scale = std::min((canvas.width - 2 * pad) / source.width(), (canvas.height - 2 * pad) / source.height());
    Size contentSize{source.width() * scale, source.height() * scale};
    content = Rect({(canvas.width - contentSize.width) / 2, (canvas.height - contentSize.height) / 2}, contentSize);
}

Point Layout::canvasPoint(Point p) const {
    return {content.minX() + (p.x - source.minX()) * scale, content.minY() + (p.y - source.minY()) * scale};
}

double Layout::fitZoom() const { return std::min(canvas.height / content.height(), canvas.width / content.width()); }

double Layout::fillZoom() const { return std::max(canvas.width / content.width(), canvas.height / content.height()); }

}  // namespace travo
