#pragma once
// The floating round live camera preview shown while choosing and recording. The user drags it
// anywhere; its position picks the corner in which the finished video shows the camera. An X11
// grab cannot leave our windows out, so the controller hides it when recording begins.
// Lives on the GUI thread.

#include <memory>

#include <QObject>

#include "Base/Geometry.h"
#include "Bundle/Style.h"
#include "Capture/CameraRecorder.h"

class QSettings;

namespace travo::app {

class CameraBubble : public QObject {
    Q_OBJECT
public:
    // The bubble's last position is kept in `store` under "bubbleOrigin".
    explicit CameraBubble(QSettings& store, QObject* parent = nullptr);
    ~CameraBubble() override;
    // Shows the bubble on the camera's live frames, unless it shows already.
    void show(std::shared_ptr<CameraRecorder> camera);
    void hide();
    bool isShowing() const;
    // The corner of `rect` (global coordinates) that the bubble is nearest.
    CameraStyle::Corner corner(Rect rect) const;
};

}  // namespace travo::app
