// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/LibraryCards.h"

#include <cmath>

#include "Windows/DesktopServices.h"

namespace travo::app {

// Presents a library's recordings as the rows of a Qt list model and carries out the actions of a
// row. The rows are a copy of the library's items, replaced inside a model reset when the library
// reports a change, while thumbnails and copy progress are looked up in the library by folder at
// each data() call. Row actions go through item(), which turns a row outside the list into an
// empty result, and then on to the library or to a replaceable file manager callback.
LibraryCards::LibraryCards(LibraryModel& library, QObject* parent)
    : QAbstractListModel(parent),
      revealer(&DesktopServices::reveal),
      folderOpener(&DesktopServices::openFolder),
      library_(library),
      items_(library.items()) {
    connect(&library_, &LibraryModel::itemsChanged, this, [this] {
        const int before = int(items_.size());
        // The swap sits between the begin and end calls, as Qt requires, so attached views drop
        // their old indexes; countChanged follows only once the new rows are in place.
        beginResetModel();
        items_ = library_.items();
        endResetModel();
        if (int(items_.size()) != before) emit countChanged();
    });
    auto refreshAll = [this](QList<int> roles) {
        // With no rows, index(0) and index(-1) would both be invalid, so nothing is emitted.
        if (!items_.empty()) emit dataChanged(index(0), index(int(items_.size()) - 1), roles);
    };
    connect(&library_, &LibraryModel::thumbnailsChanged, this, [refreshAll] {
        refreshAll({thumbnailRole, hasThumbnailRole});
    });
    connect(&library_, &LibraryModel::copyingChanged, this, [refreshAll] {
        refreshAll({copyingRole, copyTextRole, copyDoneRole, copyProgressRole});
    });
}

// The list is flat: a valid parent is itself a row, and rows have no children.
int LibraryCards::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

// Returns a copy, so the caller's recording stays valid even if the library replaces the rows
// while an action on it runs.
std::optional<LibraryModel::Item> LibraryCards::item(int row) const {
    if (row < 0 || row >= int(items_.size())) return std::nullopt;
    return items_[size_t(row)];
}

QVariant LibraryCards::data(const QModelIndex& index, int role) const {
    auto it = item(index.row());
    if (!index.isValid() || !it) return {};
    auto copying = library_.copying().find(it->folder);
    const bool isCopying = copying != library_.copying().end();
    switch (role) {
    case folderRole: return QString::fromStdString(it->folder.string());
    case Qt::DisplayRole:
    case titleRole: return it->title;
    case subtitleRole: return subtitle(*it);
    case durationRole: return it->duration ? durationText(*it->duration) : QString();
    case unsavedRole: return it->unsaved;
    case thumbnailRole: {
        auto t = library_.thumbnails().find(it->folder);
        return t == library_.thumbnails().end() ? QImage() : t->second;
    }
    case hasThumbnailRole: return library_.thumbnails().count(it->folder) > 0;
    case copyingRole: return isCopying;
    case copyTextRole: return isCopying ? copyText(copying->second) : QString();
    // Progress above 1 marks a finished copy whose entry is still in the map; exactly 1 still
    // counts as under way.
    case copyDoneRole: return isCopying && copying->second > 1;
    case copyProgressRole: return isCopying ? copying->second : 0.0;
    case problemRole: return it->noVideo ? QString("No screen video") : QString();
    case helpRole:
        if (it->unsaved)
            return QString(
                "This recording stopped before it was saved, so it has no cursor or zooms. "
                "Click to show it in the file manager.");
        if (it->noVideo)
            return QString(
                "The screen video (screen.mov) is missing from this recording's folder, so it can't "
                "be played or exported.");
        return QString();
    }
    return {};
}

QHash<int, QByteArray> LibraryCards::roleNames() const {
    return {{folderRole, "folder"},     {titleRole, "title"},
            {subtitleRole, "subtitle"}, {durationRole, "duration"},
            {unsavedRole, "unsaved"},   {thumbnailRole, "thumbnail"},
            {copyingRole, "copying"},   {copyTextRole, "copyText"},
            {copyDoneRole, "copyDone"}, {copyProgressRole, "copyProgress"},
            {helpRole, "help"},         {hasThumbnailRole, "hasThumbnail"},
            {problemRole, "problem"}};
}

bool LibraryCards::activate(int row) {
    auto it = item(row);
    if (!it) return false;
    if (it->unsaved) {
        if (revealer) revealer(it->folder / "screen.mov");
        return false;
    }
    return true;
}

void LibraryCards::copy(int row) {
    // A recording that is unsaved or lacks its video is silently passed over, as is a row outside
    // the list.
    if (auto it = item(row); it && !it->unsaved && !it->noVideo) library_.copy(*it);
}

void LibraryCards::copyAsGif(int row) {
    if (auto it = item(row); it && !it->unsaved && !it->noVideo) library_.copy(*it, ExportStyle::Format::gif);
}

void LibraryCards::reveal(int row) {
    auto it = item(row);
    if (it && revealer) revealer(it->unsaved ? it->folder / "screen.mov" : it->folder);
}

void LibraryCards::moveToBin(int row) {
    if (auto it = item(row)) library_.moveToBin(*it);
}

void LibraryCards::openFolder() {
    if (folderOpener) folderOpener(library_.root());
}

QString LibraryCards::copyText(double progress) {
    if (progress > 1) return "Copied, ready to paste";
    // The cast drops the fraction: 0.999 shows 99%, and 1 shows 100%.
    return QString("Copying %1%").arg(int(progress * 100));
}

QString LibraryCards::durationText(double seconds) {
    // Rounding comes before the split, so the seconds never show as 60: 59.6 gives 1:00 and 3599.6
    // gives 1:00:00. Negative lengths count as 0.
    const long total = std::lround(std::max(0.0, seconds));
    const long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0) return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QString("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

QString LibraryCards::subtitle(const LibraryModel::Item& item, const QDateTime& now) {
    if (item.unsaved) return "Zentrope stopped before saving";
    return LibraryModel::date(item.created, now);
}

}  // namespace travo::app
