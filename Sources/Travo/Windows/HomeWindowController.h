#pragma once
// The application's main window: the first-run flow until it is done, then the record panel
// beside the library grid. Lives on the GUI thread, owned by the app controller.

#include <QObject>

namespace travo::app {

class AppActions;
class LibraryModel;
class PermissionState;
class Preferences;

class HomeWindowController : public QObject {
    Q_OBJECT
public:
    HomeWindowController(Preferences& prefs, PermissionState& permissions, LibraryModel& library,
                         AppActions& actions, QObject* parent = nullptr);
    ~HomeWindowController() override;
    // Raises the window (re-opening the first-run flow when screen capture is missing).
    void show();
    void hide();
    bool isVisible() const;
    // The user tried to record without screen access: switch to the screen step.
    void requireScreen();
    // Tell the window that its visibility changed (runs or stops the live previews).
    void updateShowing();
};

}  // namespace travo::app
