#include "Windows/HomeWindowController.h"

namespace travo::app {

HomeWindowController::HomeWindowController(Preferences&, PermissionState&, LibraryModel&, AppActions&,
                                           QObject* parent)
    : QObject(parent) {}
HomeWindowController::~HomeWindowController() = default;
void HomeWindowController::show() {}
void HomeWindowController::hide() {}
bool HomeWindowController::isVisible() const { return false; }
void HomeWindowController::requireScreen() {}
void HomeWindowController::updateShowing() {}

}  // namespace travo::app
