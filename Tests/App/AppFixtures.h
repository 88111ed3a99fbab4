// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Set-up shared by the app suites: the models behind the home window and the short movies their
// library lists.

#include <filesystem>

#include <QSettings>
#include <QtTest>

#include "AppTestMain.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Preferences.h"
#include "TempDir.h"
#include "Windows/DeviceList.h"
#include "Windows/PermissionState.h"

namespace travo::test {

// The models behind the home window, made as the app controller makes them (on the suite's
// export service and worker) over the suite's library. Make the recordings a test lists first.
struct HomeModels {
    explicit HomeModels(app::PermissionState::Checks checks, Devices::Services devices = {})
        : permissions(std::move(checks), worker()),
          library(Library::recordings(), prefs, exports()),
          devices(prefs, std::move(devices)) {}

    QSettings store;
    app::Preferences prefs{store};
    app::PermissionState permissions;
    app::LibraryModel library;
    app::DeviceList devices;
};

// A short screen movie (320 x 180, ffmpeg's moving test picture) at `file`, its folder made.
inline void makeVideo(const std::filesystem::path& file, double seconds) {
    std::filesystem::create_directories(file.parent_path());
    auto r = runCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=30 -t " +
                        std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mov '" +
                        file.string() + "'");
    QCOMPARE(r.status, 0);
}

}  // namespace travo::test
