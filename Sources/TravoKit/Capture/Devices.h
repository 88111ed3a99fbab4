// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's model of cameras and microphones: the lists to choose from, whether access to
// each kind is granted, the running camera (one CameraRecorder shared by the live preview, the
// floating bubble and the recording session) and the microphone meter's displayed level. It runs
// the camera and the meter only while something needs them, following the `camera` and
// `microphone` settings ("" = off, "default" = the default device, else a device id).
//
// The camera is wanted while the device controls show or a recording holds it (holds > 0), the
// camera setting is not empty and access is allowed; the meter while the controls show, nothing
// holds the devices, the microphone setting is not empty and the sound server answers. A camera
// is accessible when its device node opens; microphones when the sound server is reachable.
// Plugging devices in or out reloads both lists and refreshes (from udev and the sound server's
// events). The owner calls refresh() after changing `showing`, the holds, or either setting.
//
// Thread-safety: confined to the owner's main thread. Device events and meter levels come back
// through the owner's MainExecutor; onChange is called on the main thread after any of cameras,
// microphones, camera, level, cameraAllowed or microphoneAllowed may have changed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Capture/AudioSource.h"
#include "Capture/CameraRecorder.h"
#include "Capture/CameraSource.h"
#include "Capture/MainExecutor.h"
#include "Capture/MicMeter.h"

namespace travo {

// The two settings the model follows; the app stores them in its settings store under the keys
// "camera" and "microphone".
class DeviceSettings {
public:
    virtual ~DeviceSettings() = default;
    virtual std::string camera() const = 0;
    virtual std::string microphone() const = 0;
    virtual void setCamera(const std::string& value) = 0;
    virtual void setMicrophone(const std::string& value) = 0;
};

class Devices : public std::enable_shared_from_this<Devices> {
public:
    struct Device {
        std::string id;
        std::string name;
        bool operator==(const Device&) const = default;
    };
    struct Services {
        std::shared_ptr<CameraSource> cameras;  // may be null: no cameras
        std::shared_ptr<AudioSource> audio;     // may be null: no microphones
        MainExecutor mainExecutor;              // null: events run on the thread they arrive on
    };

    // Reads both access states and fills the lists; when `live`, also watches for devices coming
    // and going. Nothing is opened yet.
    static std::shared_ptr<Devices> make(std::shared_ptr<DeviceSettings> prefs, bool live, Services services);
    ~Devices();  // stops the camera and the meter

    const std::vector<Device>& cameras() const { return cameras_; }
    const std::vector<Device>& microphones() const { return microphones_; }
    const std::shared_ptr<CameraRecorder>& camera() const { return camera_; }
    double level() const { return level_; }
    bool cameraAllowed() const { return cameraAllowed_; }
    bool microphoneAllowed() const { return microphoneAllowed_; }
    bool meterRunning() const { return meter_ != nullptr; }

    // The window with the device controls is visible.
    bool showing = false;
    // How many parts of the app need the camera now (a recording and its bubble). Never below 0.
    int holds() const { return holds_; }
    void hold() { ++holds_; }
    void release() { holds_ = holds_ > 0 ? holds_ - 1 : 0; }

    // Re-reads access and brings the camera and the meter in line with what is wanted.
    void refresh();
    // There is no permission prompt on Linux: access is checked again; when granted and the
    // setting is empty it becomes "default"; then refresh().
    void requestCamera();
    void requestMicrophone();

    // A new reading from the meter: rises at once, falls by at most 0.06 per reading.
    void showLevel(double reading);
    static double displayedLevel(double current, double reading);

    std::function<void()> onChange;

private:
    Devices(std::shared_ptr<DeviceSettings> prefs, bool live, Services services);
    void reload();
    void refreshCamera();
    void refreshMeter();
    void changed();

    std::shared_ptr<DeviceSettings> prefs_;
    bool live_;
    Services services_;
    std::vector<Device> cameras_;
    std::vector<Device> microphones_;
    std::shared_ptr<CameraRecorder> camera_;
    double level_ = 0;
    bool cameraAllowed_ = false;
    bool microphoneAllowed_ = false;
    std::optional<std::string> cameraID_;
    std::unique_ptr<MicMeter> meter_;
    std::optional<std::string> meterID_;
    int holds_ = 0;
    std::vector<std::unique_ptr<DeviceWatch>> watchers_;
};

}  // namespace travo
