/*
 * Builds a model and the QML window that shows it, sizes the window from the canvas and the
 * screen, and reports its closing to the owner. The QML types, the image provider and the `editor`
 * context property have to be in place before the QML is loaded, because its bindings look them up
 * then. Hiding the window tears the model down; `present` loads it again and re-arms the close
 * notice.
 */
#include "Editor/PreviewWindowController.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScreen>

#include "Editor/PlayerView.h"
#include "Editor/SwatchImages.h"
#include "Preferences.h"

namespace travo::app {

PreviewWindowController::PreviewWindowController(Recording recording, Preferences& prefs, PreviewModel::Options options,
                                                 QSize size, QObject* parent)
    : QObject(parent), recording_(recording) {
    model_ = std::make_unique<PreviewModel>(std::move(recording), prefs, std::move(options));
    PlayerView::registerTypes();

    QScreen* screen = QGuiApplication::primaryScreen();
    double width = screen ? std::min(0.7 * screen->availableGeometry().width(), 1180.0) : 0.7 * 1400;
    QSizeF canvas = model_->canvasSize();
    double contentWidth = width + 32;
    // On a screen 1440 wide, a 16:9 canvas gets a width of 1008 and a height of 567, so the
    // content is 1040 × 757. The `max` avoids dividing by zero for an empty canvas.
    double contentHeight = canvas.height() * width / std::max(1.0, canvas.width()) + 190;

    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImageProvider("swatch", new SwatchImages);
    engine_->rootContext()->setContextProperty("editor", model_.get());
    if (!size.isValid()) size = QSize(int(std::max(820.0, contentWidth)), int(std::max(560.0, contentHeight)));
    engine_->setInitialProperties({{"width", size.width()},
                                   {"height", size.height()},
                                   {"title", model_->title()}});
    engine_->load(QUrl("qrc:/qml/editor/EditorWindow.qml"));
    if (!engine_->rootObjects().isEmpty()) window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
    if (window_) {
        if (screen) {
            QRect area = screen->availableGeometry();
            window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
        }
        connect(window_, &QQuickWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) closed();
        });
    }
    // The callback holds a guarded pointer, since the model is destroyed after the window.
    QPointer<QQuickWindow> w = window_;
    model_->onDelete = [w] {
        if (w) w->close();
    };
}

PreviewWindowController::~PreviewWindowController() {
    // Disconnected first, so that destroying the window does not run `closed` and call the owner
    // back during destruction.
    if (window_) window_->disconnect(this);
    model_->teardown();
    engine_.reset();  // the window and its views go before the model they show
}

void PreviewWindowController::present() {
    closedOnce_ = false;
    if (window_) {
        window_->show();
        window_->raise();
        window_->requestActivate();
    }
    model_->load();
}

void PreviewWindowController::closed() {
    // Hiding can be signalled more than once; the flag lets one close through until `present`
    // resets it.
    if (closedOnce_) return;
    closedOnce_ = true;
    model_->teardown();
    if (onClose) onClose();
}

}  // namespace travo::app
