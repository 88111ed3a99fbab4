// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening the app at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/zentrope.desktop (~/.config when unset). The entry starts the app
// with kLoginArgument, so a login launch can tell itself apart.
//
// Blocking file operations; call them on the GUI thread (they are tiny).

#include <filesystem>

#include <QString>

#include "Base/Error.h"

namespace travo::app::LaunchAtLogin {

inline constexpr const char* kLoginArgument = "--login-item";

std::filesystem::path entryFile();
// Whether the desktop will start the app: the entry exists and is not hidden or disabled.
bool isEnabled();
// Writes the entry starting `executable` (quoted, so any path stays one argument), or removes it.
Status setEnabled(bool on, const QString& executable);

}  // namespace travo::app::LaunchAtLogin
