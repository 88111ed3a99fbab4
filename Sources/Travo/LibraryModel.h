// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The app's live list of recordings: one item per recording folder, newest first, with titles,
// dates, lengths and thumbnails. Watches the recordings folder and each unsaved folder in it (one
// another program may still complete) and rescans 0.3 s after the last change; makes missing thumbnails one at a time in the background and keeps them as "thumb.jpg"
// in saved bundles; moves recordings to the trash; copies a recording (an export with the
// current look) to the clipboard with a progress value per recording.
//
// Lives on the GUI thread and is touched only there: the watcher, the debounce timer, the
// thumbnail and copy results all arrive on it. Thumbnail::make / raw run on the worker and copies
// on the export service, and hand their results back to the GUI thread; a result whose model is gone is
// dropped.

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include "Bundle/Recording.h"
#include "Bundle/Style.h"

namespace travo::app {

class Preferences;
class ExportService;
class Worker;

class LibraryModel : public QObject {
    Q_OBJECT

public:
    struct Item {
        std::filesystem::path folder;
        QString title;      // the app's name; "Window", "Area", "Screen"; "Not saved"
        QDateTime created;  // when recording began
        // Seconds of the finished video (after trim, cuts and speed-ups); an unsaved one's once its
        // video was read.
        std::optional<double> duration;
        bool unsaved = false;
        bool noVideo = false;  // saved, but its screen video (screen.mov) is gone
        friend bool operator==(const Item&, const Item&) = default;
    };

    // The copy state shown when a copy has finished, for kDoneSeconds.
    static constexpr double kDone = 1.1;
    static constexpr int kDoneMilliseconds = 1600;
    static constexpr int kDebounceMilliseconds = 300;

    // Creates `root` (the recordings folder) if missing (a failure is ignored), lists it and
    // starts watching it. `prefs` gives the current look and hotkey; it must outlive the model.
    // `exports` copies; its worker makes the thumbnails (on its render cache) and recovers. It
    // outlives the model.
    LibraryModel(std::filesystem::path root, const Preferences& prefs, ExportService& exports, QObject* parent = nullptr);

    const std::vector<Item>& items() const { return items_; }
    const std::map<std::filesystem::path, QImage>& thumbnails() const { return thumbnails_; }
    // 0...1 while exporting, kDone for a while after success, absent otherwise.
    const std::map<std::filesystem::path, double>& copying() const { return copying_; }
    const std::filesystem::path& root() const { return root_; }

    // The folder being recorded, left out of the list; set and cleared by the recording flow.
    void setRecordingNow(std::optional<std::filesystem::path> folder);
    const std::optional<std::filesystem::path>& recordingNow() const { return recordingNow_; }

    // Rebuilds, in the background, the recordings that stopped before saving (their process was
    // killed) and lists them like the rest once done. Runs at construction, that is at launch;
    // never touches the folder being recorded.
    void recoverInterrupted();
    // Rescans the folder; updates items, the thumbnail queue and thumbnails.
    void reload();
    // Drops the stored thumbnail of a recording and makes a new one ahead of the queue.
    void refreshThumbnail(const std::filesystem::path& folder);
    void moveToBin(const Item& item);
    // Exports the recording into the library root with the current look and the zooms and trim
    // kept in its bundle, and puts the file on the clipboard; an unchanged earlier export is
    // reused. One copy per recording at a time; failures sound the alert and clear. An MP4 by
    // default ("Copy Video"); "Copy as GIF" writes the GIF of the look's GIF choices, beside it.
    void copy(const Item& item, ExportStyle::Format format = ExportStyle::Format::mp4);

    // A card's date label: "Today at 9:41"-style for today and yesterday, else weekday, day and
    // month in the current year, else day, month and year, in the locale's order.
    static QString date(const QDateTime& d, const QDateTime& now = QDateTime::currentDateTime());

signals:
    void itemsChanged();
    void thumbnailsChanged();
    void copyingChanged();
    // After every rescan, changed or not.
    void reloaded();

private:
    bool isListed(const std::filesystem::path& folder) const;
    void watch();
    void watchUnsaved();
    void scheduleReload();
    void makeNextThumbnail();
    void thumbnailMade(const std::filesystem::path& folder, QImage image, std::optional<double> length);
    void setCopying(const std::filesystem::path& folder, std::optional<double> value);
    // A copy's file is ready: on the clipboard, and the card says so for a while.
    void copied(const std::filesystem::path& folder, const std::filesystem::path& file);

    std::filesystem::path root_;
    const Preferences& prefs_;
    ExportService& exports_;
    Worker& worker_;
    std::vector<Item> items_;
    std::map<std::filesystem::path, QImage> thumbnails_;
    std::map<std::filesystem::path, double> copying_;
    std::optional<std::filesystem::path> recordingNow_;
    QFileSystemWatcher watcher_;
    QTimer pendingReload_;
    std::vector<std::filesystem::path> queue_;
    bool making_ = false;
};

}  // namespace travo::app
