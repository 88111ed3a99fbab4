#pragma once
// Keeps one running app per user session: the first instance holds a lock file and listens on a
// local socket, both in $XDG_RUNTIME_DIR (Qt's runtime folder when unset); a later one finds the
// lock held, tells the first to come forward through the socket and ends.
//
// Lives on the GUI thread.

#include <functional>
#include <memory>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace travo::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome { first, activatedOther, failed };
    // Takes the lock and starts listening (first), or asks the running instance to activate
    // (activatedOther). `failed`: neither worked (a lock held by a process that doesn't answer);
    // the caller carries on as the only instance.
    Outcome claim();

    // The running instance was asked to come forward.
    std::function<void()> onActivate;

    static QString folder();
    static QString socketPath();

private:
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace travo::app
