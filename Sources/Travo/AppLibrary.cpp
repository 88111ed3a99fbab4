// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppLibrary.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace travo::Library {

namespace {

void escapeTrashInfoPath(const QString& pathInTrash) {
    // The trash's info file names the original place as a URI-escaped path, which Qt 6.4 writes
    // as it is: a folder name with spaces ("2025-03-02 10.00.00") would not be restored by file
    // managers that decode it. Rewritten only where Qt left characters that need escaping.
    const QFileInfo item(pathInTrash);
    const QString infoPath = item.dir().absoluteFilePath("../info/" + item.fileName() + ".trashinfo");
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly)) return;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    bool changed = false;
    for (QByteArray& line : lines) {
        if (!line.startsWith("Path=")) continue;
        const QByteArray value = line.mid(5);
        const QByteArray escaped = QUrl::toPercentEncoding(QString::fromUtf8(value), "/");
        // Already escaped values have no byte that escaping would change but '%' itself.
        if (value.contains('%') || escaped == value) continue;
        line = "Path=" + escaped;
        changed = true;
    }
    if (!changed) return;
    QSaveFile out(infoPath);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(lines.join('\n'));
    out.commit();
}

}  // namespace

bool moveToBin(const std::filesystem::path& folder) {
    // Qt 6.4 falls back to "files/" and "info/" under the current working folder, and reports
    // success, when the XDG data folder does not exist yet (a fresh account): make sure it does,
    // so the recording lands in the user's trash or nowhere.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) return false;
    QString inTrash;
    if (!QFile::moveToTrash(QString::fromStdString(folder.string()), &inTrash)) return false;
    escapeTrashInfoPath(inTrash);
    return true;
}

QMimeData* fileReference(const std::filesystem::path& file) {
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file).string()));
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setData("x-special/gnome-copied-files", "copy\n" + url.toEncoded());
    // Pasted as text (a terminal, a chat), the plain path, not a URL with its spaces unescaped.
    data->setText(QString::fromStdString(std::filesystem::absolute(file).string()));
    return data;
}

void putOnClipboard(const std::filesystem::path& file) {
    QGuiApplication::clipboard()->setMimeData(fileReference(file));
}

QString sizeText(const std::filesystem::path& file) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    if (ec) return {};
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

bool reveal(const std::filesystem::path& item) {
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(item).string()));
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{url.toString()} << QString();
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    // xdg-open starts happily and then finds nothing to open a folder with: ask first whether
    // the desktop has a default application for folders.
    QProcess query;
    query.start("xdg-mime", {"query", "default", "inode/directory"});
    if (!query.waitForFinished(2000) || query.exitCode() != 0 || query.readAllStandardOutput().trimmed().isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(item.parent_path().string())));
}

}  // namespace travo::Library
