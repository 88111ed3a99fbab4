// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell/SingleInstance.h"

#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace travo::app {

namespace {
constexpr int kAnswerMilliseconds = 2000;
// How long a launch keeps trying a running instance whose socket is busy (its queue of
// connections full) before it gives up without taking over.
constexpr int kBusyMilliseconds = 10000;
constexpr int kMaxConnections = 8;
constexpr int kRelistenMilliseconds = 1000;
const QByteArray kActivate = "activate\n";
// "activate <token>\n": a launch that the desktop gave an activation token hands it on.
const QByteArray kActivateWith = "activate ";
constexpr int kMaxTokenLength = 256;
const QByteArray kToggle = "toggle-recording\n";
const QByteArray kRecord = "record\n";
const QByteArray kRecordScreen = "record-screen\n";
const QByteArray kTogglePause = "toggle-pause\n";

QByteArray requestLine(SingleInstance::Request request) {
    switch (request) {
    case SingleInstance::Request::activate: break;
    case SingleInstance::Request::toggleRecording: return kToggle;
    case SingleInstance::Request::record: return kRecord;
    case SingleInstance::Request::recordScreen: return kRecordScreen;
    case SingleInstance::Request::togglePause: return kTogglePause;
    }
    return kActivate;
}
}  // namespace

QString SingleInstance::activationToken(const QByteArray& text) {
    if (text.isEmpty() || text.size() > kMaxTokenLength) return {};
    for (char c : text)
        if (c <= ' ' || c > '~') return {};
    return QString::fromLatin1(text);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    server_.setMaxPendingConnections(kMaxConnections);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            // Any process of the user may connect: one that never writes or never leaves holds a
            // descriptor of ours, so each gets a moment to speak and only a few stay open at once
            // (the oldest gives way to a newcomer).
            open_.erase(std::remove_if(open_.begin(), open_.end(), [](const auto& p) { return p.isNull(); }), open_.end());
            while (int(open_.size()) >= kMaxConnections) {
                QLocalSocket* oldest = open_.front();
                open_.erase(open_.begin());
                oldest->abort();
                oldest->deleteLater();
            }
            open_.push_back(socket);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(kAnswerMilliseconds, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray line = socket->readLine(kMaxTokenLength + 64);
                socket->disconnectFromServer();
                // Acted on from the event loop, not inside the socket's signal: the action may run
                // a nested loop (the picker waits for the screen to settle) in which this socket
                // is deleted.
                QTimer::singleShot(0, this, [this, line] {
                    if (line == kActivate && onActivate) onActivate(QString());
                    if (line.startsWith(kActivateWith) && line.endsWith('\n') && onActivate)
                        onActivate(activationToken(line.mid(kActivateWith.size()).chopped(1)));
                    if (line == kToggle && onToggleRecording) onToggleRecording();
                    if (line == kRecord && onRecord) onRecord();
                    if (line == kRecordScreen && onRecordScreen) onRecordScreen();
                    if (line == kTogglePause && onTogglePause) onTogglePause();
                });
            });
        }
    });
    // QLocalServer gives up for good when accepting fails (all descriptors in use, by another
    // process of the user or by us): it closes and removes its socket. While we hold the lock the
    // socket is ours to make again.
    relisten_.setInterval(kRelistenMilliseconds);
    connect(&relisten_, &QTimer::timeout, this, [this] {
        if (!lock_ || server_.isListening()) return;
        QLocalServer::removeServer(socketPath());
        server_.listen(socketPath());
    });
}

SingleInstance::~SingleInstance() {
    relisten_.stop();
    server_.close();
    if (lock_) lock_->unlock();
}

QString SingleInstance::folder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir;
}

QString SingleInstance::socketPath() { return folder() + "/zentrope.socket"; }

SingleInstance::Outcome SingleInstance::claim(Request request) {
    auto lock = std::make_unique<QLockFile>(folder() + "/zentrope.lock");
    lock->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        QLocalServer::removeServer(socketPath());  // left by an instance that died
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(socketPath())) return Outcome::failed;
        relisten_.start();
        return Outcome::first;
    }
    // Another instance holds the lock (its process is alive); it may still be starting its
    // server, or be busy. A socket that is there but takes no connection (its queue is full: Qt
    // retries until the time-out) belongs to a running instance that is busy, not gone: this
    // launch then waits longer, and never takes over. Only a socket nobody listens on, or none,
    // leaves the caller to carry on alone.
    QElapsedTimer waited;
    waited.start();
    bool busy = false;
    while (waited.elapsed() < (busy ? kBusyMilliseconds : kAnswerMilliseconds)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(200)) {
            QByteArray line = requestLine(request);
            // Our own token is of no use to us: we end without showing a window.
            const QString token = activationToken(qgetenv("XDG_ACTIVATION_TOKEN"));
            if (request == Request::activate && !token.isEmpty()) line = kActivateWith + token.toLatin1() + '\n';
            socket.write(line);
            socket.waitForBytesWritten(500);
            socket.waitForDisconnected(500);
            return Outcome::activatedOther;
        }
        const QLocalSocket::LocalSocketError error = socket.error();
        if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) busy = true;
        QThread::msleep(50);
    }
    return busy ? Outcome::busy : Outcome::failed;
}

}  // namespace travo::app
