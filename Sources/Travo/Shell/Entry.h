// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What `zentrope` does with its command line, decided before any application object exists.
//
// The arguments are compared as whole strings, exactly, argument 0 (the program path) included:
//   1. the first "--snapshot" with a word after it: a snapshot run into that folder (OUT); the
//      word after OUT is the recording to open unless it begins with "--"; the word after the
//      first "--library" anywhere, if any, is the library to list. A "--snapshot" with nothing
//      after it is ignored.
//   2. else any "--permissions": the permissions report, three lines on standard output.
//   3. else any "--version": "zentrope <version>".
//   4. else the desktop application (with "--record-now" it records the main display by itself;
//      with "--toggle-recording" it does what the hotkey does: the shortcut to bind where no
//      global hotkey can be grabbed, as on Wayland; with "--record" it does what the hotkey does
//      when idle and nothing otherwise; the menu entry's "Record Whole Screen" and "Record…"
//      actions; with "--toggle-pause" it pauses the recording, or resumes it. Each of these is
//      carried out by the running instance if there is one).
// Other words are ignored; there is no usage text.
//
// Plain functions; permissionsReport() blocks briefly on the X server and the accessibility bus.
// The desktop platform (X11 or the portal) is chosen once in runEntry and handed to everything.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>
#include <QStringList>

namespace travo::app {

class DesktopPlatform;

struct EntryDecision {
    enum class Kind { snapshot, permissions, version, normal };
    Kind kind = Kind::normal;
    std::filesystem::path out;                       // snapshot: absolute
    std::optional<std::filesystem::path> recording;  // snapshot: absolute
    std::optional<std::filesystem::path> library;    // snapshot: absolute
    friend bool operator==(const EntryDecision&, const EntryDecision&) = default;
};

EntryDecision decideEntry(const QStringList& arguments);

// "bundle: <the running executable>", "screen recording: true|false" (an X server answers and
// offers shared-memory grabs; nothing is asked of the user), "accessibility: true|false" (the
// accessibility bus answers).
std::vector<std::string> permissionsReport(DesktopPlatform& platform);

// The running executable's full path (from /proc/self/exe).
std::filesystem::path executablePath();

// Whether screen capture works on this display now, without asking anybody.
bool screenCaptureAvailable(DesktopPlatform& platform);

// The program's icon, for every window and dialog: "app.zentrope.Zentrope" from the icon theme
// (the installed hicolor icon), else the same picture built into the program. Needs a
// QGuiApplication.
QIcon applicationIcon();

// main(): decides, then runs the snapshot run, the report or the application.
int runEntry(int argc, char** argv);

}  // namespace travo::app
