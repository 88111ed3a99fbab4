#include "Windows/SettingsWindow.h"

namespace travo::app {

SettingsWindow::SettingsWindow(Preferences&, PermissionState&, bool, QObject* parent) : QObject(parent) {}
SettingsWindow::~SettingsWindow() = default;
void SettingsWindow::present() {}
bool SettingsWindow::isVisible() const { return false; }

}  // namespace travo::app
