// SPDX-License-Identifier: GPL-3.0-or-later
#include "Overlays/Countdown.h"

#include <cmath>
#include <cstdlib>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickView>
#include <QScreen>

#include "Base/HostClock.h"
#include "Overlays/OverlayWindow.h"
#include "Platform/DesktopPlatform.h"

namespace travo::app {

void CountdownModel::setValue(int value) {
    if (value == value_) return;
    value_ = value;
    emit valueChanged();
}

void CountdownModel::setBoxOrigin(QPointF origin) {
    if (origin == boxOrigin_) return;
    boxOrigin_ = origin;
    emit boxOriginChanged();
}

void CountdownModel::setBackdrop(QImage backdrop) {
    backdrop_ = std::move(backdrop);
    emit backdropChanged();
}

Countdown::Countdown(std::shared_ptr<DesktopPlatform> platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)) {
    timer_.setInterval(kTickMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &Countdown::tick);
}

Countdown::~Countdown() {
    stop();
    // The views handed to deleteLater() read model_: they go before it does.
    for (QObject* view : retired_) delete view;
}

std::unique_ptr<QQuickView> Countdown::makeView(CountdownModel& model, const Rect& frame) {
    auto view = overlays::makeView(overlays::toRoot(frame), overlays::Stacking::aboveAll, overlays::Input::normal);
    view->setTitle("Zentrope countdown");
    view->rootContext()->setContextProperty("model", &model);
    view->setSource(QUrl("qrc:/qml/overlays/Countdown.qml"));
    return view;
}

void Countdown::run(Rect over, int from, std::function<void(bool)> done) {
    stop();
    // kSize in Qt's scaled pixels: twice as many screen pixels on a 2x desktop.
    const double side = std::round(kSize * overlays::scale());
    frame_ = Rect(std::round(over.midX() - side / 2), std::round(over.midY() - side / 2), side, side);
    done_ = std::move(done);
    counter_ = from;
    model_.setValue(from);
    if (overlays::placementIgnored()) {
        // The counter's square on a layer that fills the target's screen.
        before_ = QImage();
        model_.setBackdrop(QImage());
        const QRect box = overlays::toRoot(frame_);
        QScreen* screen = QGuiApplication::screenAt(box.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect g = screen ? screen->geometry() : box;
        model_.setBoxOrigin(QPointF(box.x() - g.x(), box.y() - g.y()));
        view_ = overlays::makeView(g, overlays::Stacking::aboveAll, overlays::Input::passThrough);
        view_->setTitle("Zentrope countdown");
        view_->rootContext()->setContextProperty("model", &model_);
        view_->setSource(QUrl("qrc:/qml/overlays/Countdown.qml"));
    } else {
        // Taken once the picker (or the home window) that was just hidden is off the screen.
        before_ = overlays::settledScreen(*platform_, overlays::toRoot(frame_));
        model_.setBackdrop(platform_->compositing() ? QImage() : before_);
        model_.setBoxOrigin(QPointF());
        view_ = makeView(model_, frame_);
    }
    // Qt hands key presses to the app's focused window, whichever window holds the grab.
    qApp->installEventFilter(this);
    overlays::showOverlay(*view_);
    view_->raise();
    overlays::grabKeyboardWhenMapped(view_.get());
    timer_.start();
}

void Countdown::tick() {
    counter_ -= 1;
    if (counter_ <= 0) finishWhenGone();
    else model_.setValue(counter_);
}

bool Countdown::stillShowing(const QImage& before, const QImage& shown, const QImage& now) {
    if (before.size() != shown.size() || now.size() != shown.size() || shown.isNull()) return false;
    const QImage b = before.convertToFormat(QImage::Format_RGB32), s = shown.convertToFormat(QImage::Format_RGB32),
                 n = now.convertToFormat(QImage::Format_RGB32);
    auto distance = [](QRgb x, QRgb y) {
        return std::max({std::abs(qRed(x) - qRed(y)), std::abs(qGreen(x) - qGreen(y)), std::abs(qBlue(x) - qBlue(y))});
    };
    int ours = 0, left = 0;
    for (int y = 0; y < s.height(); ++y) {
        const QRgb* bl = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        const QRgb* sl = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        const QRgb* nl = reinterpret_cast<const QRgb*>(n.constScanLine(y));
        for (int x = 0; x < s.width(); ++x) {
            if (distance(sl[x], bl[x]) <= 48) continue;  // looks like what was there anyway
            ++ours;
            if (distance(nl[x], sl[x]) <= 16) ++left;
        }
    }
    // A few pixels may match by chance where the screen beneath changed.
    return ours >= 20 && left * 20 > ours;
}

// The last number is taken off the screen first: frame 0 is grabbed after done(true), and the
// X server (or the compositor) shows the window a little longer than hide() takes.
void Countdown::finishWhenGone() {
    const QRect root = overlays::toRoot(frame_);
    const QImage shown = platform_->grabScreen(root);
    const QImage before = before_;
    auto done = std::move(done_);
    done_ = nullptr;
    QPointer<QQuickView> layer = overlays::placementIgnored() ? view_.get() : nullptr;
    stop();
    const int run = ++runs_;
    if (layer) {
        // Wayland: the layer has gone once it has drawn itself empty (stop()); the compositor
        // shows that with its next frame.
        QPointer<Countdown> self(this);
        auto once = std::make_shared<bool>(false);
        auto gone = [self, run, done, once]() mutable {
            if (*once || !self || self->runs_ != run) return;
            *once = true;
            self->goneAt_ = hostNow();
            if (done) done(true);
        };
        connect(layer.data(), &QQuickWindow::frameSwapped, this, gone, Qt::QueuedConnection);
        QTimer::singleShot(kGoneWaitMilliseconds, this, gone);
        return;
    }
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    QPointer<Countdown> self(this);
    *poll = [self, run, root, before, shown, done, clock, poll]() mutable {
        if (!self || self->runs_ != run) {
            QTimer::singleShot(0, [poll] { *poll = nullptr; });  // breaks the cycle, once this call is over
            return;
        }
        self->platform_->syncWithServer();  // the server has unmapped the window
        QImage now = self->platform_->grabScreen(root);
        if (!now.isNull() && stillShowing(before, shown, now) && clock->elapsed() < kGoneWaitMilliseconds) {
            QTimer::singleShot(15, self.data(), [poll] {
                if (*poll) (*poll)();
            });
            return;
        }
        self->goneAt_ = hostNow();
        QTimer::singleShot(0, [poll] { *poll = nullptr; });  // not here: this very function would go
        if (done) done(true);
    };
    QTimer::singleShot(0, this, [poll] {
        if (*poll) (*poll)();
    });
}

void Countdown::finish(bool finished) {
    auto done = std::move(done_);
    done_ = nullptr;
    stop();
    if (done) done(finished);  // last: it may run another countdown or destroy this one
}

void Countdown::stop() {
    ++runs_;
    timer_.stop();
    if (view_) {
        qApp->removeEventFilter(this);
        view_->setKeyboardGrabEnabled(false);
        // Unmapped now, deleted later: stop() may run inside the view's own key handler.
        QQuickView* view = view_.release();
        std::erase_if(retired_, [](const QPointer<QObject>& v) { return v.isNull(); });
        retired_.push_back(view);
        if (overlays::placementIgnored()) {
            // A Wayland compositor animates a closing window away (it fades and shrinks for a
            // while), which frame 0 would catch: the click-through layer first shows nothing at
            // all, and closes once the recording is well under way.
            if (view->contentItem()) view->contentItem()->setVisible(false);
            QTimer::singleShot(kLayerLingerMilliseconds, view, [view] {
                view->hide();
                view->deleteLater();
            });
        } else {
            view->hide();
            view->deleteLater();
        }
    }
    done_ = nullptr;
}

bool Countdown::isRunning() const { return view_ != nullptr; }

Rect Countdown::frame() const { return view_ ? frame_ : Rect(); }

bool Countdown::eventFilter(QObject* watched, QEvent* event) {
    if (view_ && watched->isWindowType() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        finish(false);
        return true;
    }
    return false;
}

}  // namespace travo::app
