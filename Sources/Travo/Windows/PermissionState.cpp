#include "Windows/PermissionState.h"

#include "Permissions.h"
#include "Windows/DesktopServices.h"

namespace travo::app {

PermissionState::Checks PermissionState::Checks::system() {
    return {
        [] { return bool(Permissions::requestScreen()); },
        [] { return DesktopServices::accessibilityEnabled(); },
        [] { return Permissions::requestMicrophone(); },
        [] { return Permissions::requestCamera(); },
    };
}

PermissionState::PermissionState(QObject* parent) : PermissionState(Checks::system(), parent) {}

PermissionState::PermissionState(Checks checks, QObject* parent) : QObject(parent), checks_(std::move(checks)) {
    timer_.setInterval(kPollMilliseconds);
    // The timer belongs to this object: it stops and goes away with it.
    connect(&timer_, &QTimer::timeout, this, &PermissionState::refresh);
    refresh();
}

void PermissionState::refresh() {
    auto read = [](const std::function<bool()>& check) { return check && check(); };
    const bool screen = read(checks_.screen);
    const bool accessibility = read(checks_.accessibility);
    const bool microphone = read(checks_.microphone);
    const bool camera = read(checks_.camera);
    if (screen == screen_ && accessibility == accessibility_ && microphone == microphone_ && camera == camera_) return;
    screen_ = screen;
    accessibility_ = accessibility;
    microphone_ = microphone;
    camera_ = camera;
    emit changed();
}

void PermissionState::start() {
    refresh();
    timer_.start();
}

void PermissionState::stop() { timer_.stop(); }

}  // namespace travo::app
