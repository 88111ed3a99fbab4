// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// main() for the app's QtTest suites: a private HOME, XDG config and data folders and library
// (never the user's), an Xvfb display with a window manager, then the QApplication.

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QtTest>

#include "ExportService.h"
#include "Platform/DesktopPlatform.h"
#include "Render/RenderCache.h"
#include "TempDir.h"
#include "TestDesktop.h"
#include "Worker.h"

namespace travo::test {
// The X11 desktop platform the suites run on (their own Xvfb), made once.
inline std::shared_ptr<travo::app::DesktopPlatform> appPlatform() {
    static std::shared_ptr<travo::app::DesktopPlatform> platform = travo::app::makeX11DesktopPlatform();
    return platform;
}

// The suite's export service and its worker, made once in main() as the app makes its own at
// entry.
inline travo::app::ExportService*& exportsSlot() {
    static travo::app::ExportService* exports = nullptr;
    return exports;
}
inline travo::app::ExportService& exports() { return *exportsSlot(); }
inline travo::app::Worker& worker() { return exports().worker(); }
}  // namespace travo::test

#define ZENTROPE_APP_TEST_MAIN(TestClass)                                                  \
    int main(int argc, char** argv) {                                                      \
        travo::test::TempDir home;                                                         \
        setenv("HOME", home.path().c_str(), 1);                                            \
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);                           \
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);                               \
        std::filesystem::create_directories(home / "data");                                \
        std::filesystem::create_directories(home / "runtime");                             \
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all); \
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);                          \
        setenv("TRAVO_LIBRARY", (home / "library").c_str(), 1);                            \
        setenv("QT_QPA_PLATFORM", "xcb", 1);                                               \
        /* GLib's D-Bus settings backend raises SIGTERM when the test bus goes at exit */  \
        setenv("GSETTINGS_BACKEND", "keyfile", 1);                                         \
        auto bus = travo::test::TestSessionBus::start();                                   \
        auto desktop = travo::test::TestDesktop::start();                                  \
        if (!desktop) return 1;                                                            \
        QApplication app(argc, argv);                                                      \
        QCoreApplication::setOrganizationName("Zentrope");                                 \
        QCoreApplication::setApplicationName("Zentrope");                                  \
        travo::app::installDesktopPlatform(travo::test::appPlatform());                    \
        travo::app::Worker worker;                                                         \
        travo::app::ExportService exports(worker, travo::RenderCache::shared());           \
        travo::test::exportsSlot() = &exports;                                             \
        TestClass suite;                                                                   \
        return QTest::qExec(&suite, argc, argv);                                           \
    }
