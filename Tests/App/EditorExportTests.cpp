// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's save and copy on a real recording: the exported file, the clipboard, reuse of an
// unchanged export, one export at a time, and a new export after a change or a lost file.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>

#include "AppTestMain.h"
#include "Editor/EditorModel.h"
#include "EditorFixtures.h"
#include "ExportService.h"
#include "Render/RenderCache.h"
#include "Worker.h"
#include "GifCheck.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Preferences.h"

using namespace travo;
using travo::app::EditorModel;
using travo::app::Preferences;
namespace fs = std::filesystem;

class EditorExportTests : public QObject {
    Q_OBJECT

    test::TempDir dir_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<Preferences> prefs_;
    std::vector<fs::path> revealed_;
    bool revealAnswers_ = true;  // whether something showed the file

    std::unique_ptr<EditorModel> openEditor(const char* name) {
        fs::path folder = dir_.path() / name;
        if (fs::exists(folder / "meta.json")) {
            auto r = Recording::load(folder);
            return r ? openEditor(std::move(r).value()) : nullptr;
        }
        test::EditorBundle b;
        b.durationSeconds = 1.5;
        b.width = 320;
        b.height = 180;
        b.sound = true;
        return openEditor(test::makeEditorBundle(folder, b));
    }

    std::unique_ptr<EditorModel> openEditor(Recording recording) {
        EditorModel::Options o;
        o.reveal = [this](const fs::path& p) {
            revealed_.push_back(p);
            return revealAnswers_;
        };
        o.beep = [] {};
        auto m = std::make_unique<EditorModel>(std::move(recording), *prefs_, test::exports(), o);
        QSignalSpy loaded(m.get(), &EditorModel::loaded);
        m->load();
        if (!loaded.wait(20000)) return nullptr;
        m->player().pause();
        return m;
    }

    static bool waitFinished(EditorModel& m) {
        return QTest::qWaitFor([&] { return m.statusKind() != "working"; }, 120000);
    }

    // Whether `text` is `message`, " · " and the size of `file` as a person reads it: "2.3 MB".
    static bool saysSize(const QString& text, const QString& message, const fs::path& file) {
        static const QRegularExpression pattern("^(.*) · ([0-9]+(?:\\.[0-9])?) (bytes|kB|MB|GB)$");
        auto match = pattern.match(text);
        if (!match.hasMatch() || match.captured(1) != message) {
            qWarning("status \"%s\"", qPrintable(text));
            return false;
        }
        const double unit = QStringList{"bytes", "kB", "MB", "GB"}.indexOf(match.captured(3));
        const double shown = match.captured(2).toDouble() * std::pow(1000.0, unit);
        const double bytes = double(fs::file_size(file));
        if (std::abs(shown - bytes) > 0.05 * std::pow(1000.0, unit) + 0.5) {
            qWarning("status \"%s\" for %.0f bytes", qPrintable(text), bytes);
            return false;
        }
        return true;
    }

    static QList<QUrl> clipboardUrls() {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? data->urls() : QList<QUrl>();
    }

private slots:
    void init() {
        store_ = std::make_unique<QSettings>(QString::fromStdString((dir_.path() / "settings.conf").string()),
                                             QSettings::IniFormat);
        store_->clear();
        prefs_ = std::make_unique<Preferences>(*store_);
        revealed_.clear();
        revealAnswers_ = true;
    }

    // Quitting while an export runs: the service goes before the worker and cancels it (the app does
    // not wait for the export to end), and the destination is left as it was.
    void anExportServiceGoingCancelsItsExport() {
        test::EditorBundle b;
        b.durationSeconds = 20;
        Recording recording = test::makeEditorBundle(dir_.path() / "quit", b);
        app::Worker worker;
        auto exports = std::make_unique<app::ExportService>(worker, RenderCache::shared());
        Exporter::Job job;
        job.recording = recording;
        job.style = prefs_->style();
        job.plan = ZoomPlan::automatic(recording, prefs_->style().zoom);
        const fs::path destination = job.libraryFile();
        QObject receiver;
        double progress = 0;
        std::optional<Status> result;
        QCOMPARE(exports->start(
                     job, app::ExportService::Then::keep, &receiver, [&](double p) { progress = p; },
                     [&](const Status& s) { result = s; }),
                 app::ExportService::Start::started);
        QTRY_VERIFY_WITH_TIMEOUT(progress > 0, 60000);
        exports.reset();
        QVERIFY(worker.waitForIdle(60000));
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind, ErrorKind::cancelled);
        QVERIFY(!fs::exists(destination));
        for (const auto& entry : fs::directory_iterator(destination.parent_path()))
            QVERIFY2(!entry.path().filename().string().starts_with(".zentrope-export-"), entry.path().c_str());
    }

    void copyTwiceReusesTheFileUntilTheTrimChanges() {
        auto m = openEditor("copy");
        QVERIFY(m);
        fs::path expected = Library::exportURL(m->recording());
        m->copy();
        QCOMPARE(m->statusKind(), "working");
        QCOMPARE(m->statusText(), "Copying… 0%");
        QVERIFY(waitFinished(*m));
        QVERIFY(fs::exists(expected));
        QVERIFY(saysSize(m->statusText(), "Copied, ready to paste", expected));
        QCOMPARE(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(expected.string()))});
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(expected.string()));
        QVERIFY(fs::exists(m->recording().folder / ".exported"));
        QVERIFY(revealed_.empty());
        auto written = fs::last_write_time(expected);

        QGuiApplication::clipboard()->clear();
        m->copy();  // unchanged: at once, without exporting
        QCOMPARE(m->statusKind(), "done");
        QVERIFY(saysSize(m->statusText(), "Copied, ready to paste", expected));
        QCOMPARE(fs::last_write_time(expected), written);
        QCOMPARE(clipboardUrls().size(), 1);

        m->trim();
        m->confirmTrim(0.5, 1.5);
        m->copy();
        QCOMPARE(m->statusKind(), "working");
        QVERIFY(waitFinished(*m));
        QCOMPARE(m->statusKind(), "done");
        QVERIFY(fs::last_write_time(expected) != written);
        auto seconds = test::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                        expected.string() + "'");
        QVERIFY2(std::abs(std::atof(seconds.out.c_str()) - 1.0) < 0.1, seconds.out.c_str());
    }

    void anUnchangedVideoIsNotExportedAgainInTheNextEditor() {
        auto m = openEditor("reopened");
        QVERIFY(m);
        m->trim();
        m->confirmTrim(0.25, 1.25);
        m->copy();
        QVERIFY(waitFinished(*m));
        fs::path expected = Library::exportURL(m->recording());
        QVERIFY(saysSize(m->statusText(), "Copied, ready to paste", expected));
        auto written = fs::last_write_time(expected);
        m.reset();  // the editor closes

        m = openEditor("reopened");
        QVERIFY(m);
        QVERIFY(m->trimmed());
        m->copy();
        QCOMPARE(m->statusKind(), "done");
        QVERIFY(saysSize(m->statusText(), "Copied, ready to paste", expected));
        QCOMPARE(fs::last_write_time(expected), written);

        // Something else wrote that file (another look from the library): exported again.
        m.reset();
        { std::ofstream(expected, std::ios::app) << "x"; }
        m = openEditor("reopened");
        QVERIFY(m);
        m->copy();
        QCOMPARE(m->statusKind(), "working");
        QVERIFY(waitFinished(*m));
        QCOMPARE(m->statusKind(), "done");
    }

    void saveRevealsTheFileAndALostFileIsExportedAgain() {
        auto m = openEditor("save");
        QVERIFY(m);
        m->save();
        QVERIFY(waitFinished(*m));
        fs::path expected = Library::exportURL(m->recording());
        QVERIFY(saysSize(m->statusText(), "Saved", expected));
        QCOMPARE(revealed_, std::vector<fs::path>{expected});
        QCOMPARE(m->lastSaved(), std::optional<fs::path>(expected));
        fs::remove(expected);
        m->save();
        QCOMPARE(m->statusKind(), "working");
        QVERIFY(waitFinished(*m));
        QVERIFY(fs::exists(expected));
        QCOMPARE(revealed_.size(), size_t(2));
        // Nothing on this desktop shows files: the status says where the file is.
        revealAnswers_ = false;
        m->save();
        QVERIFY(saysSize(m->statusText(), "Saved to " + QString::fromStdString(expected.string()), expected));
    }

    // Copy as GIF writes a looping GIF beside the MP4 and puts it on the clipboard; the two are
    // reused independently while unchanged, and each format's own choices re-export only it.
    void copyAsGifKeepsTheVideoAndBothAreReused() {
        auto m = openEditor("gif");
        QVERIFY(m);
        const fs::path movie = Library::exportURL(m->recording());
        const fs::path gif = Library::exportURL(m->recording(), ExportStyle::Format::gif);
        QCOMPARE(gif.extension(), fs::path(".gif"));
        m->copy();
        QVERIFY(waitFinished(*m));
        const auto movieWritten = fs::last_write_time(movie);

        m->copyAsGif();
        QCOMPARE(m->statusText(), "Copying… 0%");
        QVERIFY(waitFinished(*m));
        QVERIFY(saysSize(m->statusText(), "Copied, ready to paste", gif));
        QCOMPARE(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(gif.string()))});
        QCOMPARE(test::loopingGifProblem(gif, 800), std::string());
        QCOMPARE(fs::last_write_time(movie), movieWritten);
        const auto gifWritten = fs::last_write_time(gif);

        m->copy();  // the MP4 again, unchanged: at once
        QCOMPARE(m->statusKind(), "done");
        QCOMPARE(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(movie.string()))});
        QCOMPARE(fs::last_write_time(movie), movieWritten);
        m->copyAsGif();
        QCOMPARE(m->statusKind(), "done");
        QCOMPARE(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(gif.string()))});
        QCOMPARE(fs::last_write_time(gif), gifWritten);

        // A GIF choice leaves the MP4 current, and an MP4 choice the GIF.
        m->look().setGifWidth(480);
        m->copy();
        QCOMPARE(m->statusKind(), "done");
        m->look().setExportFrameRate(30);  // the look's format is MP4: its frame rate
        m->copyAsGif();
        QCOMPARE(m->statusKind(), "working");
        QVERIFY(waitFinished(*m));
        QCOMPARE(test::loopingGifProblem(gif, 480), std::string());
        m->copy();
        QCOMPARE(m->statusKind(), "working");
        QVERIFY(waitFinished(*m));
        QCOMPARE(m->statusKind(), "done");

        // The choices are the look's: the next editor starts with them.
        QCOMPARE(Preferences(*store_).style().exportStyle.gifWidth, 480);
        QCOMPARE(Preferences(*store_).style().exportStyle.frameRate, 30);
    }

    // Save writes the look's format; the file's extension follows it.
    void saveWritesTheChosenFormat() {
        auto m = openEditor("formats");
        QVERIFY(m);
        m->look().setExportFormat("webm");
        QCOMPARE(m->look().exportFormat(), "webm");
        QCOMPARE(m->look().exportFrameRates(), (QVariantList{30, 60}));
        m->look().setExportFrameRate(15);  // not a WebM rate: ignored
        QCOMPARE(m->look().exportFrameRate(), 60);
        m->save();
        QVERIFY(waitFinished(*m));
        const fs::path webm = Library::exportURL(m->recording(), ExportStyle::Format::webm);
        QCOMPARE(revealed_, std::vector<fs::path>{webm});
        QVERIFY(saysSize(m->statusText(), "Saved", webm));
        auto codecs = test::runCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                       webm.string() + "'");
        QVERIFY2(codecs.out.find("vp9") != std::string::npos, codecs.out.c_str());
        QVERIFY(!fs::exists(Library::exportURL(m->recording())));

        m->look().setExportFormat("gif");
        QCOMPARE(m->look().exportFrameRates(), (QVariantList{10, 15, 24, 30}));
        m->look().setExportFrameRate(10);
        QCOMPARE(m->look().exportFrameRate(), 10);
        m->save();
        QVERIFY(waitFinished(*m));
        const fs::path gif = Library::exportURL(m->recording(), ExportStyle::Format::gif);
        QCOMPARE(revealed_.back(), gif);
        QCOMPARE(test::loopingGifProblem(gif, 800), std::string());
        QVERIFY(fs::exists(webm));
    }

    // A second request while one runs waits its turn (Ctrl+C, then Ctrl+Shift+C): both files are
    // made, one after the other, and the copy asked for last ends on the clipboard, in either order.
    void aRequestDuringAnExportWaitsAndTheLastCopyOwnsTheClipboard() {
        for (const bool gifLast : {true, false}) {
            auto m = openEditor(gifLast ? "queued-gif-last" : "queued-mp4-last");
            QVERIFY(m);
            const fs::path movie = Library::exportURL(m->recording());
            const fs::path gif = Library::exportURL(m->recording(), ExportStyle::Format::gif);
            QGuiApplication::clipboard()->clear();
            if (gifLast) m->copy();
            else m->copyAsGif();
            QCOMPARE(m->statusKind(), "working");
            if (gifLast) m->copyAsGif();
            else m->copy();
            QCOMPARE(test::exports().jobsFor(m->recording().folder), 2);
            QCOMPARE(test::exports().jobsFor(m->recording().folder / "."), 2);  // however it is written
            QVERIFY(test::worker().waitForIdle(120000));
            QCOMPARE(test::exports().jobsFor(m->recording().folder), 0);
            QVERIFY(fs::exists(movie));
            QCOMPARE(test::loopingGifProblem(gif, 800), std::string());
            QCOMPARE(m->statusKind(), "done");
            const fs::path last = gifLast ? gif : movie;
            QVERIFY(saysSize(m->statusText(), "Copied, ready to paste", last));
            QCOMPARE(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(last.string()))});
        }
    }

    // An unchanged copy asked for behind a running one is reused when its turn comes, and a
    // reused copy asked for later keeps the clipboard when an earlier export ends after it.
    void aWaitingCopyOfAFileJustMadeIsReused() {
        auto m = openEditor("queued-same");
        QVERIFY(m);
        const fs::path movie = Library::exportURL(m->recording());
        m->copy();
        m->copy();
        QVERIFY(test::worker().waitForIdle(120000));
        QCOMPARE(m->statusKind(), "done");
        const auto written = fs::last_write_time(movie);
        auto other = openEditor("queued-other");
        QVERIFY(other);
        other->copy();  // runs
        m->copy();      // unchanged: on the clipboard at once, and kept there
        QCOMPARE(fs::last_write_time(movie), written);
        QVERIFY(test::worker().waitForIdle(120000));
        QCOMPARE(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(movie.string()))});
    }

    // Closing the editor during a Copy: the file is still made and put on the clipboard.
    void closingTheEditorDuringACopyStillCompletesIt() {
        auto m = openEditor("closed-copy");
        QVERIFY(m);
        const fs::path movie = Library::exportURL(m->recording());
        const fs::path gif = Library::exportURL(m->recording(), ExportStyle::Format::gif);
        QGuiApplication::clipboard()->clear();
        m->copy();
        m->copyAsGif();  // waiting behind it when the window closes
        m.reset();
        QVERIFY(test::worker().waitForIdle(120000));
        QVERIFY(fs::exists(movie));
        QCOMPARE(test::loopingGifProblem(gif, 800), std::string());
        QCOMPARE(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(gif.string()))});
    }

    // Each recording keeps its own look. A is copied in Forest; B, opened next, starts from that
    // default and picks Peach, the new default; A stays Forest in its open editor, when opened
    // again, and in its card's Copy Video, which reuses A's Forest video and, with that file gone,
    // exports Forest again rather than Peach.
    void eachRecordingKeepsItsOwnLook() {
        const fs::path root = dir_.path() / "own looks";
        auto make = [&](const char* folder, const char* app) {
            test::EditorBundle b;
            b.durationSeconds = 1.5;
            b.width = 320;
            b.height = 180;
            b.appName = app;
            return test::makeEditorBundle(root / folder, b);
        };
        const fs::path folderA = root / "2025-04-01 10.00.00";
        auto a = openEditor(make("2025-04-01 10.00.00", "Alpha"));
        QVERIFY(a);
        const int peach = int(a->look().paletteNames().indexOf("Peach"));
        const int forest = int(a->look().paletteNames().indexOf("Forest"));
        QVERIFY(peach >= 0 && forest >= 0);
        a->look().setBackground(forest);
        a->copy();
        QVERIFY(waitFinished(*a));
        QCOMPARE(a->statusKind(), "done");
        const fs::path movie = Library::exportURL(a->recording());
        const auto written = fs::last_write_time(movie);

        auto b = openEditor(make("2025-04-01 11.00.00", "Beta"));
        QVERIFY(b);
        QCOMPARE(b->look().backgroundIndex(), forest);
        b->look().setBackground(peach);
        QCOMPARE(prefs_->style().background.gradientIndex, peach);
        QCOMPARE(a->look().backgroundIndex(), forest);
        QVERIFY(QTest::qWaitFor([&] { return !a->building() && !a->pendingBuild(); }, 20000));
        QCOMPARE(a->appliedStyle()->background.gradientIndex, forest);
        a.reset();
        b.reset();
        a = openEditor("own looks/2025-04-01 10.00.00");
        QVERIFY(a);
        QCOMPARE(a->look().backgroundIndex(), forest);
        a.reset();

        app::LibraryModel library(root, *prefs_, test::exports());
        const auto& items = library.items();
        auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.folder == folderA; });
        QVERIFY(item != items.end());
        auto copyVideo = [&, card = *item] {
            if (!QTest::qWaitFor([&] { return !library.copying().count(card.folder); }, 5000)) return false;
            library.copy(card);
            return QTest::qWaitFor(
                [&] {
                    return library.copying().count(card.folder) &&
                           library.copying().at(card.folder) == app::LibraryModel::kDone;
                },
                120000);
        };
        QVERIFY(copyVideo());
        QCOMPARE(fs::last_write_time(movie), written);
        fs::remove(movie);
        QVERIFY(copyVideo());
        QVERIFY(fs::exists(movie));
        // The background at the corner: Forest is dark green, Peach light.
        auto corner = test::runCommand("ffmpeg -v error -i '" + movie.string() +
                                       "' -frames:v 1 -vf crop=2:2:4:4 -f rawvideo -pix_fmt rgb24 -");
        QCOMPARE(corner.out.size(), size_t(12));
        const auto red = uint8_t(corner.out[0]), green = uint8_t(corner.out[1]);
        QVERIFY2(red < 80 && green < 100, qPrintable(QString("corner %1 %2").arg(red).arg(green)));
    }

    void exportFailureShowsTheMessage() {
        auto m = openEditor("fail");
        QVERIFY(m);
        m->copy();
        QVERIFY(waitFinished(*m));
        // The library root becomes a file: the folder can't be made.
        fs::path root = Library::root();
        fs::rename(root, dir_.path() / "moved-library");
        { std::ofstream(root) << "not a folder"; }
        m->look().setBackground(5);
        m->copy();
        QVERIFY(waitFinished(*m));
        QCOMPARE(m->statusKind(), "failed");
        QVERIFY(!m->statusText().isEmpty());
        fs::remove(root);
        fs::rename(dir_.path() / "moved-library", root);
    }
};

ZENTROPE_APP_TEST_MAIN(EditorExportTests)
#include "EditorExportTests.moc"
