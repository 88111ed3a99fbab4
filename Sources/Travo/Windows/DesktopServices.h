// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the windows ask of the desktop around them: showing a file or folder in the file manager,
// the desktop's settings pages for a permission, and the accessibility switch.
//
// GUI thread only; each call returns at once (helpers are started detached).

#include <filesystem>

#include <QString>

namespace travo::app::DesktopServices {

// Shows `item` selected in the file manager (org.freedesktop.FileManager1.ShowItems on the session
// bus); without one, opens the folder that holds it.
void reveal(const std::filesystem::path& item);
// Opens `folder` itself in the file manager.
void openFolder(const std::filesystem::path& folder);

// The desktop's settings page for a permission ("Privacy_ScreenCapture", "Privacy_Accessibility",
// "Privacy_Microphone", "Privacy_Camera"): GNOME Settings' matching panel when GNOME Settings is
// installed; otherwise nothing happens. False when nothing was opened.
bool openPrivacyPane(const QString& pane);

// AT-SPI is reachable and switched on (org.a11y.Status.IsEnabled).
bool accessibilityEnabled();
// Switches AT-SPI on for the session (what a desktop's "assistive technologies" switch does), then
// says whether it is on now.
bool enableAccessibility();

}  // namespace travo::app::DesktopServices
