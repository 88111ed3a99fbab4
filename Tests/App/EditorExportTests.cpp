// The editor's save and copy on a real recording: the exported file, the clipboard, reuse of an
// unchanged export, one export at a time, and a new export after a change or a lost file.

#include <filesystem>
#include <fstream>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

#include "AppTestMain.h"
#include "Editor/PreviewModel.h"
#include "EditorFixtures.h"
#include "Library/Library.h"
#include "Preferences.h"

using namespace travo;
using travo::app::PreviewModel;
using travo::app::Preferences;
namespace fs = std::filesystem;

class EditorExportTests : public QObject {
    Q_OBJECT

    test::TempDir dir_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<Preferences> prefs_;
    std::vector<fs::path> revealed_;
    bool revealAnswers_ = true;  // whether something showed the file

    std::unique_ptr<PreviewModel> openEditor(const char* name) {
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

    std::unique_ptr<PreviewModel> openEditor(Recording recording) {
        PreviewModel::Options o;
        o.reveal = [this](const fs::path& p) {
            revealed_.push_back(p);
            return revealAnswers_;
        };
        o.beep = [] {};
        auto m = std::make_unique<PreviewModel>(std::move(recording), *prefs_, o);
        QSignalSpy loaded(m.get(), &PreviewModel::loaded);
        m->load();
        if (!loaded.wait(20000)) return nullptr;
        m->player().pause();
        return m;
    }

    static bool waitFinished(PreviewModel& m) {
        return QTest::qWaitFor([&] { return m.statusKind() != "working"; }, 120000);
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

    void copyTwiceReusesTheFileUntilTheTrimChanges() {
        auto m = openEditor("copy");
        QVERIFY(m);
        fs::path expected = Library::exportURL(m->recording().meta);
        m->copy();
        QCOMPARE(m->statusKind(), "working");
        QCOMPARE(m->statusText(), "Copying… 0%");
        m->save();  // one export at a time: ignored
        QCOMPARE(m->statusText().left(8), "Copying…");
        QVERIFY(waitFinished(*m));
        QCOMPARE(m->statusText(), "Copied, ready to paste");
        QVERIFY(fs::exists(expected));
        QCOMPARE(clipboardUrls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(expected.string()))});
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(expected.string()));
        QVERIFY(fs::exists(m->recording().folder / ".exported"));
        QVERIFY(revealed_.empty());
        auto written = fs::last_write_time(expected);

        QGuiApplication::clipboard()->clear();
        m->copy();  // unchanged: at once, without exporting
        QCOMPARE(m->statusKind(), "done");
        QCOMPARE(m->statusText(), "Copied, ready to paste");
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
        QCOMPARE(m->statusText(), "Copied, ready to paste");
        fs::path expected = Library::exportURL(m->recording().meta);
        auto written = fs::last_write_time(expected);
        m.reset();  // the editor closes

        m = openEditor("reopened");
        QVERIFY(m);
        QVERIFY(m->trimmed());
        m->copy();
        QCOMPARE(m->statusKind(), "done");
        QCOMPARE(m->statusText(), "Copied, ready to paste");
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
        QCOMPARE(m->statusText(), "Saved");
        fs::path expected = Library::exportURL(m->recording().meta);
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
        QCOMPARE(m->statusText(), "Saved to " + QString::fromStdString(expected.string()));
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
        m->setBackground(5);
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
