// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The QML face of the engine's Devices: the camera and microphone lists, access, the meter's
// level and the live camera preview, with `showing` (set by the home window) deciding whether the
// preview and the meter run. The app controller may share the engine object (engine()) to hold
// the camera for a recording.
//
// Thread-safety: GUI thread only. Camera frames arrive on the camera's queue, are shrunk to a
// preview picture there and handed to the GUI thread; a picture for a list that is gone is
// dropped.

#include <atomic>
#include <memory>

#include <QImage>
#include <QObject>
#include <QVariantList>

#include "Capture/Devices.h"

namespace travo::app {

class Preferences;

class DeviceList : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList cameras READ cameras NOTIFY listsChanged)
    Q_PROPERTY(QVariantList microphones READ microphones NOTIFY listsChanged)
    Q_PROPERTY(QString defaultCamera READ defaultCamera NOTIFY listsChanged)
    Q_PROPERTY(QString defaultMicrophone READ defaultMicrophone NOTIFY listsChanged)
    Q_PROPERTY(bool cameraAllowed READ cameraAllowed NOTIFY accessChanged)
    Q_PROPERTY(bool microphoneAllowed READ microphoneAllowed NOTIFY accessChanged)
    Q_PROPERTY(QString cameraMissing READ cameraMissing NOTIFY listsChanged)
    Q_PROPERTY(QString microphoneMissing READ microphoneMissing NOTIFY listsChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool meterRunning READ meterRunning NOTIFY runningChanged)
    Q_PROPERTY(bool cameraRunning READ cameraRunning NOTIFY runningChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY runningChanged)
    Q_PROPERTY(QImage preview READ preview NOTIFY previewChanged)
public:
    // The preview's longer side, in pixels: enough for the panel at twice the scale.
    static constexpr int kPreviewSide = 480;

    // On the given sources (tests pass a camera of their own).
    DeviceList(Preferences& prefs, Devices::Services services, QObject* parent = nullptr);
    // On a device model the caller made (the app controller's, which also holds the camera for a
    // recording): one camera pipeline for the preview, the bubble and the recording. Takes over
    // its onChange. `audio` (the desktop's sound) names the default microphone.
    DeviceList(Preferences& prefs, std::shared_ptr<Devices> engine, std::shared_ptr<AudioSource> audio,
               QObject* parent = nullptr);
    ~DeviceList() override;

    const std::shared_ptr<Devices>& engine() const { return devices_; }

    QVariantList cameras() const;
    QVariantList microphones() const;
    QString defaultCamera() const { return defaultCamera_; }
    QString defaultMicrophone() const { return defaultMicrophone_; }
    bool cameraAllowed() const { return devices_->cameraAllowed(); }
    bool microphoneAllowed() const { return devices_->microphoneAllowed(); }
    double level() const { return devices_->level(); }
    bool meterRunning() const { return devices_->meterRunning(); }
    bool cameraRunning() const { return devices_->camera() != nullptr; }
    bool showing() const { return devices_->showing; }
    // The latest camera picture while the camera runs; null otherwise.
    QImage preview() const { return preview_; }

    // Sets `showing` and, when it changed, refreshes the devices.
    void setShowing(bool on);
    Q_INVOKABLE void refresh();
    // The "Allow" buttons: access is checked again, an empty setting becomes "default".
    Q_INVOKABLE void requestCamera();
    Q_INVOKABLE void requestMicrophone();
    // Whether a camera other than the test pattern is there.
    bool cameraFound() const;
    // "No camera found" / "No microphone found" while there is none (the first-run cards say it
    // in place of "Allowed"); empty otherwise.
    QString cameraMissing() const;
    QString microphoneMissing() const;
    // Chooses the test-pattern camera (listed with the cameras), for trying the bubble without one.
    Q_INVOKABLE void useTestPattern();

    // A camera frame shrunk to at most `side` pixels on its longer side, as an RGB picture.
    static QImage previewImage(const SourceFrame& frame, int side);

signals:
    void listsChanged();
    void accessChanged();
    void levelChanged();
    void runningChanged();
    void previewChanged();

private:
    void follow();
    void engineChanged();
    void followCamera();

    Preferences& prefs_;
    std::shared_ptr<AudioSource> audio_;
    QString cameraSetting_;
    QString microphoneSetting_;
    std::shared_ptr<Devices> devices_;
    std::vector<Devices::Device> cameras_;
    std::vector<Devices::Device> microphones_;
    QString defaultCamera_;
    QString defaultMicrophone_;
    bool cameraAllowed_ = false;
    bool microphoneAllowed_ = false;
    double level_ = 0;
    bool meterRunning_ = false;
    std::shared_ptr<CameraRecorder> viewed_;
    int viewer_ = 0;
    // Set while a picture is on its way to the GUI thread, so a slow GUI drops frames instead
    // of queueing them.
    std::shared_ptr<std::atomic<bool>> inFlight_ = std::make_shared<std::atomic<bool>>(false);
    QImage preview_;
};

}  // namespace travo::app
