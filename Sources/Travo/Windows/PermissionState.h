#pragma once
// The four permission flags (screen capture, accessibility, microphone, camera), read at
// construction and polled every second between start() and stop(). Lives on the GUI thread.

#include <QObject>
#include <QTimer>

namespace travo::app {

class PermissionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool screen READ screen NOTIFY changed)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY changed)
    Q_PROPERTY(bool microphone READ microphone NOTIFY changed)
    Q_PROPERTY(bool camera READ camera NOTIFY changed)
public:
    explicit PermissionState(QObject* parent = nullptr);
    bool screen() const { return screen_; }
    bool accessibility() const { return accessibility_; }
    bool microphone() const { return microphone_; }
    bool camera() const { return camera_; }
    void refresh();
    void start();
    void stop();
signals:
    void changed();

private:
    bool screen_ = false;
    bool accessibility_ = false;
    bool microphone_ = false;
    bool camera_ = false;
    QTimer timer_;
};

}  // namespace travo::app
