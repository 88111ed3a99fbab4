// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin outline just outside a recorded area while it records: a window 4 pixels larger than
// the area on every side, shaped to a ring that leaves the area itself out (so the outline is
// never in the recording and clicks inside reach what lies below). It ignores the pointer.
// Lives on the GUI thread.

#include <memory>

#include <QObject>

#include "Base/Geometry.h"

class QQuickView;

namespace travo::app {

class AreaFrame : public QObject {
    Q_OBJECT
public:
    static constexpr double kMargin = 4;

    explicit AreaFrame(QObject* parent = nullptr);
    ~AreaFrame() override;
    void show(Rect area);  // global coordinates; replaces a frame already shown
    void hide();
    bool isShowing() const;
    // The outline's window frame while shown (global coordinates).
    Rect frame() const;

private:
    std::unique_ptr<QQuickView> view_;
    Rect frame_;
};

}  // namespace travo::app
