// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A QML item that draws a QImage (a thumbnail, the camera preview) filling its bounds, cropped
// to keep its aspect, or with `fit` whole and centred within them, with rounded corners. Registered as ImageView in "Zentrope.Windows".
//
// Thread-safety: GUI thread (paint() runs where Qt Quick calls it).

#include <QImage>
#include <QQuickPaintedItem>

namespace travo::app {

class ImageView : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY mirrorChanged)
    Q_PROPERTY(bool fit READ fit WRITE setFit NOTIFY fitChanged)
public:
    explicit ImageView(QQuickItem* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    qreal radius() const { return radius_; }
    void setRadius(qreal r);
    bool mirror() const { return mirror_; }
    void setMirror(bool on);
    bool fit() const { return fit_; }
    void setFit(bool on);
    void paint(QPainter* painter) override;

    // Registers the QML types of the windows (once).
    static void registerTypes();

signals:
    void imageChanged();
    void radiusChanged();
    void mirrorChanged();
    void fitChanged();

private:
    QImage image_;
    qreal radius_ = 0;
    bool mirror_ = false;
    bool fit_ = false;
};

}  // namespace travo::app
