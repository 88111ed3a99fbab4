// SPDX-License-Identifier: GPL-3.0-or-later
#include "Overlays/OverlayWindow.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <QtQml>

#include "Platform/DesktopPlatform.h"

namespace travo::app::overlays {

// With no screen connected the origin falls back to (0, 0).
QPoint globalOrigin() {
    // The engine puts global (0, 0) at the top-left of the primary RandR monitor, which is the
    // screen Qt calls primary.
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().topLeft() : QPoint();
}

// Shifts without scaling, since both sides are in screen pixels. Position and size are rounded
// separately: with the origin at x 1920, a left edge of 99.6 and a width of 200.4 become 2020 and
// 200.
QRect toRoot(const Rect& g) {
    QPoint o = globalOrigin();
    return QRect(int(std::lround(g.minX())) + o.x(), int(std::lround(g.minY())) + o.y(), int(std::lround(g.width())),
                 int(std::lround(g.height())));
}

namespace {
// Empty means that scale() uses the primary screen's pixel ratio.
std::optional<double> desktopScale;  // GUI thread only
}  // namespace

double scale() {
    if (desktopScale) return *desktopScale;
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? std::max(1.0, primary->devicePixelRatio()) : 1.0;
}

void setDesktopScale(std::optional<double> monitorWidth) {
    // Cleared first, so a missing width or one that matches no screen falls back to the pixel
    // ratio instead of keeping an earlier scale.
    desktopScale.reset();
    if (!monitorWidth || *monitorWidth <= 0) return;
    // The screen whose width in points, times its pixel ratio or not, is the monitor's.
    for (QScreen* screen : QGuiApplication::screens()) {
        const double points = screen->geometry().width();
        if (points <= 0) continue;
        // A screen 1280 points wide with ratio 2 gives scale 2 for a monitor width of 2560 and
        // scale 1 for 1280. The tolerance absorbs rounded point widths: 1707 points at 1.5 make
        // 2560.5, which still matches 2560. The first match wins.
        for (double candidate : {1.0, screen->devicePixelRatio()})
            if (std::abs(points * candidate - *monitorWidth) < 1.5) {
                desktopScale = candidate;
                return;
            }
    }
}

// Qt keeps a screen's top-left corner where the native one is and scales from there.
QRect toLogical(const QRect& root) {
    // The distance from the origin is scaled, not the origin itself: at scale 2 with the origin at
    // x 1920, root x 2120 becomes 1920 + 200 / 2 = 2020.
    const QPoint o = globalOrigin();
    const double s = scale();
    return QRect(o.x() + int(std::lround((root.x() - o.x()) / s)), o.y() + int(std::lround((root.y() - o.y()) / s)),
                 int(std::lround(root.width() / s)), int(std::lround(root.height() / s)));
}

// Undoes toLogical() and also drops the origin: in that same setup logical x 2020 becomes global
// 200, which toRoot() turns back into 2120.
Point toGlobal(const QPoint& logical) {
    const QPoint o = globalOrigin();
    const double s = scale();
    return {(logical.x() - o.x()) * s, (logical.y() - o.y()) * s};
}

// Blocks the caller while it runs. A null grab ends the wait at once and is returned, so callers
// must expect a null picture.
QImage settledScreen(DesktopPlatform& platform, const QRect& root) {
    platform.syncWithServer();
    QElapsedTimer clock;
    clock.start();
    QImage last = platform.grabScreen(root);
    while (!last.isNull() && clock.elapsed() < kSettleMilliseconds) {
        // Timers and repaints run inside this call, so other code on this thread may run before it
        // returns; key presses and clicks wait. The sleep after it keeps two grabs apart even when
        // no events are pending.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 30);
        QThread::msleep(15);
        QImage next = platform.grabScreen(root);
        if (next == last) return next;
        last = std::move(next);
    }
    // Time ran out with the screen still changing, or a grab came back null: the latest grab is
    // the answer.
    return last;
}

// The view comes back hidden and without a source; the caller sets its context properties and
// source, then calls showOverlay().
std::unique_ptr<QQuickView> makeView(const QRect& root, Stacking stacking, Input input) {
    // The QML types must be known before the caller loads a source that imports them.
    registerQmlTypes();
    auto view = std::make_unique<QQuickView>();
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (stacking == Stacking::aboveAll) flags |= Qt::X11BypassWindowManagerHint | Qt::Tool;
    else flags |= Qt::Tool | Qt::WindowDoesNotAcceptFocus;
    if (input == Input::passThrough) flags |= Qt::WindowTransparentForInput;
    view->setFlags(flags);
    QSurfaceFormat format = view->format();
    // Without an alpha channel the transparent colour would have nothing to show through. The
    // format has to be set before the native window is created.
    format.setAlphaBufferSize(8);
    view->setFormat(format);
    view->setColor(Qt::transparent);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setGeometry(toLogical(root));
    return view;
}

// A prefix test, because Qt's Wayland platform can also carry names such as "wayland-egl".
bool placementIgnored() { return QGuiApplication::platformName().startsWith("wayland"); }

namespace {

// The variable may hold a list such as "ubuntu:GNOME", so the name is searched for within it.
bool layersMaximized() {
    return placementIgnored() && qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains("GNOME", Qt::CaseInsensitive);
}

}  // namespace

int layerTop(const QQuickView& view) {
    // Until the view is shown its height is still the one makeView() set, which says nothing about
    // the bar. Afterwards a view 1048 high on a screen of 1080 gives 32.
    if (!layersMaximized() || !view.screen() || !view.isVisible()) return 0;
    return std::max(0, view.screen()->geometry().height() - view.height());
}

void showOverlay(QQuickView& view) {
    if (!placementIgnored()) {
        view.show();
        return;
    }
    // The screen is chosen before showing, from the middle of the rectangle; a middle that lies on
    // no screen leaves the view's screen unchanged.
    if (QScreen* screen = QGuiApplication::screenAt(view.geometry().center())) view.setScreen(screen);
    if (!layersMaximized()) {
        view.showFullScreen();
        return;
    }
    // The content keeps the screen's coordinates: what lies under the top bar is left out.
    QPointer<QQuickView> guard(&view);
    // With a bar of 32 the content moves to y -32, so an item at y 100 is drawn in row 68 of the
    // view, which is row 100 of the screen.
    auto follow = [guard] {
        if (guard && guard->contentItem()) guard->contentItem()->setY(-layerTop(*guard));
    };
    // Connected before showing, since the final height arrives later from the compositor.
    QObject::connect(&view, &QWindow::heightChanged, &view, follow);
    QObject::connect(&view, &QWindow::visibleChanged, &view, follow);
    view.showMaximized();
}

// Call it after showing the view: a hidden one ends the attempts at once. Otherwise it tries again
// every 20 ms, up to 50 times, about a second in all.
void grabKeyboardWhenMapped(QQuickView* view) {
    QPointer<QQuickView> guard(view);
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [guard, attempt](int left) {
        if (!guard || !guard->isVisible()) return;
        // A grab, not the focus: the focused window keeps it (and its look) once we are gone.
        if (guard->setKeyboardGrabEnabled(true) || left <= 0) return;
        // The view is the timer's context, so a pending attempt is dropped when the view is
        // destroyed.
        QTimer::singleShot(20, guard, [attempt, left] { (*attempt)(left - 1); });
    };
    (*attempt)(50);
}

void registerQmlTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<OverlayBackdrop>("Zentrope.Overlays", 1, 0, "OverlayBackdrop");
        qmlRegisterType<RoundFrame>("Zentrope.Overlays", 1, 0, "RoundFrame");
    });
}

OverlayBackdrop::OverlayBackdrop(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // The MEMBER properties emit changed() themselves when QML writes a new value, so this one
    // connection repaints for the dim, the hole and its radius as well as the image.
    connect(this, &OverlayBackdrop::changed, this, [this] { update(); });
}

void OverlayBackdrop::setImage(const QImage& image) {
    image_ = image;
    emit changed();
}

void OverlayBackdrop::paint(QPainter* p) {
    QRectF bounds(0, 0, width(), height());
    if (!image_.isNull()) p->drawImage(bounds, image_);
    if (dim_ <= 0) return;
    QPainterPath path;
    // Points in the hole lie inside both shapes, an even count, and stay unpainted. An empty hole
    // is not added, so the whole item is dimmed.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(bounds);
    if (!hole_.isEmpty()) path.addRoundedRect(hole_, holeRadius_, holeRadius_);
    p->setRenderHint(QPainter::Antialiasing);
    p->fillPath(path, QColor::fromRgbF(0, 0, 0, float(dim_)));
}

RoundFrame::RoundFrame(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &RoundFrame::changed, this, [this] { update(); });
}

void RoundFrame::setFrame(const QImage& frame) {
    frame_ = frame;
    emit changed();
}

void RoundFrame::paint(QPainter* p) {
    if (frame_.isNull()) return;
    QRectF bounds(0, 0, width(), height());
    QPainterPath circle;
    circle.addEllipse(bounds);
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->setClipPath(circle);
    // The larger ratio wins so that no gap is left: a 640 x 480 frame in a 200 x 200 item is
    // scaled by 200 / 480 to about 267 x 200, and centring cuts some 33 pixels off each side.
    double scale = std::max(bounds.width() / frame_.width(), bounds.height() / frame_.height());
    QSizeF size(frame_.width() * scale, frame_.height() * scale);
    p->drawImage(QRectF(QPointF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2), size),
                 frame_);
}

}  // namespace travo::app::overlays
