#pragma once
// The settings window, 520 × 640, titled "Zentrope Settings": created once by the app controller
// and shown again on every request. Lives on the GUI thread.

#include <QObject>

namespace travo::app {

class PermissionState;
class Preferences;

class SettingsWindow : public QObject {
    Q_OBJECT
public:
    SettingsWindow(Preferences& prefs, PermissionState& permissions, bool hotkeyTaken,
                   QObject* parent = nullptr);
    ~SettingsWindow() override;
    // Shows the window centred the first time, then brings it to the front.
    void present();
    bool isVisible() const;
};

}  // namespace travo::app
