#include "Shell/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace travo::app {

namespace {
constexpr int kAnswerMilliseconds = 2000;
const QByteArray kActivate = "activate\n";
}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray line = socket->readLine(64);
                if (line == kActivate && onActivate) onActivate();
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lock_) lock_->unlock();
}

QString SingleInstance::folder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir;
}

QString SingleInstance::socketPath() { return folder() + "/zentrope.socket"; }

SingleInstance::Outcome SingleInstance::claim() {
    auto lock = std::make_unique<QLockFile>(folder() + "/zentrope.lock");
    lock->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        QLocalServer::removeServer(socketPath());  // left by an instance that died
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        return server_.listen(socketPath()) ? Outcome::first : Outcome::failed;
    }
    // Another instance holds the lock; it may still be starting its server.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kAnswerMilliseconds) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(200)) {
            socket.write(kActivate);
            socket.waitForBytesWritten(500);
            socket.waitForDisconnected(500);
            return Outcome::activatedOther;
        }
        QThread::msleep(50);
    }
    return Outcome::failed;
}

}  // namespace travo::app
