// SPDX-License-Identifier: GPL-3.0-or-later
#include "Overlays/PickerOverlay.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlContext>
#include <QSettings>

#include "KeyCombo.h"
#include "Overlays/OverlayWindow.h"

namespace travo::app::overlays {

namespace {

// The overlay holds the keyboard while it shows, so the app's global hotkey reaches it as an
// ordinary key press: it is recognised here, and means what it means while picking: stop picking.
bool isAppHotkey(const QKeyEvent& e) {
    QVariant stored = QSettings().value("hotkey");
    std::optional<KeyCombo> hotkey = KeyCombo();
    if (stored.typeId() == QMetaType::QByteArray) hotkey = KeyCombo::fromJson(stored.toByteArray());
    if (!hotkey) hotkey = KeyCombo();
    Qt::KeyboardModifiers m = e.modifiers();
    auto pressed = KeyCombo::fromKeyEvent(e.nativeScanCode(), m & Qt::MetaModifier, m & Qt::ShiftModifier,
                                          m & Qt::AltModifier, m & Qt::ControlModifier, KeyCombo::currentLayout());
    return pressed && *pressed == *hotkey;
}

}  // namespace

PickerOverlay::PickerOverlay(TargetPicker& picker, const TargetPicker::Display& display, QImage backdrop)
    : picker_(&picker), display_(display), backdrop_(std::move(backdrop)) {
    view_ = makeView(toRoot(display.frame), Stacking::aboveAll, Input::normal);
    view_->setTitle("Zentrope picker");
    view_->setCursor(Qt::CrossCursor);
    view_->rootContext()->setContextProperty("overlay", this);
    refresh();
    view_->setSource(QUrl("qrc:/qml/overlays/Picker.qml"));
    view_->installEventFilter(this);
}

PickerOverlay::~PickerOverlay() {
    // The view goes first: its QML still reads this object while it is torn down.
    view_.reset();
}

// The view works in Qt's scaled pixels, the picker in global points.
Point PickerOverlay::global(const QPointF& local) const {
    const double s = overlays::scale();
    return {display_.frame.minX() + local.x() * s, display_.frame.minY() + (local.y() + overlays::layerTop(*view_)) * s};
}

void PickerOverlay::refresh() {
    if (!picker_) return;
    instruction_ = QString::fromStdString(TargetPicker::instruction(picker_->mode));
    auto h = picker_->highlight(display_.id);
    hasHighlight_ = h.has_value();
    if (h) {
        const double s = overlays::scale();
        highlightRect_ = QRectF((h->rect.minX() - display_.frame.minX()) / s,
                                (h->rect.minY() - display_.frame.minY()) / s, h->rect.width() / s, h->rect.height() / s);
        highlightRadius_ = h->cornerRadius / s;
        label_ = QString::fromStdString(h->label);
    }
    emit changed();
}

void PickerOverlay::takeKeys() {
    // Qt hands key presses to the app's focused window, whichever window holds the keyboard
    // grab: they are caught application-wide while this overlay has the keyboard.
    qApp->installEventFilter(this);
    takesKeys_ = true;
}

void PickerOverlay::releaseKeys() {
    qApp->removeEventFilter(this);
    takesKeys_ = false;
}

bool PickerOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (!picker_) return false;
    if (event->type() == QEvent::KeyPress && takesKeys_ && picker_->isShowing() && watched->isWindowType()) {
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            picker_->recordDisplayUnderMouse();
            return true;
        }
        if (e->key() == Qt::Key_Escape || isAppHotkey(*e)) {
            picker_->cancel();
            return true;
        }
        return false;
    }
    if (watched != view_.get()) return false;
    // The picker may hide (and so remove this overlay) inside any of these calls: nothing of this
    // object is touched after them.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) picker_->pressed(global(e->position()), display_.id);
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->buttons() & Qt::LeftButton) picker_->dragged(global(e->position()));
        else picker_->moved(global(e->position()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) picker_->released(global(e->position()), display_.id);
        return true;
    }
    default: return false;
    }
}

}  // namespace travo::app::overlays
