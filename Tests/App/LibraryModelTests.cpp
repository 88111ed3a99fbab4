// SPDX-License-Identifier: GPL-3.0-or-later
// The library model on real folders, real videos (made with ffmpeg), the real exporter, inotify
// and the X clipboard.

#include <filesystem>

#include <sys/stat.h>

#include <QClipboard>
#include <QFile>
#include <QUrl>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>

#include "AppLibrary.h"
#include "Windows/ImageView.h"
#include "AppFixtures.h"
#include "AppTestMain.h"
#include "Bundle/LookFile.h"
#include "Capture/EventJournal.h"
#include "GifCheck.h"
#include "Capture/Recovery.h"
#include "Library/Library.h"
#include "Library/SavedEdits.h"
#include "Timeline/Edits.h"
#include "LibraryModel.h"
#include "Shell/TrayIcon.h"
#include "Preferences.h"

using namespace travo;
using travo::app::LibraryModel;
using travo::app::Preferences;
using travo::app::TrayIcon;
namespace fs = std::filesystem;

namespace {

// A finished recording: meta.json, events.json and a real screen video.
Recording saved(const fs::path& folder, std::optional<std::string> app, CaptureKind kind, double seconds = 1) {
    RecordingMeta m;
    // The same date goes into all these bundles, so an order seen in a test can only come from the
    // folder names.
    m.created = *parseISODate("2025-03-02T10:00:00Z");
    m.kind = kind;
    m.appName = app;
    m.captureRect = Rect(0, 0, 320, 180);
    m.videoSize = {320, 180};
    m.duration = seconds;
    Recording r(folder, m, EventLog{});
    fs::create_directories(folder);
    // QVERIFY returns from a void function and can't be used in this one, which has a result. A
    // failed save only warns here; the test then fails on what it expects of the recording.
    if (!r.save()) qWarning("couldn't save the bundle");
    test::makeVideo(r.videoURL(), seconds);
    return r;
}

// Keeps the model's order, so one comparison checks which recordings are listed, what they are
// called and how they are sorted.
QStringList titles(const LibraryModel& model) {
    QStringList out;
    for (const auto& item : model.items()) out << item.title;
    return out;
}

}  // namespace

class LibraryModelTests : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A thumbnail of the previous test's model may still be being written.
        QVERIFY(test::worker().waitForIdle());
        fs::remove_all(Library::root());
        QSettings().clear();
    }

    // A card and the tray's recent list give the finished video's length: a 4 s recording
    // trimmed to 0.5 … 3.5 with 1 … 2 cut is a 2 s video.
    void cardsAndTheTrayShowTheFinishedLength() {
        fs::path r = Library::recordings();
        Recording rec = saved(r / "2025-03-01 09.00.00", std::nullopt, CaptureKind::display, 4);
        // The trim and the cut must be in the bundle before the model is made, because it lists
        // the folder while it is being constructed.
        QVERIFY(Library::saveTrim(rec.folder, Library::Trim{0.5, 3.5}));
        QVERIFY(Edits::save(rec, {TimeEdit{1, 2, TimeEdit::Kind::cut}}));
        QSettings store;
        Preferences prefs(store);
        LibraryModel model(r, prefs, test::exports());
        QCOMPARE(model.items().size(), size_t(1));
        QCOMPARE(model.items()[0].duration, std::optional(2.0));
        // The tray is given only the folder and works out the length from what is on disk, apart
        // from the model. The two must agree.
        QVERIFY2(TrayIcon::recentTitle(rec.folder).endsWith(" · 0:02"), qPrintable(TrayIcon::recentTitle(rec.folder)));
        QVERIFY(test::worker().waitForIdle());
    }

    void listsRecordingsAsTheLibraryShowsThem() {
        fs::path r = Library::recordings();
        saved(r / "2025-03-01 09.00.00", std::nullopt, CaptureKind::display);
        saved(r / "2025-03-02 10.00.00", "Editor", CaptureKind::window);
        saved(r / "2025-02-01 10.00.00", std::nullopt, CaptureKind::area);
        saved(r / "2025-01-01 10.00.00", std::nullopt, CaptureKind::window);
        test::makeVideo(r / "2025-03-03 10.00.00/screen.mov", 2);  // never saved
        fs::create_directories(r / "2025-03-04 10.00.00");         // not a recording
        saved(r / "2025-03-05 10.00.00", "Being recorded", CaptureKind::display);

        QSettings store;
        Preferences prefs(store);
        LibraryModel model(r, prefs, test::exports());
        // The added "." makes the path differ as text from the one the folder listing gives. The
        // folder still has to be recognised as the one being recorded into and left out.
        model.setRecordingNow(r / "2025-03-05 10.00.00" / ".");
        // Newest folder name first. A recording with an app's name is titled by it, one without by
        // its kind: "Screen", "Area" or "Window". The empty folder and the one being recorded are
        // missing.
        QCOMPARE(titles(model), (QStringList{"Not saved", "Editor", "Screen", "Area", "Window"}));
        const auto& unsaved = model.items()[0];
        QVERIFY(unsaved.unsaved);
        QVERIFY(std::abs(unsaved.created.secsTo(QDateTime::currentDateTime())) < 120);  // the folder's date
        // Without "started" in its meta.json (an older bundle) it began when its folder is named.
        QCOMPARE(model.items()[1].created, QDateTime(QDate(2025, 3, 2), QTime(10, 0)));
        QCOMPARE(model.items()[1].duration, std::optional(1.0));

        // Thumbnails: one at a time until every card has one; saved ones are kept on disk.
        QTRY_COMPARE_WITH_TIMEOUT(model.thumbnails().size(), size_t(5), 60000);
        // The one being recorded into gets none, even when its thumbnail was under way before.
        QVERIFY(test::worker().waitForIdle());
        // An idle worker may have handed over a result that the GUI thread hasn't taken yet. This
        // runs the event loop, so a thumbnail that shouldn't be there would turn up before the
        // count is checked again.
        QTest::qWait(100);
        QCOMPARE(model.thumbnails().size(), size_t(5));
        QVERIFY(!model.thumbnails().count(r / "2025-03-05 10.00.00"));
        QVERIFY(fs::exists(model.items()[1].folder / "thumb.jpg"));
        // An unsaved recording has its picture in memory only; nothing is added to its folder.
        QVERIFY(!fs::exists(unsaved.folder / "thumb.jpg"));
        // Wider than the 320 pixel video: a thumbnail has a width of its own and isn't a bare
        // frame of the movie.
        QCOMPARE(model.thumbnails().at(model.items()[1].folder).width(), 720);
        QVERIFY(model.items()[0].duration);
        // There is no stored length for this one, so it has to come from the movie itself, which
        // is why a small difference is allowed.
        QVERIFY(std::abs(*model.items()[0].duration - 2.0) < 0.1);

        model.setRecordingNow(std::nullopt);
        // It is listed again at once. It even comes before the unsaved one, whose `created` is
        // only moments ago: the order follows the folder names, 2025-03-05 before 2025-03-03, and
        // not the dates shown.
        QCOMPARE(titles(model).front(), "Being recorded");
    }

    // The stored thumbnail is read on the GUI thread at launch: a pipe in its place must not block
    // the app, and a link must not show another picture. Both get a thumbnail made afresh.
    void aPipeOrLinkInPlaceOfAThumbnailIsPassedOver() {
        fs::path r = Library::recordings();
        Recording piped = saved(r / "2025-03-01 09.00.00", "Piped", CaptureKind::window);
        // Opening a pipe to read waits until someone writes to it, and here no one does. A model
        // that simply opened the file would hang while it is being constructed.
        QCOMPARE(::mkfifo((piped.folder / "thumb.jpg").c_str(), 0600), 0);
        Recording linked = saved(r / "2025-03-02 09.00.00", "Linked", CaptureKind::window);
        const fs::path outside = Library::root() / "outside.jpg";
        QCOMPARE(test::runCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 '" +
                                  outside.string() + "'")
                     .status,
                 0);
        fs::create_symlink(outside, linked.folder / "thumb.jpg");

        QSettings store;
        Preferences prefs(store);
        LibraryModel model(r, prefs, test::exports());
        QCOMPARE(titles(model), (QStringList{"Linked", "Piped"}));
        QTRY_COMPARE_WITH_TIMEOUT(model.thumbnails().size(), size_t(2), 60000);
        // The linked picture is 16 pixels wide, so a width of 720 proves that it wasn't read
        // through the link.
        for (const auto& item : model.items()) QCOMPARE(model.thumbnails().at(item.folder).width(), 720);
        QVERIFY(test::worker().waitForIdle());
    }

    // A card's thumbnail is drawn in its recording's own look; one without (an older bundle) in
    // the default look. Forest is dark at the corner, Peach light.
    void thumbnailsAreDrawnInEachRecordingsOwnLook() {
        fs::path r = Library::recordings();
        Recording own = saved(r / "2025-03-01 09.00.00", "Own", CaptureKind::window);
        saved(r / "2025-03-02 09.00.00", "Older", CaptureKind::window);
        Style forest;
        forest.background = Style::Background::gradient(3);
        QVERIFY(LookFile::save(own, forest));
        QSettings store;
        Preferences prefs(store);
        Style peach;
        peach.background = Style::Background::gradient(2);
        // The look used for a bundle that has none of its own. It is light where the stored one is
        // dark, so a mix-up in either direction fails.
        prefs.setStyle(peach);
        LibraryModel model(r, prefs, test::exports());
        QTRY_COMPARE_WITH_TIMEOUT(model.thumbnails().size(), size_t(2), 60000);
        const QColor ownCorner = model.thumbnails().at(own.folder).pixelColor(3, 3);
        const QColor olderCorner = model.thumbnails().at(r / "2025-03-02 09.00.00").pixelColor(3, 3);
        // Lightness runs from 0 to 255. The wide gap between the two limits, 80 and 160, leaves
        // room for small shifts in shade from drawing or image compression.
        QVERIFY2(ownCorner.lightness() < 80, qPrintable(ownCorner.name()));
        QVERIFY2(olderCorner.lightness() > 160, qPrintable(olderCorner.name()));
        QVERIFY(test::worker().waitForIdle());
    }

    void aBurstOfChangesCausesOneReload() {
        QSettings store;
        Preferences prefs(store);
        LibraryModel model(Library::recordings(), prefs, test::exports());
        // Made after the model, so that the listing done by the constructor isn't counted as a
        // reload.
        QSignalSpy reloads(&model, &LibraryModel::reloaded);
        QElapsedTimer clock;
        clock.start();
        qint64 lastEvent = 0;
        for (int i = 0; i < 3; ++i) {
            fs::create_directories(Library::recordings() / ("new " + std::to_string(i)));
            lastEvent = clock.elapsed();
            // Runs the event loop so that the changes arrive one after another and not as a single
            // batch. The pause has to stay shorter than the model's delay, or the burst would fall
            // apart into several reloads.
            QTest::qWait(70);
        }
        QTRY_COMPARE_WITH_TIMEOUT(reloads.size(), 1, 5000);
        qint64 reloadedAt = clock.elapsed();
        // Measured from the last change: each one must start the delay again. A delay counted from
        // the first folder alone would end about 140 ms too early and fail here.
        QVERIFY2(reloadedAt - lastEvent >= LibraryModel::kDebounceMilliseconds,
                 qPrintable(QString::number(reloadedAt - lastEvent)));
        // A second reload would come after the first one, so the count is only final after some
        // more quiet time.
        QTest::qWait(600);
        QCOMPARE(reloads.size(), 1);
    }

    void copyExportsOnceAndPutsTheFileOnTheClipboard() {
        Recording rec = saved(Library::recordings() / "2025-03-02 10.00.00", "Editor", CaptureKind::window, 0.5);
        QSettings store;
        Preferences prefs(store);
        LibraryModel model(Library::recordings(), prefs, test::exports());
        QSignalSpy progress(&model, &LibraryModel::copyingChanged);
        const auto item = model.items().at(0);
        model.copy(item);
        model.copy(item);  // already copying: ignored
        // The entry is there as soon as copy() returns, which is also what lets the second call
        // see that a copy is under way.
        QCOMPARE(model.copying().at(item.folder), 0.0);
        // A missing entry reads as -1, since at() would throw on it. The finished mark stays only
        // for a short time before the entry is removed, so it has to be caught by polling.
        QTRY_COMPARE_WITH_TIMEOUT(model.copying().count(item.folder) ? model.copying().at(item.folder) : -1.0,
                                  LibraryModel::kDone, 120000);
        QElapsedTimer done;
        done.start();
        fs::path exported = Library::root() / (Library::exportName(rec) + ".mp4");
        QVERIFY(fs::exists(exported));
        QVERIFY(fs::exists(item.folder / ".exported"));
        size_t exports = 0;
        for (const auto& e : fs::directory_iterator(Library::root()))
            if (e.path().extension() == ".mp4") ++exports;
        QCOMPARE(exports, size_t(1));

        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        QVERIFY(clip);
        QCOMPARE(clip->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(exported.string()))});
        // The file goes out in two forms: as a plain list of URLs and in the form GNOME's file
        // manager uses, the word "copy" followed by the encoded URL on a line of its own.
        QCOMPARE(clip->data("x-special/gnome-copied-files"),
                 "copy\n" + QUrl::fromLocalFile(QString::fromStdString(exported.string())).toEncoded());

        QTRY_VERIFY_WITH_TIMEOUT(!model.copying().count(item.folder), 5000);
        // The clock was started only when polling noticed the finished mark, which may be a little
        // after it was set; the 100 ms make up for that.
        QVERIFY2(done.elapsed() >= LibraryModel::kDoneMilliseconds - 100, qPrintable(QString::number(done.elapsed())));
        for (const auto& args : progress) Q_UNUSED(args);
    }

    // The trim the editor kept in the bundle is the video's; an unchanged export is reused.
    void copyUsesTheStoredTrimAndReusesAnUnchangedExport() {
        Recording rec = saved(Library::recordings() / "2025-03-02 10.00.00", "Editor", CaptureKind::window, 2);
        QVERIFY(Library::saveTrim(rec.folder, Library::Trim{0.5, 1.5}));
        QSettings store;
        Preferences prefs(store);
        LibraryModel model(Library::recordings(), prefs, test::exports());
        const auto item = model.items().at(0);
        // Waits until the copy is finished and tells whether it got there. The count comes first
        // because at() throws when the folder has no entry.
        auto copied = [&] {
            return QTest::qWaitFor(
                [&] {
                    return model.copying().count(item.folder) && model.copying().at(item.folder) == LibraryModel::kDone;
                },
                120000);
        };
        model.copy(item);
        QVERIFY(copied());
        fs::path exported = Library::exportURL(rec);
        auto seconds = test::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                        exported.string() + "'");
        // From a 2 s recording the stored trim leaves 1.5 − 0.5 = 1 s. The tolerance covers an end
        // that falls between frames.
        QVERIFY2(std::abs(std::atof(seconds.out.c_str()) - 1.0) < 0.1, seconds.out.c_str());
        auto written = fs::last_write_time(exported);

        // The first copy's mark has to be gone before the next one starts. Otherwise copied()
        // would find the old mark and return at once.
        QTRY_VERIFY_WITH_TIMEOUT(!model.copying().count(item.folder), 5000);
        // Emptied so that the URL found at the end can only have been put there by the second
        // copy.
        QGuiApplication::clipboard()->clear();
        model.copy(item);
        QVERIFY(copied());
        // An unchanged time shows that the file wasn't written again, though the copy was reported
        // as done and reached the clipboard.
        QCOMPARE(fs::last_write_time(exported), written);
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        QVERIFY(clip);
        QCOMPARE(clip->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(exported.string()))});
    }

    // The cuts kept in the bundle are part of what a copy is made of: a damaged edits.json is no
    // edit and reuses the copy, a new cut exports again.
    void copyIsExportedAgainAfterTheCutsChange() {
        Recording rec = saved(Library::recordings() / "2025-03-03 10.00.00", "Editor", CaptureKind::window, 2);
        QSettings store;
        Preferences prefs(store);
        LibraryModel model(Library::recordings(), prefs, test::exports());
        const auto item = model.items().at(0);
        auto copied = [&] {
            // Also waits for the mark to go away, so that the next copy in this test starts from a
            // clean state and isn't taken for this one.
            const bool done = QTest::qWaitFor(
                [&] {
                    return model.copying().count(item.folder) && model.copying().at(item.folder) == LibraryModel::kDone;
                },
                120000);
            QTest::qWaitFor([&] { return !model.copying().count(item.folder); }, 5000);
            return done;
        };
        model.copy(item);
        QVERIFY(copied());
        const fs::path exported = Library::exportURL(rec);
        const auto first = fs::last_write_time(exported);

        // This is readable JSON and names a cut from 0.5 to 1, but it mustn't count as an edit.
        // The same cut saved through Edits::save further down does count, and only that one leads
        // to a new export.
        test::writeText(rec.folder / Edits::kFileName, R"({"edits":[{"cut":true,"end":1,"start":0.5}],"version":7})");
        model.copy(item);
        QVERIFY(copied());
        QCOMPARE(fs::last_write_time(exported), first);

        QVERIFY(Edits::save(rec, {TimeEdit{0.5, 1, TimeEdit::Kind::cut}}));
        model.copy(item);
        QVERIFY(copied());
        // The cut changes what the video is made of, so the file on disk no longer fits and has to
        // be written again.
        QVERIFY(fs::last_write_time(exported) != first);
    }

    // "Copy as GIF": a looping GIF on the clipboard beside the MP4, which still copies (and is
    // reused) afterwards; each is reused while unchanged.
    void copyAsGifPutsALoopingGifBesideTheVideo() {
        Recording rec = saved(Library::recordings() / "2025-03-02 10.00.00", "Editor", CaptureKind::window, 1);
        QSettings store;
        Preferences prefs(store);
        Style look = prefs.style();
        look.exportStyle.gifWidth = 640;
        // The recording has no look of its own, so the width for its GIF comes from the
        // preferences.
        prefs.setStyle(look);
        LibraryModel model(Library::recordings(), prefs, test::exports());
        const auto item = model.items().at(0);
        // Starts by waiting for the mark of the copy before it, which would otherwise be taken for
        // this one's. The checks inside return only from the lambda: a failure is recorded, and
        // the test goes on.
        auto copy = [&](ExportStyle::Format format) {
            QTRY_VERIFY_WITH_TIMEOUT(!model.copying().count(item.folder), 5000);
            model.copy(item, format);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return model.copying().count(item.folder) && model.copying().at(item.folder) == LibraryModel::kDone;
                },
                120000));
        };
        auto clipboard = [] {
            const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
            return clip ? clip->urls() : QList<QUrl>();
        };
        const fs::path movie = Library::exportURL(rec), gif = Library::exportURL(rec, ExportStyle::Format::gif);

        copy(ExportStyle::Format::gif);
        QCOMPARE(clipboard(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(gif.string()))});
        // An empty text means the GIF is right; anything else is shown as the reason for the
        // failure.
        QCOMPARE(test::loopingGifProblem(gif, 640), std::string());
        // The GIF is made without leaving an MP4 behind, so the later video copy really has to
        // export.
        QVERIFY(!fs::exists(movie));
        const auto gifWritten = fs::last_write_time(gif);

        copy(ExportStyle::Format::mp4);
        QCOMPARE(clipboard(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(movie.string()))});
        auto codec = test::runCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                      movie.string() + "'");
        // Only the start is compared, because ffprobe ends its output with a line break.
        QVERIFY2(codec.out.rfind("h264", 0) == 0, codec.out.c_str());
        const auto movieWritten = fs::last_write_time(movie);

        QGuiApplication::clipboard()->clear();
        copy(ExportStyle::Format::gif);
        QCOMPARE(clipboard(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(gif.string()))});
        // The MP4 made in between hasn't spoilt the record of the GIF. The same is checked the
        // other way round below.
        QCOMPARE(fs::last_write_time(gif), gifWritten);
        copy(ExportStyle::Format::mp4);
        QCOMPARE(clipboard(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(movie.string()))});
        QCOMPARE(fs::last_write_time(movie), movieWritten);
    }

    // zentrope-cli records while the app is open: its folder is listed as unsaved until the
    // tool saves it, then as the finished recording, without a restart.
    void aFolderCompletedByAnotherProgramIsNoticed() {
        const fs::path folder = Library::recordings() / "2025-03-02 10.00.00";
        test::makeVideo(folder / "screen.mov", 1);
        auto journal = EventJournal::create(folder / EventJournal::kFileName);  // held: being recorded
        QVERIFY(journal);
        QSettings store;
        Preferences prefs(store);
        LibraryModel model(Library::recordings(), prefs, test::exports());
        QCOMPARE(model.items().size(), size_t(1));
        QVERIFY(model.items()[0].unsaved);

        // Closes the journal, which is what told others that the recording was still running. It
        // then goes away before the finished data is written, in the order of a recording that
        // ends normally.
        journal->reset();
        fs::remove(folder / EventJournal::kFileName);
        RecordingMeta m;
        m.created = *parseISODate("2025-03-02T10:00:00Z");
        m.kind = CaptureKind::area;
        m.captureRect = Rect(0, 0, 320, 180);
        m.videoSize = {320, 180};
        m.duration = 1;
        QVERIFY(Recording(folder, m, EventLog{}).save());
        // Nothing here asks the model to reload: it has to notice the new file in the recording's
        // own folder by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!model.items().empty() && !model.items()[0].unsaved, 5000);
        QCOMPARE(model.items()[0].title, QString("Area"));
        // Its thumbnail is made again, now with the look, and kept.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(folder / "thumb.jpg"), 30000);
    }

    // A card shows its thumbnail whole: what sits at the picture's edge (the camera bubble in a
    // corner) is not cropped away when the card's shape differs from the video's.
    void aCardShowsTheWholeThumbnail() {
        QImage thumbnail(160, 90, QImage::Format_ARGB32_Premultiplied);
        thumbnail.fill(Qt::white);
        for (int y = 80; y < 90; ++y)
            for (int x = 0; x < 6; ++x) thumbnail.setPixel(x, y, qRgb(255, 0, 0));  // the bubble's edge
        // The picture is 160 × 90 and the item 160 × 100. Fitted, it keeps its size and gets bands
        // of 5 pixels above and below, so all 6 × 10 = 60 red pixels remain. Filled, it grows by
        // 100/90 to about 178 wide and loses about 9 on each side, more than the red strip's 6.7.
        for (bool fit : {true, false}) {
            app::ImageView view;
            view.setSize(QSizeF(160, 100));
            view.setImage(thumbnail);
            view.setFit(fit);
            QImage painted(160, 100, QImage::Format_ARGB32_Premultiplied);
            // Starting from transparent lets the bands be recognised: where the view paints
            // nothing, alpha stays 0.
            painted.fill(Qt::transparent);
            QPainter painter(&painted);
            view.paint(&painter);
            painter.end();
            int red = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 160; ++x)
                    if (qRed(painted.pixel(x, y)) > 200 && qGreen(painted.pixel(x, y)) < 60) ++red;
            if (fit) {
                QCOMPARE(red, 60);                          // all of it, at its own size
                QCOMPARE(qAlpha(painted.pixel(80, 2)), 0);  // the bands above and below stay empty
                QCOMPARE(painted.pixel(80, 50), qRgb(255, 255, 255));
            } else {
                QCOMPARE(red, 0);  // cropped to the item's shape: the camera preview's way
            }
        }
    }

    void movingToTheBinUsesTheTrash() {
        saved(Library::recordings() / "2025-03-02 10.00.00", "Editor", CaptureKind::window);
        QSettings store;
        Preferences prefs(store);
        LibraryModel model(Library::recordings(), prefs, test::exports());
        QCOMPARE(model.items().size(), size_t(1));
        model.moveToBin(model.items()[0]);
        // The card and its thumbnail go at once, without waiting for the folder watcher to report
        // the change.
        QVERIFY(model.items().empty());
        QVERIFY(model.thumbnails().empty());
        const fs::path trash = fs::path(qgetenv("XDG_DATA_HOME").constData()) / "Trash";
        // The folder is moved whole, under its own name, into the "files" half of the desktop
        // trash; the matching entry in "info" is checked next.
        QVERIFY(fs::exists(trash / "files/2025-03-02 10.00.00/meta.json"));
        // The info file names the original place URI-escaped, so file managers restore it there.
        QFile info(QString::fromStdString((trash / "info/2025-03-02 10.00.00.trashinfo").string()));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QString original = QString::fromStdString((Library::recordings() / "2025-03-02 10.00.00").string());
        const QByteArray text = info.readAll();
        // Slashes are kept as they are and the space in the folder's name becomes %20. The next
        // check spells that out, so it doesn't rest on the same Qt call.
        QVERIFY2(text.contains("\nPath=" + QUrl::toPercentEncoding(original, "/") + "\n"), text.constData());
        QVERIFY(text.contains("/2025-03-02%2010.00.00\n"));
        QVERIFY(text.contains("DeletionDate="));
    }

    // Without this, Qt would put the folder into "files/" under the current folder and say it
    // had trashed it.
    void theTrashOfAFreshAccountIsMadeFirst() {
        saved(Library::recordings() / "2025-03-02 10.00.00", std::nullopt, CaptureKind::display);
        // A data folder that doesn't exist yet, and so has no trash inside it.
        fs::path data = fs::path(qgetenv("XDG_DATA_HOME").constData()) / "fresh";
        fs::path work = Library::root() / "working folder";
        fs::create_directories(work);
        auto previousFolder = fs::current_path();
        QByteArray previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
        fs::current_path(work);
        // The result is kept and checked only after the current folder and the environment are
        // back. Both belong to the whole process, and a failing QVERIFY returns at once, which
        // would leave them changed for the tests that follow.
        bool moved = Library::moveToBin(Library::recordings() / "2025-03-02 10.00.00");
        fs::current_path(previousFolder);
        qputenv("XDG_DATA_HOME", previousData);
        QVERIFY(moved);
        QVERIFY(fs::exists(data / "Trash/files/2025-03-02 10.00.00/meta.json"));
        // Anything found here would have been moved into the current folder and not into the
        // trash.
        QVERIFY(fs::is_empty(work));
    }

    // A recording whose process was killed comes back at launch and is listed like the rest; one
    // that a running recording still writes into is left alone.
    void recoversInterruptedRecordingsAtLaunch() {
        fs::path r = Library::recordings();
        auto interrupted = [&](const fs::path& folder) {
            RecordingMeta m;
            m.created = *parseISODate("2025-03-02T10:00:00Z");
            m.captureRect = Rect(0, 0, 320, 180);
            m.videoSize = {320, 180};
            fs::create_directories(folder);
            // Provisional data in place of meta.json is what a recording leaves behind when it
            // doesn't get to its end.
            QVERIFY(Recovery::writeProvisionalMeta(folder, m));
            // A movie in fragments can be read without the index that is otherwise written when it
            // is closed, as one left by a killed recorder must be. At 30 frames a second, -g 30
            // gives a keyframe, and with it a fragment, about once a second.
            auto made = test::runCommand(
                "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=30 -t 3 -c:v libx264 "
                "-preset ultrafast -pix_fmt yuv420p -g 30 -movflags +frag_keyframe+empty_moov -f mov '" +
                (folder / "screen.mov").string() + "'");
            QCOMPARE(made.status, 0);
        };
        const fs::path killed = r / "2025-03-02 10.00.00", live = r / "2025-03-03 10.00.00";
        interrupted(killed);
        interrupted(live);
        {
            // The inner block closes the journal but leaves its file, with one click in it: the
            // state after the process has died.
            auto journal = EventJournal::create(killed / EventJournal::kFileName);
            QVERIFY(journal);
            (*journal)->append(EventLog::Click{1.5, 10, 20, 0, true});
        }
        // Must stay in scope to the end of the test. Once it were closed, this folder would look
        // like the killed one and be recovered too.
        auto running = EventJournal::create(live / EventJournal::kFileName);  // held open: still recording
        QVERIFY(running);

        QSettings store;
        Preferences prefs(store);
        LibraryModel model(r, prefs, test::exports());
        auto item = [&](const fs::path& folder) {
            for (const auto& i : model.items())
                if (i.folder == folder) return i;
            // For a folder that isn't listed. Its `folder` is empty, which the wait below checks
            // so that a missing item isn't taken for a saved one.
            return LibraryModel::Item{};
        };
        // Recovery goes on after the model has been constructed, so the folder may first be listed
        // as unsaved.
        QTRY_VERIFY_WITH_TIMEOUT(!item(killed).unsaved && !item(killed).folder.empty(), 30000);
        QCOMPARE(item(killed).title, QString("Screen"));
        // The provisional data was given no length, so the three seconds come from the movie.
        QVERIFY(std::abs(*item(killed).duration - 3) < 0.1);
        auto recovered = Recording::load(killed);
        QVERIFY(recovered);
        // The click was only in the journal; recovery has to carry it over into the saved events
        // before it removes that file.
        QCOMPARE(recovered->events.clicks.size(), size_t(1));
        QVERIFY(!fs::exists(killed / EventJournal::kFileName));
        QVERIFY(item(live).unsaved);
        // The running recording is left as it was, with its provisional data in place and no
        // finished data beside it.
        QVERIFY(!fs::exists(live / "meta.json"));
        QVERIFY(fs::exists(live / Recovery::kProvisionalMetaFile));
    }

    void dateLabels() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // Passed in as the present moment, so the results don't depend on the day the test runs.
        QDateTime now(QDate(2026, 6, 10), QTime(15, 0));
        QCOMPARE(LibraryModel::date(QDateTime(QDate(2026, 6, 10), QTime(9, 41)), now), "Today at 09:41");
        // Calendar days count, not hours: 23:05 is less than 16 hours before 15:00 and is still
        // yesterday. Older dates in the same year get a weekday and no year, those of another year
        // a year and no weekday.
        QCOMPARE(LibraryModel::date(QDateTime(QDate(2026, 6, 9), QTime(23, 5)), now), "Yesterday at 23:05");
        QCOMPARE(LibraryModel::date(QDateTime(QDate(2026, 3, 2), QTime(8, 0)), now), "Mon 2 Mar");
        QCOMPARE(LibraryModel::date(QDateTime(QDate(2025, 3, 2), QTime(8, 0)), now), "2 Mar 2025");
        // Only the locale changes from here on; the order of day and month and the commas must
        // follow it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(LibraryModel::date(QDateTime(QDate(2026, 3, 2), QTime(8, 0)), now), "Mon, Mar 2");
        QCOMPARE(LibraryModel::date(QDateTime(QDate(2025, 3, 2), QTime(8, 0)), now), "Mar 2, 2025");
    }
};

ZENTROPE_APP_TEST_MAIN(LibraryModelTests)
#include "LibraryModelTests.moc"
