// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/SettingsWindow.h"
#include "Windows/WindowFit.h"

#include <QQmlContext>
#include <QQuickView>
#include <QScreen>

#include "Windows/HomeWindowController.h"
#include "Windows/ImageView.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsModel.h"

namespace travo::app {

// Hosts the settings form in a Qt Quick view and ties background work to its visibility. The view
// reports its show, hide and close events to a callback, which starts or stops the permission poll
// and abandons a shortcut being recorded. The constructor builds model and view once; present()
// places the window the first time and afterwards only measures the recordings again and raises
// it.
class SettingsWindow::View : public QQuickView {
public:
    explicit View(std::function<void(bool)> onShown) : onShown_(std::move(onShown)) {}

protected:
    bool event(QEvent* e) override {
        // Qt handles the event first, so the callback runs once the base class has dealt with the
        // change.
        const bool handled = QQuickView::event(e);
        if (e->type() == QEvent::Show) onShown_(true);
        // Closing can bring both events; the callback then runs twice, which does no harm as
        // stopping again has no effect.
        if (e->type() == QEvent::Hide || e->type() == QEvent::Close) onShown_(false);
        return handled;
    }

private:
    std::function<void(bool)> onShown_;
};

SettingsWindow::SettingsWindow(Preferences& prefs, PermissionState& permissions, Worker& worker, bool hotkeyTaken,
                               QObject* parent, bool desktopShortcut)
    : QObject(parent), permissions_(permissions) {
    // No QObject parent, since the unique_ptr is the owner.
    model_ = std::make_unique<SettingsModel>(prefs, permissions, worker, hotkeyTaken, nullptr, desktopShortcut);
    poll_.setInterval(PermissionState::kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, &permissions_, &PermissionState::refreshInBackground);

    ImageView::registerTypes();
    view_ = std::make_unique<View>([this](bool shown) {
        if (shown) {
            // Read at once, because the timer's first tick comes only a second later.
            permissions_.refresh();
            poll_.start();
        } else {
            poll_.stop();
            model_->stop();  // a shortcut being recorded is abandoned with the window
        }
    });
    view_->setTitle("Zentrope Settings");
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->resize(kWidth, kHeight);
    view_->setMinimumSize(QSize(kWidth, 420));
    // With the minimum width equal to the maximum, only the height can be changed.
    view_->setMaximumWidth(kWidth);
    // The context properties are set before setSource(), so the form's bindings find them when it
    // loads.
    view_->rootContext()->setContextProperty("settings", model_.get());
    view_->rootContext()->setContextProperty("darkAppearance", desktopIsDark());
    view_->rootContext()->setContextProperty("animationsOn", true);
    view_->setSource(QUrl("qrc:/qml/windows/SettingsWindow.qml"));
    model_->measureOriginals();
}

// Defined here, where View is a complete type, as its unique_ptr requires. Members go in reverse
// order, so the view is gone before the model its QML refers to.
SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::present() {
    if (!placed_) {
        placed_ = true;
        // Centred, within the screen's available area at any scale (the smallest size gives way).
        if (QScreen* screen = view_->screen()) {
            const QRect area = screen->availableGeometry();
            const QSize size(kWidth, kHeight);
            // 32 pixels are kept for the title bar: on a 960 × 540 area the height shrinks from
            // 640 to 508 and the top lands at 32.
            const WindowFit fit = fitWithin(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size),
                                            QSize(kWidth, 420), area, 32);
            // Lowered before the resize, or the minimum of 420 would hold the window too tall on a
            // very small screen.
            view_->setMinimumSize(fit.minimum);
            view_->resize(fit.frame.size());
            view_->setPosition(fit.frame.topLeft());
        }
    }
    model_->measureOriginals();
    view_->show();
    view_->raise();
    view_->requestActivate();
}

bool SettingsWindow::isVisible() const { return view_->isVisible(); }
void SettingsWindow::setHotkeyTaken(bool taken) { model_->setHotkeyTaken(taken); }
QQuickWindow* SettingsWindow::window() const { return view_.get(); }
void SettingsWindow::setDarkAppearance(bool dark) { view_->rootContext()->setContextProperty("darkAppearance", dark); }

}  // namespace travo::app
