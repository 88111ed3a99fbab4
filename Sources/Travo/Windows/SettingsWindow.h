// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings window, 520 × 640, titled "Zentrope Settings": one grouped form in four sections
// (Recording, Look, Recordings, Permissions) whose every control writes straight into the
// preferences. Created once by the app controller and shown again on every request. While it
// shows, the permission rows are read again every second, so a permission granted in the system
// shows within a second.
//
// Thread-safety: GUI thread only.

#include <memory>

#include <QObject>
#include <QTimer>

class QQuickView;
class QQuickWindow;

namespace travo::app {

class PermissionState;
class Preferences;
class SettingsModel;
class Worker;

class SettingsWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 640;

    // `desktopShortcut`: see SettingsModel.
    SettingsWindow(Preferences& prefs, PermissionState& permissions, Worker& worker, bool hotkeyTaken,
                   QObject* parent = nullptr, bool desktopShortcut = false);
    ~SettingsWindow() override;
    // Shows the window centred the first time, then brings it to the front.
    void present();
    bool isVisible() const;
    // Whether the chosen hotkey could not be registered (the form says so under the recorder).
    void setHotkeyTaken(bool taken);

    SettingsModel& model() const { return *model_; }
    QQuickWindow* window() const;
    void setDarkAppearance(bool dark);

private:
    class View;
    PermissionState& permissions_;
    std::unique_ptr<SettingsModel> model_;
    std::unique_ptr<View> view_;
    QTimer poll_;
    bool placed_ = false;
};

}  // namespace travo::app
