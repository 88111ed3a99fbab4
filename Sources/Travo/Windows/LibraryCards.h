// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library grid's list: one card per recording of the LibraryModel, in its order, with what a
// card shows (thumbnail, title, subtitle, length, "Not saved", the copy badge) and what it does
// (open, copy, show in the file manager, move to the bin).
//
// Thread-safety: GUI thread only, like the LibraryModel it shows.

#include <filesystem>
#include <functional>
#include <optional>

#include <QAbstractListModel>
#include <QDateTime>

#include "LibraryModel.h"

namespace travo::app {

class LibraryCards : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        folderRole = Qt::UserRole + 1,
        titleRole,
        subtitleRole,
        durationRole,  // "0:42", or "" while the length is unknown
        unsavedRole,
        thumbnailRole,  // QImage, null when there is none yet
        copyingRole,    // a copy is under way or just finished
        copyTextRole,
        copyDoneRole,
        copyProgressRole,
        helpRole,
        hasThumbnailRole,
        problemRole,  // what is missing, for the card's badge ("No screen video"), or ""

    };

    explicit LibraryCards(LibraryModel& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    LibraryModel& library() const { return library_; }
    std::optional<LibraryModel::Item> item(int row) const;

    // Clicking a card: an unsaved recording is shown in the file manager (its screen.mov) and
    // false comes back; a saved one gives true, for the caller to open it.
    Q_INVOKABLE bool activate(int row);
    Q_INVOKABLE void copy(int row);
    Q_INVOKABLE void copyAsGif(int row);
    // "Show in File Manager": the folder, or an unsaved recording's screen.mov.
    Q_INVOKABLE void reveal(int row);
    Q_INVOKABLE void moveToBin(int row);
    // "Open folder": the recordings folder.
    Q_INVOKABLE void openFolder();

    // "Copying 42%" (truncated) while under way; "Copied, ready to paste" above 1.
    static QString copyText(double progress);
    // m:ss, or h:mm:ss from an hour on.
    static QString durationText(double seconds);
    static QString subtitle(const LibraryModel::Item& item, const QDateTime& now = QDateTime::currentDateTime());

    // How the file manager is asked to show something (tests look instead).
    std::function<void(const std::filesystem::path&)> revealer;
    std::function<void(const std::filesystem::path&)> folderOpener;

signals:
    void countChanged();

private:
    LibraryModel& library_;
    std::vector<LibraryModel::Item> items_;
};

}  // namespace travo::app
