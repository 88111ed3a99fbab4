// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floating round live camera preview shown while choosing and recording. The user drags it
// anywhere; its position picks the corner in which the finished video shows the camera. An X11
// grab cannot leave our windows out, so the recording flow hides it when recording begins.
//
// The bubble is a 200 x 200 window (in Qt's scaled pixels: 400 x 400 screen pixels on a 2x
// desktop) above ordinary windows that never takes the focus, showing the running camera's frames (one more viewer of its pipeline: the device is not opened again),
// mirrored, in a 172 circle. Its top-left corner (global X11 pixels) is kept in the settings
// under "bubbleOrigin" as two numbers, on every move.
//
// Thread-safety: GUI thread only. The camera's viewer callback runs on the camera queue and only
// posts a finished picture to the GUI thread; after hide() no frame of that camera reaches it.

#include <atomic>
#include <memory>
#include <optional>

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <vector>

#include "Base/Geometry.h"
#include "Bundle/Style.h"
#include "Capture/CameraRecorder.h"

class QQuickView;
class QSettings;

namespace travo::app {

class DesktopPlatform;

// What the bubble's QML reads: the latest camera picture.
class BubbleModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage frame MEMBER frame_ NOTIFY frameChanged)
public:
    void setFrame(QImage frame);
signals:
    void frameChanged();

private:
    QImage frame_;
};

class CameraBubble : public QObject {
    Q_OBJECT
public:
    static constexpr int kSize = 200;     // window side, in Qt's scaled pixels (× the scale on screen)
    static constexpr int kPreview = 172;  // the camera circle's diameter

    // The bubble's last position is kept in `store` under "bubbleOrigin"; `platform` says whether
    // the display composites (without, the window is cut to the bubble's shape).
    CameraBubble(QSettings& store, std::shared_ptr<DesktopPlatform> platform, QObject* parent = nullptr);
    ~CameraBubble() override;
    // Shows the bubble on the camera's live frames, unless it shows already.
    void show(std::shared_ptr<CameraRecorder> camera);
    void hide();
    bool isShowing() const;
    // The corner of `rect` (global coordinates) that the bubble is nearest; bottomLeft when the
    // bubble is not showing. Level with the centre counts as bottom.
    CameraStyle::Corner corner(Rect rect) const;
    // Where a new bubble goes: the saved origin when the bubble would lie on a display there (20
    // pixels of slack), else 40 pixels in from the bottom-left of the main display's work area.
    Point savedOrigin() const;
    // The bubble window's frame while shown (global coordinates).
    Rect frame() const;
    // Moves the bubble's window to `origin` (global) as a drag does, and remembers it.
    void moveTo(Point origin);

    // Turns one camera frame into the bubble's picture: a square of `side` pixels cut from the
    // middle (aspect fill), mirrored left to right.
    static QImage preview(const SourceFrame& frame, int side);
    // A view of the bubble's content, unshown (the snapshot run draws it).
    static std::unique_ptr<QQuickView> makeView(BubbleModel& model, const Rect& frame);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void remember();

    QSettings& store_;
    const std::shared_ptr<DesktopPlatform> platform_;
    BubbleModel model_;
    std::unique_ptr<QQuickView> view_;
    std::shared_ptr<CameraRecorder> camera_;
    int viewer_ = 0;
    std::shared_ptr<std::atomic<bool>> pending_;  // a picture is on its way to the GUI thread
    std::optional<QPoint> grab_;                  // pointer offset into the window while dragging
    std::vector<QPointer<QObject>> retired_;      // hidden views not yet deleted
};

}  // namespace travo::app
