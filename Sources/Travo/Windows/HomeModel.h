// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the home window shows and does: the settings, the permissions, the devices, the library
// cards and the first-run flow, and the four actions the app controller fills in (record, open a
// recording, settings, relaunch). Also the small rules the panel's controls follow (key caps, the
// level meter's bars, the device menus' choices and labels), kept here so they can be tested.
//
// Thread-safety: GUI thread only.

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include "Bundle/KeyNames.h"

namespace travo::app {

class AppActions;
class DeviceList;
class LibraryCards;
class OnboardingModel;
class PermissionState;
class Preferences;

class HomeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* permissions READ permissionsObject CONSTANT)
    Q_PROPERTY(QObject* devices READ devicesObject CONSTANT)
    Q_PROPERTY(QObject* library READ libraryObject CONSTANT)
    Q_PROPERTY(QObject* onboarding READ onboardingObject CONSTANT)
    Q_PROPERTY(QString recordMode READ recordMode WRITE setRecordMode NOTIFY prefsChanged)
    Q_PROPERTY(QString camera READ camera WRITE setCamera NOTIFY prefsChanged)
    Q_PROPERTY(QString microphone READ microphone WRITE setMicrophone NOTIFY prefsChanged)
    Q_PROPERTY(bool systemAudio READ systemAudio WRITE setSystemAudio NOTIFY prefsChanged)
    Q_PROPERTY(QStringList hotkeyCaps READ hotkeyCaps NOTIFY prefsChanged)
    Q_PROPERTY(bool hotkeyTaken READ hotkeyTaken NOTIFY hotkeyTakenChanged)
    Q_PROPERTY(bool wayland READ wayland CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY recordingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY recordingChanged)
public:
    HomeModel(Preferences& prefs, PermissionState& permissions, DeviceList& devices, LibraryCards& library,
              OnboardingModel& onboarding, AppActions* actions, bool wayland = false, QObject* parent = nullptr);

    Preferences& prefs() const { return prefs_; }
    PermissionState& permissions() const { return permissions_; }
    DeviceList& devices() const { return devices_; }
    LibraryCards& library() const { return library_; }
    OnboardingModel& onboarding() const { return onboarding_; }

    QObject* permissionsObject() const;
    QObject* devicesObject() const;
    QObject* libraryObject() const;
    QObject* onboardingObject() const;
    QString recordMode() const;
    void setRecordMode(const QString& mode);
    QString camera() const;
    void setCamera(const QString& id);
    QString microphone() const;
    void setMicrophone(const QString& id);
    bool systemAudio() const;
    void setSystemAudio(bool on);
    QStringList hotkeyCaps() const;
    // Another program holds the hotkey, so it does nothing for now: its caps say so.
    bool hotkeyTaken() const { return hotkeyTaken_; }
    void setHotkeyTaken(bool taken);
    // A Wayland session (the screen comes through the desktop's screen-sharing portal, clicks and
    // keys from the input devices, and the hotkey is a desktop shortcut the user sets): the
    // first-run flow's instructions differ there. Given at construction, by the desktop platform.
    bool wayland() const { return wayland_; }

    // A recording runs: the record button stops it and shows `elapsed` ("m:ss").
    bool recording() const { return recording_; }
    QString elapsed() const { return elapsed_; }
    void setRecording(bool recording, const QString& elapsed, bool paused = false);
    // The recording is paused: its time stands still and the pause button reads "Resume".
    bool paused() const { return paused_; }
    // "m:ss" of whole seconds, truncated.
    static QString elapsedText(double seconds);

    // The actions; each does nothing without an app controller. record() stops while recording.
    Q_INVOKABLE void record();
    // Pauses the recording, or resumes it (recording only).
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void relaunch();
    // The first-run cards' actions.
    Q_INVOKABLE void openPrivacyPane(const QString& pane);
    Q_INVOKABLE void askForAccessibility();

    // One cap per leading modifier glyph (⌃ ⌥ ⇧ ⌘), then one cap with the rest, if any; with
    // `words` each written as its word ("Alt", "Super", "R").
    static QStringList keyCaps(const QString& label, KeyNames names = KeyNames::symbols);

    // A level meter bar: off, or lit green, yellow or red.
    enum class Bar { off, green, yellow, red };
    // Bar i of `count` is lit while active and level × count > i; red above 0.88 of the way,
    // yellow above 0.72.
    static Bar bar(int i, int count, double level, bool active);
    // The same for QML: "", "green", "yellow" or "red".
    Q_INVOKABLE QString barState(int i, int count, double level, bool active) const;

    // A device menu's choices, in order: the off choice (stored ""), a divider, "Default (name)"
    // (stored "default") when there is a default device, then every device (stored as its id).
    // Each entry is {"label", "value", "divider"}.
    Q_INVOKABLE static QVariantList deviceChoices(const QString& offLabel, const QVariantList& devices,
                                                  const QString& defaultName);
    // The menu's label for `selection`: the off label for "", the default device's name for
    // "default", a device's name for its id, "Default" for an id no longer present.
    Q_INVOKABLE static QString deviceLabel(const QString& selection, const QString& offLabel,
                                           const QVariantList& devices, const QString& defaultName);

signals:
    void prefsChanged();
    void recordingChanged();
    void hotkeyTakenChanged();

private:
    Preferences& prefs_;
    PermissionState& permissions_;
    DeviceList& devices_;
    LibraryCards& library_;
    OnboardingModel& onboarding_;
    AppActions* actions_;
    bool wayland_ = false;
    bool recording_ = false;
    bool hotkeyTaken_ = false;
    bool paused_ = false;
    QString elapsed_;
};

}  // namespace travo::app
