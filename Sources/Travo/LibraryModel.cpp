// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryModel.h"

#include <cmath>

#include <QApplication>
#include <QLocale>
#include <QPointer>

#include "AppLibrary.h"
#include "ExportService.h"
#include "Base/AtomicFile.h"
#include "Base/Log.h"
#include "Bundle/LookFile.h"
#include "Capture/Recovery.h"
#include "Library/Library.h"
#include "Library/Listing.h"
#include "Library/SavedEdits.h"
#include "OwnSound.h"
#include "Media/Thumbnail.h"
#include "Motion/ZoomPlan.h"
#include "Timeline/Edits.h"
#include "Preferences.h"
#include "Worker.h"

namespace travo::app {
namespace fs = std::filesystem;

namespace {

// The thumbnail a bundle keeps, read here on the GUI thread: so only the bundle's own regular
// file, of a thumbnail's size (a pipe in its place would block the app at launch).
QImage storedThumbnail(const fs::path& folder) {
    constexpr uint64_t kMaxThumbnailBytes = 8u << 20;
    auto bytes = readFile(folder / "thumb.jpg", {.maxBytes = kMaxThumbnailBytes, .within = {}, .followLinks = false});
    if (!bytes) return {};
    return QImage::fromData(QByteArrayView(bytes->data(), qsizetype(bytes->size())), "JPEG");
}

QImage toQImage(const Bitmap& b) {
    QImage view(b.pixels.data(), b.width, b.height, qsizetype(b.stride), QImage::Format_ARGB32_Premultiplied);
    return view.copy();  // B, G, R, A in memory is ARGB32 on little-endian machines
}

void beep() { alertSound(); }

}  // namespace

LibraryModel::LibraryModel(fs::path root, const Preferences& prefs, ExportService& exports, QObject* parent)
    : QObject(parent), root_(std::move(root)), prefs_(prefs), exports_(exports), worker_(exports.worker()) {
    std::error_code ec;
    fs::create_directories(root_, ec);
    pendingReload_.setSingleShot(true);
    pendingReload_.setInterval(kDebounceMilliseconds);
    connect(&pendingReload_, &QTimer::timeout, this, &LibraryModel::reload);
    reload();
    watch();
    recoverInterrupted();
}

void LibraryModel::recoverInterrupted() {
    std::vector<fs::path> interrupted;
    for (const auto& item : items_)
        if (item.unsaved && Recovery::isInterrupted(item.folder)) interrupted.push_back(item.folder);
    if (interrupted.empty()) return;
    worker_.run(
        [interrupted, recordingNow = recordingNow_] {
            for (const auto& folder : interrupted) {
                // Never the folder this app is recording; one another process records into is
                // recognised by its journal's lock and left alone by recover() itself.
                std::error_code ec;
                if (recordingNow && fs::equivalent(folder, *recordingNow, ec)) continue;
                auto recovered = Recovery::recover(folder);
                if (!recovered) log::warning("library: " + recovered.error().message);
            }
        },
        [this, interrupted] {
            // Their stills were plain frames of an unsaved video; now they get the look.
            for (const auto& folder : interrupted) thumbnails_.erase(folder);
            reload();
        },
        this);
}

void LibraryModel::watch() {
    // inotify on the folder itself: entries added, removed or renamed, as a recording or a
    // deletion makes them.
    if (!watcher_.addPath(QString::fromStdString(root_.string()))) return;
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &LibraryModel::scheduleReload);
}

// An unsaved folder is completed inside, where the watch on the root sees nothing: its own
// watch notices meta.json arriving (or the folder's recovery).
void LibraryModel::watchUnsaved() {
    QStringList wanted;
    for (const auto& item : items_)
        if (item.unsaved) wanted << QString::fromStdString(item.folder.string());
    const QString rootPath = QString::fromStdString(root_.string());
    QStringList stale;
    for (const QString& path : watcher_.directories())
        if (path != rootPath && !wanted.contains(path)) stale << path;
    if (!stale.isEmpty()) watcher_.removePaths(stale);
    const QStringList watched = watcher_.directories();
    QStringList added;
    for (const QString& path : wanted)
        if (!watched.contains(path)) added << path;
    if (!added.isEmpty()) watcher_.addPaths(added);
}

void LibraryModel::scheduleReload() { pendingReload_.start(); }  // restarts: one reload after a burst

void LibraryModel::setRecordingNow(std::optional<fs::path> folder) {
    recordingNow_ = std::move(folder);
    reload();
}

void LibraryModel::reload() {
    bool loaded = false;
    std::vector<Item> next;
    for (const auto& entry : Library::list(root_, recordingNow_)) {
        Item item;
        item.folder = entry.folder;
        item.title = QString::fromStdString(entry.title);
        // A card shows when the recording began, not when it was saved.
        item.created = QDateTime::fromSecsSinceEpoch(entry.started.time_since_epoch().count());
        // A card shows the finished video's length: after the trim, the cuts and the speed-ups.
        item.duration = entry.duration;
        if (!entry.unsaved && entry.duration) item.duration = Library::finishedLength(entry.folder, *entry.duration);
        item.unsaved = entry.unsaved;
        std::error_code missing;
        item.noVideo = !entry.unsaved && !fs::exists(entry.folder / "screen.mov", missing);
        bool completed = false;
        for (const auto& old : items_) {
            if (old.folder != item.folder) continue;
            // The length of an unsaved recording is known once its raw thumbnail was read.
            if (item.unsaved) item.duration = old.duration;
            completed = old.unsaved && !item.unsaved;
        }
        // Saved meanwhile by another program (zentrope-cli): its plain still gives way to one
        // with the look.
        if (completed && thumbnails_.erase(item.folder)) loaded = true;
        next.push_back(std::move(item));
    }
    if (next != items_) {
        items_ = std::move(next);
        emit itemsChanged();
    }
    watchUnsaved();
    // A folder that left the list (moved away, or now being recorded into) keeps no thumbnail:
    // when it comes back it gets a fresh one.
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
        if (isListed(it->first)) {
            ++it;
        } else {
            it = thumbnails_.erase(it);
            loaded = true;
        }
    }
    for (const auto& item : items_) {
        if (thumbnails_.count(item.folder)) continue;
        if (!item.unsaved) {
            QImage stored = storedThumbnail(item.folder);
            if (!stored.isNull()) {
                thumbnails_[item.folder] = stored;
                loaded = true;
                continue;
            }
        }
        if (std::find(queue_.begin(), queue_.end(), item.folder) == queue_.end()) queue_.push_back(item.folder);
    }
    if (loaded) emit thumbnailsChanged();
    emit reloaded();
    makeNextThumbnail();
}

void LibraryModel::makeNextThumbnail() {
    if (making_ || queue_.empty()) return;
    making_ = true;
    fs::path folder = queue_.front();
    queue_.erase(queue_.begin());
    auto found = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.folder == folder; });
    if (found == items_.end()) {
        making_ = false;
        makeNextThumbnail();
        return;
    }
    const bool unsaved = found->unsaved;
    // Drawn in the recording's own look; one without (an older bundle) in the default look.
    Style defaultLook = prefs_.style();
    SceneRendererOptions options = sceneOptions(prefs_);
    struct Made {
        QImage image;
        std::optional<double> length;
    };
    RenderCache* cache = &exports_.renderCache();
    worker_.run(
        [cache, folder, unsaved, defaultLook, options] {
            QImage image;
            std::optional<double> length;
            auto recording = unsaved ? Result<Recording>(Error("unsaved")) : Recording::load(folder);
            if (recording) {
                const Style style = LookFile::lookOf(*recording, defaultLook);
                // The moment is picked in the video's time: through the cuts the bundle keeps.
                SceneRendererOptions scene = options;
                scene.edits = Edits::load(*recording).edits;
                scene.redactions = RedactionFile::load(*recording).redactions;  // the secrets hidden
                if (auto made = Thumbnail::make(*recording, style, Thumbnail::kLibraryWidth, scene, *cache)) {
                    if (Thumbnail::writeJPEG(**made, folder / "thumb.jpg")) image = toQImage(**made);
                }
            } else if (auto raw = Thumbnail::raw(folder / "screen.mov", Thumbnail::kLibraryWidth)) {
                image = toQImage(*raw->image);  // not written: the recording may still be completed
                length = raw->durationSeconds;
            }
            return Made{image, length};
        },
        [this, folder](Made made) { thumbnailMade(folder, made.image, made.length); }, this);
}

bool LibraryModel::isListed(const fs::path& folder) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.folder == folder; });
}

void LibraryModel::thumbnailMade(const fs::path& folder, QImage image, std::optional<double> length) {
    if (!image.isNull() && isListed(folder)) {
        thumbnails_[folder] = std::move(image);
        emit thumbnailsChanged();
    }
    if (length) {
        for (auto& item : items_)
            if (item.folder == folder && item.unsaved) {
                item.duration = length;
                emit itemsChanged();
            }
    }
    making_ = false;
    makeNextThumbnail();
}

void LibraryModel::refreshThumbnail(const fs::path& folder) {
    std::error_code ec;
    fs::remove(folder / "thumb.jpg", ec);
    if (std::find(queue_.begin(), queue_.end(), folder) == queue_.end()) queue_.insert(queue_.begin(), folder);
    makeNextThumbnail();
}

void LibraryModel::moveToBin(const Item& item) {
    Library::moveToBin(item.folder);
    if (thumbnails_.erase(item.folder)) emit thumbnailsChanged();
    reload();
}

void LibraryModel::setCopying(const fs::path& folder, std::optional<double> value) {
    if (value) copying_[folder] = *value;
    else copying_.erase(folder);
    emit copyingChanged();
}

void LibraryModel::copy(const Item& item, ExportStyle::Format format) {
    const fs::path folder = item.folder;
    if (copying_.count(folder)) return;
    auto recording = Recording::load(folder);
    if (!recording) return;
    // The same video the editor would make: its look, trim, zooms and cuts as kept in the bundle.
    Style style = LookFile::lookOf(*recording, prefs_.style());
    style.exportStyle.format = format;
    Exporter::Job job = bundleJob(std::move(*recording), std::move(style), prefs_);
    const fs::path destination = job.libraryFile();
    const auto start = exports_.start(
        std::move(job), ExportService::Then::clipboard, this,
        [this, folder](double p) {
            auto it = copying_.find(folder);
            if (it != copying_.end() && it->second < 1) setCopying(folder, p);
        },
        [this, folder, destination](const Status& result) {
            if (!result) {
                beep();
                setCopying(folder, std::nullopt);
                return;
            }
            copied(folder, destination);
        });
    if (start == ExportService::Start::reused) copied(folder, destination);
    else setCopying(folder, 0.0);
}

void LibraryModel::copied(const fs::path& folder, const fs::path&) {
    // The export service has put the file on the clipboard (unless a later copy owns it).
    setCopying(folder, kDone);
    QPointer<LibraryModel> self(this);
    QTimer::singleShot(kDoneMilliseconds, this, [self, folder] {
        if (self) self->setCopying(folder, std::nullopt);
    });
}

QString LibraryModel::date(const QDateTime& d, const QDateTime& now) {
    QLocale locale;
    const QDate day = d.date(), today = now.date();
    if (day == today || day == today.addDays(-1))
        return (day == today ? QStringLiteral("Today at ") : QStringLiteral("Yesterday at ")) +
               locale.toString(d.time(), QLocale::ShortFormat);
    // Month first where the locale writes dates month first (en_US), else day first.
    const bool monthFirst = locale.dateFormat(QLocale::ShortFormat).indexOf('M') <
                            locale.dateFormat(QLocale::ShortFormat).indexOf('d');
    if (day.year() == today.year()) return locale.toString(day, monthFirst ? "ddd, MMM d" : "ddd d MMM");
    return locale.toString(day, monthFirst ? "MMM d, yyyy" : "d MMM yyyy");
}

}  // namespace travo::app
