#include "AppLibrary.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace travo::Library {

bool moveToBin(const std::filesystem::path& folder) {
    return QFile::moveToTrash(QString::fromStdString(folder.string()));
}

QMimeData* fileReference(const std::filesystem::path& file) {
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file).string()));
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setData("x-special/gnome-copied-files", "copy\n" + url.toEncoded());
    return data;
}

void putOnClipboard(const std::filesystem::path& file) {
    QGuiApplication::clipboard()->setMimeData(fileReference(file));
}

}  // namespace travo::Library
