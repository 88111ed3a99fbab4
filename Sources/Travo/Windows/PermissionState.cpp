// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/PermissionState.h"

#include <QCoreApplication>
#include <QPointer>

#include "Permissions.h"
#include "Windows/DesktopServices.h"
#include "Worker.h"

namespace travo::app {

// Turns four yes/no checks into the flags the windows show. Two paths meet in show(): refresh()
// runs the checks on the calling thread and blocks, while each timer tick has the worker run them
// and hands the flags to a callback. reading_ allows one background round at a time, and a round
// that finds nothing new emits no signal.
PermissionState::Checks PermissionState::Checks::of(std::shared_ptr<DesktopPlatform> platform) {
    return {
        [platform] { return bool(Permissions::requestScreen(*platform)); },
        [] { return DesktopServices::accessibilityEnabled(); },
        [] { return Permissions::requestMicrophone(); },
        [platform] { return Permissions::requestCamera(*platform); },
    };
}

PermissionState::PermissionState(std::shared_ptr<DesktopPlatform> platform, Worker& worker, QObject* parent)
    : PermissionState(Checks::of(std::move(platform)), worker, parent) {}

PermissionState::PermissionState(Checks checks, Worker& worker, QObject* parent)
    : QObject(parent), worker_(worker), checks_(std::move(checks)) {
    timer_.setInterval(kPollMilliseconds);
    // The timer belongs to this object: it stops and goes away with it.
    connect(&timer_, &QTimer::timeout, this, &PermissionState::refreshInBackground);
    // The getters hold real answers from construction on, even if start() is never called.
    refresh();
}

PermissionState::Flags PermissionState::read(const Checks& checks) {
    // A check left unset reads as not granted; calling an empty std::function would throw.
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
    // Emitted after all four fields are set, so a slot never sees a half-updated mix.
    emit changed();
}

void PermissionState::refresh() { show(read(checks_)); }

void PermissionState::refreshInBackground() {
    if (reading_) return;  // the last read has not come back yet
    reading_ = true;
    // The job gets its own copy of the checks and so never reads this object's fields from the
    // worker.
    worker_.run([checks = checks_] { return read(checks); },
                [this](Flags flags) {
                    reading_ = false;
                    show(flags);
                },
                this);
}

void PermissionState::start() {
    refresh();
    timer_.start();
}

void PermissionState::stop() { timer_.stop(); }

}  // namespace travo::app
