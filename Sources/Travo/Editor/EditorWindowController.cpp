// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/EditorWindowController.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScreen>

#include "Editor/PlayerView.h"
#include "Editor/SwatchImages.h"
#include "ExportService.h"
#include "Preferences.h"
#include "Render/RenderCache.h"

namespace travo::app {

// Builds the model first, then the QML window on top of it. When the QML fails to load, `window_`
// stays null, so each later use of it is guarded.
EditorWindowController::EditorWindowController(Recording recording, Preferences& prefs, ExportService& exports,
                                               EditorModel::Options options, QSize size, QObject* parent)
    : QObject(parent), recording_(recording) {
    // `recording_` took its copy in the initializer list, so the parameter can be moved from here.
    model_ = std::make_unique<EditorModel>(std::move(recording), prefs, exports, std::move(options));
    PlayerView::registerTypes();

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect place = placement(model_->canvasSize(),
                                  screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt);

    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImageProvider("swatch", new SwatchImages(exports.renderCache().imageRenderer()));
    // Set before load(), because the QML's bindings look up `editor` while the window is being
    // created.
    engine_->rootContext()->setContextProperty("editor", model_.get());
    if (!size.isValid()) size = place.size();
    engine_->setInitialProperties({{"width", size.width()}, {"height", size.height()}, {"title", model_->title()}});
    engine_->load(QUrl("qrc:/qml/editor/EditorWindow.qml"));
    if (!engine_->rootObjects().isEmpty()) window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
    if (window_) {
        if (screen) {
            // The smallest size gives way on a screen smaller than it (twice the scale makes a
            // 1920 x 1080 screen 960 x 540).
            const QRect area = screen->availableGeometry();
            const QSize room(area.width(), area.height() - kFrameAllowance);
            const QSize smallest = window_->minimumSize().boundedTo(room);
            window_->setMinimumSize(smallest);
            // `smallest` already fits `room`, so growing to it cannot push the window past the
            // screen.
            window_->resize(size.boundedTo(room).expandedTo(smallest));
            window_->setPosition(place.topLeft());
        }
        // Hiding the window by any route counts as closing it.
        connect(window_, &QQuickWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) closed();
        });
    }
    // A guarded pointer: it turns null if the window is destroyed before the callback runs.
    QPointer<QQuickWindow> w = window_;
    model_->onDelete = [w] {
        // Gone to the trash: nothing is left to save edits into.
        if (w) {
            w->setProperty("closeAnyway", true);
            w->close();
        }
    };
}

// The window is the player plus 32 across and 218 down. Without a screen, a 1920 x 1080 canvas
// gives a 980 wide player, so 1012 x 769.
QRect EditorWindowController::placement(QSizeF canvas, std::optional<QRect> area) {
    const double aspect = canvas.height() / std::max(1.0, canvas.width());
    double width = area ? std::min(0.7 * area->width(), 1180.0) : 0.7 * 1400;
    if (area) {
        // The player's height is what grows with a tall canvas: narrow it until all fits.
        const double room = area->height() - kFrameAllowance - 218;
        // With a room of 600, a 1080 x 1920 canvas narrows the player to 337.5; the window is then
        // 900 x 818, its width held up by the minimum.
        if (room > 0 && width * aspect > room) width = room / aspect;
    }
    QSize size(int(std::max(900.0, width + 32)), int(std::max(560.0, std::round(width * aspect + 218))));
    if (!area) return QRect(QPoint(), size);
    // The window's smallest size gives way on a screen smaller than it.
    size = size.boundedTo(QSize(area->width(), area->height() - kFrameAllowance));
    QPoint topLeft = area->center() - QPoint(size.width() / 2, (size.height() + kFrameAllowance) / 2);
    // QRect::right() is left + width - 1, hence the + 1.
    topLeft.setX(std::clamp(topLeft.x(), area->left(), area->right() + 1 - size.width()));
    // The max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    topLeft.setY(std::clamp(topLeft.y() + kFrameAllowance, area->top() + kFrameAllowance,
                            std::max(area->top() + kFrameAllowance, area->bottom() + 1 - size.height())));
    return QRect(topLeft, size);
}

EditorWindowController::~EditorWindowController() {
    // Disconnected first, so that the window going away with the engine does not run closed() on a
    // half-destroyed controller.
    if (window_) window_->disconnect(this);
    model_->teardown();
    engine_.reset();  // the window and its views go before the model they show
}

void EditorWindowController::present() {
    // Rearms closed() and the window's close, so the same controller can be presented again;
    // load() then follows the earlier teardown.
    closedOnce_ = false;
    if (window_) {
        window_->setProperty("closeAnyway", false);
        window_->show();
        window_->raise();
        window_->requestActivate();
    }
    model_->load();
}

void EditorWindowController::closed() {
    if (closedOnce_) return;
    // Set before the callback, so a repeated hide cannot report the close twice.
    closedOnce_ = true;
    model_->teardown();
    if (onClose) onClose();
}

}  // namespace travo::app
