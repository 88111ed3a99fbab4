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

    std::unique_ptr<PreviewModel> openEditor(const char* name) {
        test::EditorBundle b;
        b.durationSeconds = 1.5;
        b.width = 320;
        b.height = 180;
        b.sound = true;
        PreviewModel::Options o;
        o.reveal = [this](const fs::path& p) { revealed_.push_back(p); };
        o.beep = [] {};
        auto m = std::make_unique<PreviewModel>(test::makeEditorBundle(dir_.path() / name, b), *prefs_, o);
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
