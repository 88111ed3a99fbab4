// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/SwatchImages.h"

#include "Image/ImageRenderer.h"
#include "Render/Backgrounds.h"

#include <cstring>

namespace travo::app {

// Draws the background that the id picks onto a canvas of the requested size, then copies the
// rendered bitmap into a QImage of its own, so the result does not depend on the bitmap's
// lifetime. An id that is not a number counts as palette 0, which is what toInt returns for it.
QImage SwatchImages::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QSize want = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 40);
    Size canvas{double(want.width()), double(want.height())};
    travo::Image picture = id == "desktop" ? Backgrounds::image(Style::Background::wallpaper(), canvas)
                                           : Backgrounds::image(Style::Background::gradient(id.toInt()), canvas);
    auto bitmap = images_.rasterize(picture, Rect(0, 0, canvas.width, canvas.height));
    QImage image(bitmap->width, bitmap->height, QImage::Format_ARGB32_Premultiplied);
    // Row by row, because the two images may pad their rows differently.
    for (int y = 0; y < bitmap->height; ++y) std::memcpy(image.scanLine(y), bitmap->row(y), size_t(bitmap->width) * 4);
    if (size) *size = image.size();
    return image;
}

}  // namespace travo::app
