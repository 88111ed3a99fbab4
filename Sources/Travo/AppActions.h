// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the windows may ask of the application: the home window's record button, a library card,
// the settings window, a relaunch after a permission was granted. The app controller implements
// it; windows hold it by reference and never outlive it.

#include <filesystem>

namespace travo::app {

class AppActions {
public:
    virtual ~AppActions() = default;
    virtual void recordFromHome() = 0;
    virtual void open(const std::filesystem::path& folder) = 0;
    virtual void openSettings() = 0;
    virtual void relaunch() = 0;
    // The record button while a recording runs: stop it.
    virtual void stopFromHome() {}
    // Pauses the recording, or resumes it when paused.
    virtual void togglePauseFromHome() {}
};

}  // namespace travo::app
