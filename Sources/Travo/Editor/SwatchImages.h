// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The background swatches of the editor's toolbar, drawn by the engine's own background
// function at the swatch's size: "image://swatch/<palette index>" for a gradient palette and
// "image://swatch/desktop" for the desktop picture (the Dusk gradient when there is none).

#include <QQuickImageProvider>

namespace travo {
class ImageRenderer;
}

namespace travo::app {

class SwatchImages : public QQuickImageProvider {
public:
    // `images` draws the swatches; it outlives the provider.
    explicit SwatchImages(const ImageRenderer& images)
        : QQuickImageProvider(QQuickImageProvider::Image), images_(images) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    const ImageRenderer& images_;
};

}  // namespace travo::app
