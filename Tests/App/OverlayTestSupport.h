// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the overlay suites: X clients on the suite's Xvfb, xdotool input, screenshots, and
// whether any of our windows is still mapped.

#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "TempDir.h"
#include "TestDesktop.h"

namespace travo::test {

inline CommandResult x(const std::string& command) { return runCommand(command); }

// Starts an xterm with `title` at `geometry` (characters and position, e.g. "80x24+10+10") and
// waits until it is mapped; returns its window id (0 on time-out).
inline unsigned long startXterm(std::vector<ChildProcess>& keep, const std::string& title, const std::string& geometry) {
    keep.push_back(ChildProcess::spawn({"xterm", "-T", title, "-geometry", geometry, "-e", "sleep 600"}));
    for (int i = 0; i < 200; ++i) {
        auto r = runCommand("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
        if (r.status == 0 && !r.out.empty()) {
            QTest::qWait(150);  // let the window manager place it
            return std::stoul(r.out);
        }
        QTest::qWait(50);
    }
    return 0;
}

// The viewable windows of this process (by _NET_WM_PID or by name), as xdotool sees them.
inline int ourVisibleWindows(const std::string& namePattern) {
    auto r = runCommand("xdotool search --onlyvisible --name '" + namePattern + "' 2>/dev/null | wc -l");
    return r.status == 0 ? std::stoi(r.out) : -1;
}

inline QImage screenshot() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Saves `image` into $ZENTROPE_SHOTS (when set) for looking at.
inline void keepShot(const QImage& image, const QString& name) {
    QByteArray dir = qgetenv("ZENTROPE_SHOTS");
    if (!dir.isEmpty()) image.save(QString::fromUtf8(dir) + "/" + name + ".png");
}

}  // namespace travo::test
