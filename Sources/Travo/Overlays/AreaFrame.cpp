// SPDX-License-Identifier: GPL-3.0-or-later
#include "Overlays/AreaFrame.h"

#include <cmath>

#include <QPainterPath>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickView>
#include <QScreen>
#include <QRegion>

#include "Overlays/OverlayWindow.h"

namespace travo::app {

AreaFrame::AreaFrame(QObject* parent) : QObject(parent) {}
AreaFrame::~AreaFrame() { hide(); }

void AreaFrame::show(Rect area) {
    hide();
    // kMargin in Qt's scaled pixels, the frame in global ones: on a 2x desktop the outline keeps
    // its look and the window's hole (below) is still exactly the area.
    const double margin = kMargin * overlays::scale();
    frame_ = Rect(area.minX() - margin, area.minY() - margin, area.width() + 2 * margin, area.height() + 2 * margin);
    const QRect root = overlays::toRoot(frame_);
    if (overlays::placementIgnored()) {
        // Wayland places no window for us: a transparent, click-through layer fills the area's
        // screen and the outline is drawn on it, outside the area.
        QScreen* screen = QGuiApplication::screenAt(root.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect g = screen ? screen->geometry() : root;
        view_ = overlays::makeView(g, overlays::Stacking::aboveAll, overlays::Input::passThrough);
        view_->setTitle("Zentrope area frame");
        view_->rootContext()->setContextProperty("ring", QRectF(root.translated(-g.topLeft())));
        view_->setSource(QUrl("qrc:/qml/overlays/AreaFrame.qml"));
        overlays::showOverlay(*view_);
        return;
    }
    view_ = overlays::makeView(root, overlays::Stacking::aboveAll, overlays::Input::passThrough);
    view_->setTitle("Zentrope area frame");
    // The QML draws in the view's scaled pixels.
    view_->rootContext()->setContextProperty("ring", QRectF(0, 0, view_->width(), view_->height()));
    view_->setSource(QUrl("qrc:/qml/overlays/AreaFrame.qml"));
    // The window's shape: the rounded outline minus the area. An X grab of the area can then never
    // contain a pixel of ours, with or without a compositor.
    QSize size = view_->size();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 6, 6);
    QRegion ring = QRegion(outline.toFillPolygon().toPolygon()) -
                   QRegion(int(kMargin), int(kMargin), size.width() - 2 * int(kMargin), size.height() - 2 * int(kMargin));
    view_->setMask(ring);
    view_->show();
    view_->raise();
}

void AreaFrame::hide() {
    if (!view_) return;
    view_->hide();
    view_.release()->deleteLater();
}

bool AreaFrame::isShowing() const { return view_ != nullptr; }

Rect AreaFrame::frame() const { return view_ ? frame_ : Rect(); }

}  // namespace travo::app
