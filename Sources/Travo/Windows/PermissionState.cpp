#include "Windows/PermissionState.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "Permissions.h"
#include "Windows/DesktopServices.h"

namespace travo::app {

PermissionState::Checks PermissionState::Checks::of(std::shared_ptr<DesktopPlatform> platform) {
    return {
        [platform] { return bool(Permissions::requestScreen(*platform)); },
        [] { return DesktopServices::accessibilityEnabled(); },
        [] { return Permissions::requestMicrophone(); },
        [platform] { return Permissions::requestCamera(*platform); },
    };
}

PermissionState::PermissionState(std::shared_ptr<DesktopPlatform> platform, QObject* parent)
    : PermissionState(Checks::of(std::move(platform)), parent) {}

PermissionState::PermissionState(Checks checks, QObject* parent) : QObject(parent), checks_(std::move(checks)) {
    timer_.setInterval(kPollMilliseconds);
    // The timer belongs to this object: it stops and goes away with it.
    connect(&timer_, &QTimer::timeout, this, &PermissionState::refreshInBackground);
    refresh();
}

PermissionState::Flags PermissionState::read(const Checks& checks) {
    auto check = [](const std::function<bool()>& f) { return f && f(); };
    return {check(checks.screen), check(checks.accessibility), check(checks.microphone), check(checks.camera)};
}

void PermissionState::show(Flags f) {
    if (f.screen == screen_ && f.accessibility == accessibility_ && f.microphone == microphone_ && f.camera == camera_)
        return;
    screen_ = f.screen;
    accessibility_ = f.accessibility;
    microphone_ = f.microphone;
    camera_ = f.camera;
    emit changed();
}

void PermissionState::refresh() { show(read(checks_)); }

void PermissionState::refreshInBackground() {
    if (reading_) return;  // the last read has not come back yet
    reading_ = true;
    QPointer<PermissionState> self(this);
    QThreadPool::globalInstance()->start([self, checks = checks_] {
        const Flags flags = read(checks);
        QMetaObject::invokeMethod(qApp, [self, flags] {
            if (!self) return;
            self->reading_ = false;
            self->show(flags);
        });
    });
}

void PermissionState::start() {
    refresh();
    timer_.start();
}

void PermissionState::stop() { timer_.stop(); }

}  // namespace travo::app
