#include "Windows/PermissionState.h"

#include "Permissions.h"

namespace travo::app {

PermissionState::PermissionState(QObject* parent) : QObject(parent) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &PermissionState::refresh);
    refresh();
}

void PermissionState::refresh() {
    // Placeholder until the first-run flow's issue fills in the real checks.
    const bool screen = bool(Permissions::requestScreen());
    if (screen == screen_) return;
    screen_ = screen;
    emit changed();
}

void PermissionState::start() {
    refresh();
    timer_.start();
}

void PermissionState::stop() { timer_.stop(); }

}  // namespace travo::app
