// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/ImageView.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

namespace travo::app {

// Paints one picture into a Qt Quick item, with its look driven by properties. Each setter stores
// its value, emits its change signal and calls update(), so a later paint() works everything out
// afresh from the stored fields and the item's current size. Nothing scaled or cropped is kept
// between paints.
ImageView::ImageView(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ImageView::setImage(const QImage& image) {
    image_ = image;
    emit imageChanged();
    update();
}

void ImageView::setRadius(qreal r) {
    if (r == radius_) return;
    radius_ = r;
    emit radiusChanged();
    update();
}

void ImageView::setMirror(bool on) {
    if (on == mirror_) return;
    mirror_ = on;
    emit mirrorChanged();
    update();
}

void ImageView::setFit(bool on) {
    if (on == fit_) return;
    fit_ = on;
    emit fitChanged();
    update();
}

void ImageView::paint(QPainter* painter) {
    // Past this guard the image and item sizes are positive, so neither the ratios nor the
    // division by scale below can divide by zero.
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    QRectF bounds(0, 0, width(), height());
    QRectF source(0, 0, image_.width(), image_.height());
    if (fit_) {
        // The whole picture, centred: what the thumbnail shows at its edges (a bubble in a
        // corner) stays on the card.
        const qreal scale = std::min(bounds.width() / image_.width(), bounds.height() / image_.height());
        const QSizeF shown(image_.width() * scale, image_.height() * scale);
        bounds = QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
    } else {
        // Crop the picture to the item's aspect, centred.
        const qreal scale = std::max(bounds.width() / image_.width(), bounds.height() / image_.height());
        // Worked in image pixels: a 400 × 100 image in a 200 × 100 item gives scale 1, so its
        // middle 200 columns are drawn.
        const QSizeF shown(bounds.width() / scale, bounds.height() / scale);
        source = QRectF((image_.width() - shown.width()) / 2, (image_.height() - shown.height()) / 2, shown.width(),
                        shown.height());
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(bounds, radius_, radius_);
    painter->setClipPath(clip);
    if (mirror_) {
        // Together with the scale this maps x to 2 * bounds.x() + width - x, flipping the picture
        // in place: with bounds from 50 to 150, 50 lands on 150.
        painter->translate(2 * bounds.x() + bounds.width(), 0);
        painter->scale(-1, 1);
    }
    painter->drawImage(bounds, image_, source);
}

void ImageView::registerTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    qmlRegisterType<ImageView>("Zentrope.Windows", 1, 0, "ImageView");
}

}  // namespace travo::app
