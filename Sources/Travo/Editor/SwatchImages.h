#pragma once
// The background swatches of the editor's toolbar, drawn by the engine's own background
// function at the swatch's size: "image://swatch/<palette index>" for a gradient palette and
// "image://swatch/desktop" for the desktop picture (the Dusk gradient when there is none).

#include <QQuickImageProvider>

namespace travo::app {

class SwatchImages : public QQuickImageProvider {
public:
    SwatchImages() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace travo::app
