// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four permission flags the windows show: screen capture, accessibility, microphone, camera.
// All four are read at construction; refresh() reads them again, and between start() and stop()
// a timer refreshes them every second, so a change made in the system shows within a second.
//
// What each flag means on Linux:
// - screen: the display server lets us capture (the X display answers and lists its contents);
// - accessibility: the AT-SPI bus is reachable and accessibility is switched on
//   (org.a11y.Status.IsEnabled on the session bus);
// - microphone: always granted (the sound server lets every program of the session record);
// - camera: the camera devices may be opened (see Permissions.h).
//
// Thread-safety: GUI thread only. The checks block briefly (a few round trips to the X server
// and the session bus).

#include <functional>
#include <memory>

#include <QObject>
#include <QTimer>

namespace travo::app {

class DesktopPlatform;
class Worker;

class PermissionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool screen READ screen NOTIFY changed)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY changed)
    Q_PROPERTY(bool microphone READ microphone NOTIFY changed)
    Q_PROPERTY(bool camera READ camera NOTIFY changed)
public:
    // How each flag is read. system() reads the real desktop.
    struct Checks {
        std::function<bool()> screen;
        std::function<bool()> accessibility;
        std::function<bool()> microphone;
        std::function<bool()> camera;
        static Checks of(std::shared_ptr<DesktopPlatform> platform);
    };
    static constexpr int kPollMilliseconds = 1000;

    // The poll's reads run on `worker`, which outlives the state.
    PermissionState(std::shared_ptr<DesktopPlatform> platform, Worker& worker, QObject* parent = nullptr);
    PermissionState(Checks checks, Worker& worker, QObject* parent = nullptr);
    bool screen() const { return screen_; }
    bool accessibility() const { return accessibility_; }
    bool microphone() const { return microphone_; }
    bool camera() const { return camera_; }
    bool polling() const { return timer_.isActive(); }
    // Reads all four flags; `changed` is emitted when any of them differs.
    Q_INVOKABLE void refresh();
    // Reads all four flags on a worker thread and shows them when read; a call while a read is
    // under way does nothing. The poll below does this every second.
    void refreshInBackground();
    // refresh(), then (re)starts the one-second poll. The poll's reads (an X connection, a bus
    // call, opening device nodes) run on a worker thread, one round at a time, so the checks must
    // be safe to call from any thread.
    void start();
    // Stops the poll.
    void stop();
signals:
    void changed();

private:
    struct Flags {
        bool screen, accessibility, microphone, camera;
    };
    static Flags read(const Checks& checks);
    void show(Flags flags);

    Worker& worker_;
    Checks checks_;
    bool reading_ = false;  // a background read is under way
    bool screen_ = false;
    bool accessibility_ = false;
    bool microphone_ = false;
    bool camera_ = false;
    QTimer timer_;
};

}  // namespace travo::app
