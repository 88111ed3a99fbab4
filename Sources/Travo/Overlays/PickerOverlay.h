// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One display's overlay of the target picker: a view covering the display that turns pointer and
// key events into the picker's calls (positions made global) and draws the picker's state for its
// display (qrc:/qml/overlays/Picker.qml). Holds the picker weakly.
//
// Lives on the GUI thread; made and removed by TargetPicker (and by the snapshot run, unshown).

#include <memory>

#include <QImage>
#include <QPointer>
#include <QQuickView>
#include <QRectF>

#include "Overlays/TargetPicker.h"

namespace travo::app::overlays {

class PickerOverlay : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage backdrop MEMBER backdrop_ NOTIFY changed)
    Q_PROPERTY(bool hasHighlight MEMBER hasHighlight_ NOTIFY changed)
    Q_PROPERTY(QRectF highlightRect MEMBER highlightRect_ NOTIFY changed)
    Q_PROPERTY(qreal highlightRadius MEMBER highlightRadius_ NOTIFY changed)
    Q_PROPERTY(QString label MEMBER label_ NOTIFY changed)
    Q_PROPERTY(QString instruction MEMBER instruction_ NOTIFY changed)
public:
    // `backdrop`: the display's picture for desktops without a compositor, else null.
    PickerOverlay(TargetPicker& picker, const TargetPicker::Display& display, QImage backdrop);
    ~PickerOverlay() override;

    uint32_t displayID() const { return display_.id; }
    QQuickView& view() { return *view_; }
    // Reads the picker's state for this display again.
    void refresh();
    // This overlay holds the keyboard: Return, Enter, Esc and the app's hotkey are its keys.
    void takeKeys();
    void releaseKeys();

signals:
    void changed();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    Point global(const QPointF& local) const;

    QPointer<TargetPicker> picker_;
    TargetPicker::Display display_;
    std::unique_ptr<QQuickView> view_;
    QImage backdrop_;
    bool hasHighlight_ = false;
    QRectF highlightRect_;
    qreal highlightRadius_ = 0;
    QString label_;
    QString instruction_;
    bool takesKeys_ = false;
};

}  // namespace travo::app::overlays
