// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace travo::app::DesktopServices {
namespace fs = std::filesystem;

namespace {

QUrl fileUrl(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

// A D-Bus call to a service that is not running would otherwise wait for the default 25 s.
constexpr int kBusTimeoutMillis = 500;

}  // namespace

// Asks the desktop's file manager over D-Bus to show the item selected. Without a session bus, or
// on an error reply, it opens the parent folder instead. The call blocks, for up to half a second
// when nobody answers.
void reveal(const fs::path& item) {
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        // ShowItems takes a list of URIs and a startup id, so the string must follow the list to
        // match the signature.
        call << QStringList{fileUrl(item).toString()} << QString();
        QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMillis);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    openFolder(item.parent_path());
}

void openFolder(const fs::path& folder) { QDesktopServices::openUrl(fileUrl(folder)); }

// False for a name not listed here or when gnome-control-center isn't on the PATH. True says only
// that the program was started, not that the panel appeared.
bool openPrivacyPane(const QString& pane) {
    // GNOME Settings' panels for each permission; other desktops have no single place for them.
    QString panel;
    if (pane == "Privacy_ScreenCapture") panel = "privacy";
    else if (pane == "Privacy_Accessibility") panel = "universal-access";
    else if (pane == "Privacy_Microphone") panel = "microphone";
    else if (pane == "Privacy_Camera") panel = "camera";
    else return false;
    const QString program = QStandardPaths::findExecutable("gnome-control-center");
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, {panel});
}

namespace {

// Get and Set belong to the standard Properties interface; the caller appends the interface name,
// the property name and, for Set, the value.
QDBusMessage statusCall(const QString& method) {
    return QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", method);
}

// Whether the accessibility bus launcher answers with the bus's address.
bool accessibilityBusAnswers(QDBusConnection& bus) {
    // An address given in the environment is taken as an answer, without a D-Bus call.
    if (qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS") && !qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMillis);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           !reply.arguments().first().toString().isEmpty();
}

}  // namespace

// False also covers "couldn't ask": no session bus, no accessibility bus or an error reply. Two
// blocking calls can run here, each with its own timeout.
bool accessibilityEnabled() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !accessibilityBusAnswers(bus)) return false;
    QDBusMessage call = statusCall("Get");
    call << QString("org.a11y.Status") << QString("IsEnabled");
    QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMillis);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // Get returns its value wrapped in a D-Bus variant, which has to be unwrapped before the bool
    // can be read.
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool enableAccessibility() {
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = statusCall("Set");
        // Set expects a variant as its third argument; a bare bool would give the message another
        // signature.
        call << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        bus.call(call, QDBus::Block, kBusTimeoutMillis);
    }
    // The reply to Set is not looked at; reading the property back decides the result.
    return accessibilityEnabled();
}

}  // namespace travo::app::DesktopServices
