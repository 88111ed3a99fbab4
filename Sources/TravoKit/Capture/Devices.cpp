// SPDX-License-Identifier: GPL-3.0-or-later
#include "Devices.h"

#include <algorithm>

#include "Base/Log.h"
#include "Capture/TestPatternCamera.h"

namespace travo {

namespace {
// Largest drop of the displayed level per reading, not per second, so the speed of the fall
// follows how often the meter reports.
constexpr double kFallPerUpdate = 0.06;

// Turns a setting into the id that the open calls take, with nullopt standing for "default". An
// empty setting means off and must be ruled out by the caller, since it would pass through here as
// an id.
std::optional<std::string> deviceIDFor(const std::string& setting) {
    if (setting == "default") return std::nullopt;
    return setting;
}
}  // namespace

std::shared_ptr<Devices> Devices::make(std::shared_ptr<DeviceSettings> prefs, bool live, Services services) {
    std::shared_ptr<Devices> d(new Devices(std::move(prefs), live, std::move(services)));
    d->reload();
    if (live) {
        // The watchers are stored in the object itself, so a strong pointer in their callback
        // would form a cycle and the destructor would never run. The executor is copied so that
        // the watcher's thread touches no member of Devices.
        std::weak_ptr<Devices> weak = d;
        auto plugged = [weak, executor = d->services_.mainExecutor] {
            auto task = [weak] {
                if (auto self = weak.lock()) {
                    // The lists are refilled first because refreshCamera() looks in cameras_ for a
                    // real camera.
                    self->reload();
                    self->refresh();
                }
            };
            if (executor) executor(task);
            else task();
        };
        if (d->services_.cameras) {
            auto watch = d->services_.cameras->watchDevices(plugged);
            if (watch) d->watchers_.push_back(std::move(*watch));
            else log::info("cameras plugged in later won't show: " + watch.error().message);
        }
        if (d->services_.audio) {
            auto watch = d->services_.audio->watchMicrophones(plugged);
            if (watch) d->watchers_.push_back(std::move(*watch));
            else log::info("microphones plugged in later won't show: " + watch.error().message);
        }
    }
    return d;
}

Devices::Devices(std::shared_ptr<DeviceSettings> prefs, bool live, Services services)
    : prefs_(std::move(prefs)), live_(live), services_(std::move(services)) {}

Devices::~Devices() {
    // The watchers go first: once they are destroyed no device callback can run while the camera
    // and the meter are taken down.
    watchers_.clear();
    meter_.reset();
    if (camera_) camera_->stop();
}

// Refills the lists and the access flags but starts and stops nothing; that is left to refresh().
// A listing that fails leaves its list empty.
void Devices::reload() {
    cameras_.clear();
    microphones_.clear();
    if (services_.cameras) {
        cameraAllowed_ = services_.cameras->accessAllowed();
        if (auto list = services_.cameras->cameras())
            for (const auto& c : *list) cameras_.push_back({c.id, c.name});
    }
    if (services_.audio) {
        auto list = services_.audio->microphones();
        microphoneAllowed_ = bool(list);
        if (list)
            for (const auto& m : *list) microphones_.push_back({m.id, m.name});
    } else {
        microphoneAllowed_ = false;
    }
    changed();
}

// Leaves cameras_ and microphones_ as the last reload() filled them. Without `live` only the
// access flags are updated, and neither the camera nor the meter is opened.
void Devices::refresh() {
    cameraAllowed_ = services_.cameras && services_.cameras->accessAllowed();
    if (services_.audio) {
        // Reaching the server is the access check; the list comes along.
        auto list = services_.audio->microphones();
        microphoneAllowed_ = bool(list);
    }
    if (live_) {
        refreshCamera();
        refreshMeter();
    }
    changed();
}

void Devices::refreshCamera() {
    const std::string setting = prefs_->camera();
    // A source may list the test pattern (withTestPattern): it runs only when chosen by name,
    // never as the default or in place of a camera that is gone.
    const bool pattern = setting == kTestPatternCameraID;
    const bool realCamera = std::any_of(cameras_.begin(), cameras_.end(),
                                        [](const Device& d) { return d.id != kTestPatternCameraID; });
    const bool wanted = (showing || holds_ > 0) && !setting.empty() && cameraAllowed_ && (pattern || realCamera);
    if (!wanted) {
        // Others may still share the recorder through camera(), so dropping our pointer need not
        // end it; it is stopped explicitly.
        if (camera_) camera_->stop();
        camera_.reset();
        cameraID_.reset();
        return;
    }
    // An unchanged setting keeps the running camera, so repeated refreshes don't interrupt it.
    // After a failed open camera_ is null, so the next refresh tries again even though cameraID_
    // matches.
    if (camera_ && cameraID_ == setting) return;
    if (camera_) camera_->stop();
    camera_.reset();
    auto opened = CameraRecorder::open(services_.cameras, deviceIDFor(setting));
    if (opened) {
        camera_ = *opened;
        camera_->start();
    } else {
        log::info("camera: " + opened.error().message);
    }
    cameraID_ = setting;
}

void Devices::refreshMeter() {
    const std::string setting = prefs_->microphone();
    // Unlike the camera, the meter gives way to a hold: with showing true and holds_ at 1 the
    // camera runs and the meter stops.
    const bool wanted = showing && holds_ == 0 && !setting.empty() && microphoneAllowed_;
    if (!wanted) {
        meter_.reset();
        meterID_.reset();
        level_ = 0;
        return;
    }
    if (meter_ && meterID_ == setting) return;
    meter_.reset();
    auto opened = MicMeter::open(services_.audio, deviceIDFor(setting));
    if (opened) {
        meter_ = std::move(*opened);
        std::weak_ptr<Devices> weak = weak_from_this();
        MainExecutor executor = services_.mainExecutor;
        // Captures the executor by value and the model weakly, so a reading still queued when the
        // model is destroyed does nothing.
        meter_->onLevel = [weak, executor](double reading) {
            auto task = [weak, reading] {
                if (auto self = weak.lock()) self->showLevel(reading);
            };
            if (executor) executor(task);
            else task();
        };
        meter_->start();
    } else {
        log::info("microphone meter: " + opened.error().message);
    }
    meterID_ = setting;
}

void Devices::requestCamera() {
    cameraAllowed_ = services_.cameras && services_.cameras->accessAllowed();
    // Only an empty setting is replaced; a device chosen earlier is kept.
    if (cameraAllowed_ && prefs_->camera().empty()) prefs_->setCamera("default");
    refresh();
}

void Devices::requestMicrophone() {
    // The test is whether the listing succeeded, so an empty list still counts as access.
    microphoneAllowed_ = services_.audio && services_.audio->microphones();
    if (microphoneAllowed_ && prefs_->microphone().empty()) prefs_->setMicrophone("default");
    refresh();
}

// From a level of 0.50, a reading of 0.80 shows 0.80 at once, a reading of 0.10 shows 0.44, and a
// reading of 0.47 shows 0.47, as that drop is below the limit.
double Devices::displayedLevel(double current, double reading) {
    if (reading > current) return reading;
    return std::max(reading, current - kFallPerUpdate);
}

void Devices::showLevel(double reading) {
    // A reading that arrives after the meter was stopped is stale.
    if (!meter_) return;
    level_ = displayedLevel(level_, reading);
    changed();
}

void Devices::changed() {
    if (onChange) onChange();
}

}  // namespace travo
