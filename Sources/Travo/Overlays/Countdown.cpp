#include "Overlays/Countdown.h"

#include <cmath>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickView>
#include <QScreen>

#include "Overlays/OverlayWindow.h"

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

Countdown::Countdown(QObject* parent) : QObject(parent) {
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
    frame_ = Rect(std::round(over.midX() - kSize / 2.0), std::round(over.midY() - kSize / 2.0), kSize, kSize);
    done_ = std::move(done);
    counter_ = from;
    model_.setValue(from);
    model_.setBackdrop(overlays::compositorRunning() ? QImage() : overlays::grabScreen(overlays::toRoot(frame_)));
    if (overlays::placementIgnored()) {
        // The counter's square on a layer that fills the target's screen.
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
    if (counter_ <= 0)
        finish(true);
    else
        model_.setValue(counter_);
}

void Countdown::finish(bool finished) {
    auto done = std::move(done_);
    done_ = nullptr;
    stop();
    if (done) done(finished);  // last: it may run another countdown or destroy this one
}

void Countdown::stop() {
    timer_.stop();
    if (view_) {
        qApp->removeEventFilter(this);
        view_->setKeyboardGrabEnabled(false);
        view_->hide();
        // Unmapped now, deleted later: stop() may run inside the view's own key handler.
        QQuickView* view = view_.release();
        std::erase_if(retired_, [](const QPointer<QObject>& v) { return v.isNull(); });
        retired_.push_back(view);
        view->deleteLater();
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
