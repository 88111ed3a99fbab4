// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps one running app per user session: the first instance holds a lock file and listens on a
// local socket, both in $XDG_RUNTIME_DIR (Qt's runtime folder when unset); a later one finds the
// lock held, tells the first to come forward through the socket and ends. The first keeps its
// socket: at most a few connections at a time, each closed after 2 s, and it listens again
// within a second when the server failed (descriptors ran out).
//
// Lives on the GUI thread.

#include <functional>
#include <memory>
#include <vector>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace travo::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome { first, activatedOther, busy, failed };
    // What a later launch asks of the running instance.
    enum class Request { activate, toggleRecording, record, recordScreen, togglePause };
    // Takes the lock and starts listening (first), or sends `request` to the running instance
    // (activatedOther). `busy`: the running instance's socket is there but took no connection
    // for 10 s (flooded); the caller ends rather than become a second instance. `failed`:
    // neither worked (a lock held by a process nobody listens for); the caller carries on as the
    // only instance.
    Outcome claim(Request request = Request::activate);

    // The running instance was asked to come forward. `activationToken` is the one the desktop
    // gave the later launch (XDG_ACTIVATION_TOKEN): a Wayland compositor raises a window only
    // with a token of its own making. Empty when the launch had none.
    std::function<void(const QString& activationToken)> onActivate;
    // The running instance was asked to start or stop recording, as the hotkey does
    // (`zentrope --toggle-recording`, for desktops where no global hotkey can be grabbed).
    std::function<void()> onToggleRecording;
    // `zentrope --toggle-pause`: pauses the recording, or resumes it.
    std::function<void()> onTogglePause;
    // The running instance was asked, by the menu entry's actions, to record as "Record…" does
    // (`zentrope --record`) or to record the whole screen (`zentrope --record-now`).
    std::function<void()> onRecord;
    std::function<void()> onRecordScreen;

    // The activation token a request carries: the desktop's tokens are short runs of printable
    // ASCII; anything else (any process of the user may write to the socket) gives none.
    static QString activationToken(const QByteArray& text);

    static QString folder();
    static QString socketPath();

private:
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    QTimer relisten_;                           // listens again when the server gave up (see the .cpp)
    std::vector<QPointer<QLocalSocket>> open_;  // accepted connections, oldest first
};

}  // namespace travo::app
