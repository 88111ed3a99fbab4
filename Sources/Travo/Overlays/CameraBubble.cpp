// SPDX-License-Identifier: GPL-3.0-or-later
#include "Overlays/CameraBubble.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlContext>
#include <QQuickView>
#include <QRegion>
#include <QScreen>
#include <QSettings>

#include "Overlays/OverlayWindow.h"
#include "Platform/DesktopPlatform.h"
#include "Worker.h"

namespace travo::app {

namespace {

constexpr const char* kOriginKey = "bubbleOrigin";

// The stored origin: exactly two numbers. QSettings' text form gives them back as strings.
std::optional<Point> storedOrigin(const QSettings& store) {
    // A missing key gives an invalid QVariant, whose list is empty, so the size test below also
    // covers the first run.
    QVariant v = store.value(kOriginKey);
    QVariantList list = v.toList();
    if (list.size() != 2) return std::nullopt;
    bool okX = false, okY = false;
    double x = list[0].toDouble(&okX), y = list[1].toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return Point{x, y};
}

// Touching edges count as inside.
bool containsRect(const Rect& outer, const Rect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

// The colour conversion can overshoot a byte: full-range luma 255 with v = 127 gives a red of
// about 455, stored as 255.
inline uint8_t clampByte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

void BubbleModel::setFrame(QImage frame) {
    frame_ = std::move(frame);
    emit frameChanged();
}

CameraBubble::CameraBubble(QSettings& store, std::shared_ptr<DesktopPlatform> platform, QObject* parent)
    : QObject(parent), store_(store), platform_(std::move(platform)) {}

CameraBubble::~CameraBubble() {
    // Runs first because it detaches the camera callback and adds the current view to retired_, so
    // the loop below covers that one too. Views the event loop has already deleted read as null
    // there.
    hide();
    // The views handed to deleteLater() read model_: they go before it does.
    for (QObject* view : retired_) delete view;
}

namespace {
// The window's side in global (screen) pixels: kSize in Qt's scaled pixels, so twice as many
// screen pixels on a 2x desktop; the QML draws in scaled pixels.
double screenSide() { return std::round(CameraBubble::kSize * overlays::scale()); }
}  // namespace

std::unique_ptr<QQuickView> CameraBubble::makeView(BubbleModel& model, const Rect& frame) {
    auto view = overlays::makeView(overlays::toRoot(frame), overlays::Stacking::floating, overlays::Input::normal);
    view->setTitle("Zentrope camera");
    // Set before setSource(), so the QML's bindings find the model as they load. The context keeps
    // a plain pointer: the model must outlive the view.
    view->rootContext()->setContextProperty("model", &model);
    view->setSource(QUrl("qrc:/qml/overlays/Bubble.qml"));
    return view;
}

Point CameraBubble::savedOrigin() const {
    if (auto origin = storedOrigin(store_)) {
        Rect bubble(origin->x, origin->y, screenSide(), screenSide());
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            const Point at = overlays::toGlobal(g.topLeft());
            // The negative inset grows the display by 20 on each side, and the whole bubble must
            // fit in that one rectangle. With a side of 200 and a display spanning x 0 to 1920,
            // origins from -20 to 1740 pass; a bubble halfway between two displays falls through
            // to the default place.
            if (containsRect(Rect(at.x, at.y, g.width(), g.height()).insetBy(-20, -20), bubble)) return *origin;
        }
    }
    QScreen* main = QGuiApplication::primaryScreen();
    if (!main) return {40, 40};
    QRect work = main->availableGeometry();
    // QRect::bottom() is one less than top + height, so the edge is computed by hand.
    Point bottomLeft = overlays::toGlobal(QPoint(work.left(), work.top() + work.height()));
    const double margin = std::round(40 * overlays::scale());
    // y grows downwards, so the margin and the side are both subtracted. At scale 1, a work area
    // whose bottom-left is (0, 1080) gives (40, 840).
    return {bottomLeft.x + margin, bottomLeft.y - margin - screenSide()};
}

void CameraBubble::show(std::shared_ptr<CameraRecorder> camera) {
    if (view_ || !camera) return;
    Point origin = savedOrigin();
    view_ = makeView(model_, Rect(origin.x, origin.y, screenSide(), screenSide()));
    if (!platform_->compositing()) {
        // No compositor: the window's own shape is the camera circle and its border.
        int inset = (kSize - kPreview) / 2;
        // The inset is (200 - 172) / 2 = 14, so the ellipse starts at 13 and is 174 wide: the
        // circle plus one pixel all round.
        view_->setMask(QRegion(inset - 1, inset - 1, kPreview + 2, kPreview + 2, QRegion::Ellipse));
    }
    view_->setCursor(Qt::OpenHandCursor);
    view_->installEventFilter(this);

    camera_ = std::move(camera);
    // A new flag for each showing: a picture still queued from an earlier one clears its own flag,
    // not this one's.
    pending_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<BubbleModel> model(&model_);
    auto pending = pending_;
    // Runs on the camera queue; removeViewer() in hide() waits until no call is under way, so the
    // model is alive whenever a picture is posted to it.
    // The picture at the screen's pixels: sharp on a 2x desktop.
    const int side = int(std::lround(kPreview * overlays::scale()));
    viewer_ = camera_->addViewer([model, pending, side](const SourceFrame& frame) {
        // Tested before the conversion, so a slow GUI thread costs dropped frames, not a growing
        // queue of pictures or wasted work.
        if (pending->exchange(true)) return;  // the GUI thread has not taken the last one yet
        QImage picture = preview(frame, side);
        postToGui([model, pending, picture] {
            pending->store(false);
            if (model) model->setFrame(picture);
        });
    });
    // Fills the circle at once instead of leaving it empty until the camera's next frame.
    if (auto last = camera_->lastFrame()) model_.setFrame(preview(*last, side));
    view_->show();
    view_->raise();
}

void CameraBubble::hide() {
    if (camera_) {
        camera_->removeViewer(viewer_);
        camera_.reset();
    }
    grab_.reset();
    if (!view_) return;
    view_->removeEventFilter(this);
    view_->hide();
    // Releasing view_ makes isShowing() false immediately, while the object itself lives until the
    // event loop deletes it. retired_ keeps track of it for the destructor.
    QQuickView* view = view_.release();
    std::erase_if(retired_, [](const QPointer<QObject>& v) { return v.isNull(); });
    retired_.push_back(view);
    view->deleteLater();
    // Clears the last picture, so the next showing doesn't open on a stale one.
    model_.setFrame(QImage());
}

bool CameraBubble::isShowing() const { return view_ != nullptr; }

Rect CameraBubble::frame() const {
    if (!view_) return {};
    Point origin = overlays::toGlobal(view_->position());
    return Rect(origin.x, origin.y, screenSide(), screenSide());
}

void CameraBubble::moveTo(Point origin) {
    if (!view_) return;
    // setPosition() takes Qt's scaled pixels, hence the conversion from global through root
    // coordinates.
    view_->setPosition(overlays::toLogical(overlays::toRoot(Rect(origin.x, origin.y, screenSide(), screenSide()))).topLeft());
    remember();
}

void CameraBubble::remember() {
    if (!view_) return;
    Point origin = overlays::toGlobal(view_->position());
    store_.setValue(kOriginKey, QVariantList{origin.x, origin.y});
}

CameraStyle::Corner CameraBubble::corner(Rect rect) const {
    if (!view_) return CameraStyle::Corner::bottomLeft;
    Point centre = frame().center();
    bool left = centre.x < rect.midX();
    // Only the centres are compared, so a bubble outside `rect` still gets a corner. One exactly
    // on the vertical midline counts as right.
    if (centre.y < rect.midY()) return left ? CameraStyle::Corner::topLeft : CameraStyle::Corner::topRight;
    return left ? CameraStyle::Corner::bottomLeft : CameraStyle::Corner::bottomRight;
}

bool CameraBubble::eventFilter(QObject* watched, QEvent* event) {
    // After hide() view_ is null, so no watched object matches.
    if (watched != view_.get()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        // Pressing at (500, 400) on a window at (450, 330) stores (50, 70); moving the pointer to
        // (510, 420) then puts the window at (460, 350).
        grab_ = e->globalPosition().toPoint() - view_->position();
        view_->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!grab_ || !(e->buttons() & Qt::LeftButton)) return false;
        view_->setPosition(e->globalPosition().toPoint() - *grab_);
        remember();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!grab_) return false;
        grab_.reset();
        view_->setCursor(Qt::OpenHandCursor);
        return true;
    default: return false;
    }
}

QImage CameraBubble::preview(const SourceFrame& frame, int side) {
    if (!frame.isValid() || side <= 0) return {};
    // The middle square of the frame, sampled at the nearest pixel: a 172-pixel picture needs
    // no better filter, and this runs for every camera frame.
    int square = std::min(frame.width, frame.height);
    // A 1280 x 720 frame gives a square of 720 with x0 = 280 and y0 = 0.
    int x0 = (frame.width - square) / 2, y0 = (frame.height - square) / 2;
    QImage out(side, side, QImage::Format_RGB32);
    bool full = frame.format == PixelFormat::yuv420FullRange;
    for (int oy = 0; oy < side; ++oy) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(oy));
        // Half a square is added to sample near the middle of each output pixel. For 720 into 172,
        // rows 0 and 171 read source rows 2 and 717; the offset stays below `square`, so no read
        // passes the frame's edge.
        int sy = y0 + (oy * square + square / 2) / side;
        for (int ox = 0; ox < side; ++ox) {
            int sx = x0 + ((side - 1 - ox) * square + square / 2) / side;  // mirrored
            int r, g, b;
            if (frame.format == PixelFormat::bgra) {
                const uint8_t* p = frame.planes[0] + size_t(sy) * size_t(frame.strides[0]) + size_t(sx) * 4;
                b = p[0], g = p[1], r = p[2];
            } else {
                int yv = frame.planes[0][size_t(sy) * size_t(frame.strides[0]) + size_t(sx)];
                int cb, cr;
                if (frame.nv12) {
                    // Chroma has half the resolution both ways, with Cb and Cr side by side: sx =
                    // 997 reads bytes 996 and 997 of its row.
                    const uint8_t* c = frame.planes[1] + size_t(sy / 2) * size_t(frame.strides[1]) + size_t(sx / 2) * 2;
                    cb = c[0], cr = c[1];
                } else {
                    cb = frame.planes[1][size_t(sy / 2) * size_t(frame.strides[1]) + size_t(sx / 2)];
                    cr = frame.planes[2][size_t(sy / 2) * size_t(frame.strides[2]) + size_t(sx / 2)];
                }
                // BT.709, in 16.16 fixed point.
                int y = full ? yv * 65536 : (yv - 16) * 76309;
                int u = cb - 128, v = cr - 128;
                int ku = full ? 65536 : 74850;  // 224 -> 255 for the chroma of video range
                // Full range passes through unchanged; in video range 112 becomes 127.
                u = u * ku / 65536, v = v * ku / 65536;
                // y already carries 16 fractional bits and u and v are whole numbers, so each
                // product lines up with it. Sums below zero stay negative through the shift and
                // are clamped to 0.
                r = (y + 103206 * v) >> 16;
                g = (y - 12276 * u - 30679 * v) >> 16;
                b = (y + 121609 * u) >> 16;
            }
            row[ox] = 0xff000000u | uint32_t(clampByte(r)) << 16 | uint32_t(clampByte(g)) << 8 | clampByte(b);
        }
    }
    return out;
}

}  // namespace travo::app
