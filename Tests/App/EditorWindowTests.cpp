// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window under Xvfb: it opens at its size with the video playing, a selected zoom
// shows its controls, the trim handles open and confirm, the segment lane answers keys and clicks,
// and the snapshot run writes its pictures and prints the zoom-editing walk. Pictures go to $ZENTROPE_EDITOR_SHOTS when set
// (to look at them), else to a temporary folder.

#include <filesystem>
#include <map>

#include <QQuickItem>
#include <QSignalSpy>

#include "AppTestMain.h"
#include "Editor/EditorWindowController.h"
#include "EditorFixtures.h"
#include "Library/SavedEdits.h"
#include "Preferences.h"
#include "SnapshotPictures.h"

using namespace travo;
using travo::app::EditorModel;
using travo::app::EditorWindowController;
using travo::app::Preferences;
namespace fs = std::filesystem;

class EditorWindowTests : public QObject {
    Q_OBJECT

    test::TempDir dir_;
    fs::path shots_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<Preferences> prefs_;

    EditorModel::Options options() {
        EditorModel::Options o;
        o.beep = [] {};
        o.reveal = [](const fs::path&) { return true; };
        return o;
    }

    bool shot(QQuickWindow* w, const char* name) {
        QImage image = w->grabWindow();
        return !image.isNull() && image.save(QString::fromStdString((shots_ / name).string()));
    }

    // The colour that covers most of a grabbed window (the window's own background).
    static bool showsVideo(const QImage& image, QRect area) {
        // The video area is not one flat colour once a frame is drawn.
        QColor first = image.pixelColor(area.center());
        int differing = 0;
        for (int y = area.top(); y < area.bottom(); y += 17)
            for (int x = area.left(); x < area.right(); x += 23)
                if (image.pixelColor(x, y) != first) ++differing;
        return differing > 20;
    }

private slots:
    void initTestCase() {
        const char* env = getenv("ZENTROPE_EDITOR_SHOTS");
        shots_ = env ? fs::path(env) : dir_.path() / "shots";
        fs::create_directories(shots_);
        store_ = std::make_unique<QSettings>(QString::fromStdString((dir_.path() / "settings.conf").string()),
                                             QSettings::IniFormat);
        prefs_ = std::make_unique<Preferences>(*store_);
    }

    void opensPlayingWithTheRecording() {
        test::EditorBundle b;
        b.durationSeconds = 12;
        b.appName = "Text Editor";
        EditorWindowController c(test::makeEditorBundle(dir_.path() / "open", b), *prefs_, test::exports(), options());
        QVERIFY(c.window());
        QCOMPARE(c.window()->title(), c.model().title());
        QVERIFY(c.window()->width() >= 900);
        QVERIFY(c.window()->height() >= 560);
        bool closed = false;
        c.onClose = [&] { closed = true; };
        QSignalSpy loaded(&c.model(), &EditorModel::loaded);
        c.present();
        QVERIFY(loaded.wait(30000));
        QVERIFY(QTest::qWaitForWindowExposed(c.window()));
        QVERIFY(QTest::qWaitFor([&] { return c.model().time() > 0.5; }, 10000));
        QImage image = c.window()->grabWindow();
        QVERIFY(shot(c.window(), "editor-playing.png"));
        QVERIFY(showsVideo(image, QRect(image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 3)));

        // A selected zoom shows its depth controls.
        c.model().player().pause();
        c.model().zooms().select(c.model().zooms().plan().blocks.at(0).id);
        c.model().seek(c.model().zooms().plan().blocks.at(0).start + 0.5);
        QTest::qWait(500);
        QVERIFY(shot(c.window(), "editor-selected.png"));

        // The trim handles open and confirm a trim.
        c.model().trim();
        QVERIFY(c.model().trimming());
        QTest::qWait(300);
        QVERIFY(shot(c.window(), "editor-trim.png"));
        c.model().confirmTrim(1, 10);
        QVERIFY(c.model().trimmed());
        QTest::qWait(300);
        QVERIFY(shot(c.window(), "editor-trimmed.png"));

        c.window()->close();
        QVERIFY(QTest::qWaitFor([&] { return closed; }, 5000));
        QVERIFY(!c.model().hasItem());
    }

    // However long the status, Save and Copy stay whole in the toolbar, down to the smallest
    // window; the line is elided, with the whole text for its tooltip.
    void theStatusLineNeverPushesSaveAndCopyOut() {
        Recording r = test::makeEditorBundle(dir_.path() / "long status");
        fs::remove(r.videoURL());  // its status: what is missing, a long line
        r.meta.hasCamera = true;   // the widest toolbar: with the camera menu
        QVERIFY(bool(r.save()));
        EditorWindowController c(r, *prefs_, test::exports(), options());
        QSignalSpy loaded(&c.model(), &EditorModel::loaded);
        c.present();
        QVERIFY(loaded.wait(30000));
        QVERIFY(QTest::qWaitForWindowExposed(c.window()));
        QCOMPARE(c.model().statusKind(), "failed");
        for (int width : {1212, 1000, c.window()->minimumWidth()}) {
            c.window()->resize(width, c.window()->height());
            QTRY_COMPARE(c.window()->width(), width);
            QTest::qWait(100);
            auto* content = c.window()->contentItem();
            for (const char* name : {"saveButton", "copyButton", "statusLabel"}) {
                auto* item = c.window()->findChild<QQuickItem*>(name);
                QVERIFY2(item, name);
                const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
                QVERIFY2(box.left() >= 0 && box.right() <= width - 16 + 0.5,
                         qPrintable(
                             QString("%1 at %2 … %3 in a window %4 wide").arg(name).arg(box.left()).arg(box.right()).arg(width)));
            }
            auto* label = c.window()->findChild<QQuickItem*>("statusLabel");
            // Some of the text wherever there is room for it; the symbol at least.
            if (width >= 1000) QVERIFY2(label->width() >= 120, qPrintable(QString::number(label->width())));
            QVERIFY(shot(c.window(), qPrintable(QString("editor-status-%1.png").arg(width))));
        }
        QVERIFY(c.window()->findChild<QQuickItem*>("statusArea"));
        QCOMPARE(c.model().statusDetail(), c.model().missing());
    }

    void snapshotRunWritesEveryPictureAndLeavesNoZoomFile() {
        test::EditorBundle b;
        b.durationSeconds = 24;
        Recording r = test::makeEditorBundle(dir_.path() / "snapshot", b);
        auto files = app::editorSnapshots(test::exports(), shots_, r.folder);
        QCOMPARE(files, (app::SnapshotFiles{shots_ / "preview.png", shots_ / "preview-selected.png",
                                            shots_ / "preview-segments.png", shots_ / "preview-suggestion.png",
                                            shots_ / "preview-export-menu.png", shots_ / "preview-export-menu-gif.png"}));
        for (const auto& f : files) {
            QImage image(QString::fromStdString(f.string()));
            QVERIFY(!image.isNull());
            QVERIFY(image.width() >= 1000);
        }
        QVERIFY(!fs::exists(r.folder / "zooms.json"));
        QVERIFY(!fs::exists(r.folder / "edits.json"));
    }

    // The segment lane by keyboard and pointer: S splits at the playhead, a click on a piece
    // selects it, Delete cuts it, undo and redo take it back and forth.
    void theSegmentLaneByKeysAndClicks() {
        test::EditorBundle b;
        b.durationSeconds = 8;
        b.clicks = false;
        Recording r = test::makeEditorBundle(dir_.path() / "lane", b);
        EditorWindowController c(r, *prefs_, test::exports(), options());
        QSignalSpy loaded(&c.model(), &EditorModel::loaded);
        c.present();
        QVERIFY(loaded.wait(30000));
        QVERIFY(QTest::qWaitForWindowExposed(c.window()));
        c.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(c.window()));
        auto& lane = c.model().segments();
        c.model().player().pause();
        c.model().seek(2);
        QTest::keyClick(c.window(), Qt::Key_S);
        c.model().seek(6);
        QTest::keyClick(c.window(), Qt::Key_S);
        QCOMPARE(lane.pieces().size(), size_t(3));
        QCOMPARE(lane.pieces()[1].start, 2.0);
        QCOMPARE(lane.pieces()[1].end, 6.0);

        auto* laneItem = c.window()->findChild<QQuickItem*>("segmentLane");
        QVERIFY(laneItem);
        QTest::qWait(100);
        const QPointF middle = laneItem->mapToScene(QPointF(laneItem->width() * 4 / 8, laneItem->height() / 2));
        QTest::mouseClick(c.window(), Qt::LeftButton, {}, middle.toPoint());
        QCOMPARE(lane.selected(), 1);
        QTest::keyClick(c.window(), Qt::Key_Delete);
        QVERIFY(lane.pieces()[1].isCut());
        QVERIFY(fs::exists(r.folder / "edits.json"));
        QTest::qWait(200);
        QVERIFY(shot(c.window(), "editor-lane-cut.png"));
        QTest::keyClick(c.window(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(lane.pieces()[1].isKept());
        QVERIFY(!fs::exists(r.folder / "edits.json"));
        QTest::keyClick(c.window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(lane.pieces()[1].isCut());

        // The boundary at 6 s dragged to 7 s: the cut grows, one undo step.
        const double w = laneItem->width(), y = laneItem->height() / 2;
        const size_t steps = c.model().undoSteps();
        QTest::mousePress(c.window(), Qt::LeftButton, {}, laneItem->mapToScene(QPointF(w * 6 / 8, y)).toPoint());
        for (double t : {6.3, 6.7, 7.0})
            QTest::mouseMove(c.window(), laneItem->mapToScene(QPointF(w * t / 8, y)).toPoint());
        QTest::mouseRelease(c.window(), Qt::LeftButton, {}, laneItem->mapToScene(QPointF(w * 7 / 8, y)).toPoint());
        QVERIFY2(std::abs(lane.pieces()[1].end - 7) < 8.0 / w * 2, qPrintable(QString::number(lane.pieces()[1].end)));
        QCOMPARE(c.model().undoSteps(), steps + 1);
        QVERIFY(lane.pieces()[1].isCut());

        // The speed menu opens above its button, inside the window.
        auto* speed = c.window()->findChild<QQuickItem*>("speedButton");
        QVERIFY(speed && speed->isVisible());
        QTest::mouseClick(c.window(), Qt::LeftButton, {},
                          speed->mapToScene(QPointF(speed->width() / 2, speed->height() / 2)).toPoint());
        QTest::qWait(300);
        QVERIFY(shot(c.window(), "editor-lane-speed-menu.png"));
        QTest::keyClick(c.window(), Qt::Key_Escape);

        // At the narrowest width, with a suggestion mode on, the toolbar still ends inside it.
        c.model().look().setTightening("cut");
        c.window()->resize(c.window()->minimumWidth(), c.window()->height());
        QTest::qWait(300);
        QVERIFY(shot(c.window(), "editor-narrowest.png"));
        auto* copy = c.window()->findChild<QQuickItem*>("copyButton");
        QVERIFY(copy);
        QVERIFY2(copy->mapToScene(QPointF(copy->width(), 0)).x() <= c.window()->width(),
                 qPrintable(QString::number(copy->mapToScene(QPointF(copy->width(), 0)).x())));
        c.window()->close();
    }

    // The window, title bar included, stays inside the screen's available area for every
    // shape; a wide canvas keeps the usual size.
    // An edit the bundle could not keep: closing asks first (the window stays), "Try Again" once
    // the disk takes it again saves and closes; the next time the writes fail, "Close Without
    // Saving" closes.
    void closingWithUnsavedEditsAsksFirst() {
        test::EditorBundle b;
        b.durationSeconds = 6;
        b.clicks = false;  // no automatic zooms: room for new ones anywhere
        Recording r = test::makeEditorBundle(dir_.path() / "unsaved", b);
        EditorWindowController c(r, *prefs_, test::exports(), options());
        bool closed = false;
        c.onClose = [&] { closed = true; };
        QSignalSpy loaded(&c.model(), &EditorModel::loaded);
        c.present();
        QVERIFY(loaded.wait(30000));
        QVERIFY(QTest::qWaitForWindowExposed(c.window()));
        auto* dialog = c.window()->findChild<QObject*>("unsavedDialog");
        QVERIFY(dialog);
        const fs::path blocker = r.folder / "zooms.json" / "in-the-way";  // a write there fails
        for (const bool retry : {true, false}) {
            fs::remove_all(r.folder / "zooms.json");
            fs::create_directories(blocker);
            c.model().zooms().addBlock(0.2);
            QVERIFY(c.model().unsavedEdits());
            QVERIFY(c.model().statusText().startsWith("Zoom changes not saved: "));
            c.window()->close();
            QTRY_VERIFY(dialog->property("visible").toBool());
            QVERIFY(c.window()->isVisible());
            QVERIFY(!closed);
            QVERIFY(shot(c.window(), retry ? "editor-unsaved.png" : "editor-unsaved-again.png"));
            if (retry) {
                fs::remove_all(r.folder / "zooms.json");
                QMetaObject::invokeMethod(dialog, "accept");
                QTRY_VERIFY(closed);
                QVERIFY(ZoomPlan::saved(r));
                closed = false;
                c.present();
                QVERIFY(QTest::qWaitForWindowExposed(c.window()));
            } else {
                auto* discard = c.window()->findChild<QObject*>("unsavedDiscard");
                QVERIFY(discard);
                QMetaObject::invokeMethod(discard, "clicked");
                QTRY_VERIFY(closed);
                fs::remove_all(r.folder / "zooms.json");
            }
        }
    }

    void theWindowFitsTheScreen_data() {
        QTest::addColumn<QSizeF>("canvas");
        QTest::addColumn<QRect>("area");
        const QRect fullHD(0, 27, 1920, 1053), laptop(0, 0, 1366, 728), right(1920, 0, 1280, 1024);
        QTest::newRow("16:9 on full HD") << QSizeF(1920, 1080) << fullHD;
        QTest::newRow("1:1 on full HD") << QSizeF(1080, 1080) << fullHD;
        QTest::newRow("9:16 on full HD") << QSizeF(1080, 1920) << fullHD;
        QTest::newRow("9:16 on a laptop") << QSizeF(1080, 1920) << laptop;
        QTest::newRow("1:1 on a second screen") << QSizeF(1080, 1080) << right;
    }
    void theWindowFitsTheScreen() {
        QFETCH(QSizeF, canvas);
        QFETCH(QRect, area);
        const QRect place = app::EditorWindowController::placement(canvas, area);
        const QRect withTitle = place.adjusted(0, -app::EditorWindowController::kFrameAllowance, 0, 0);
        QVERIFY2(area.contains(withTitle),
                 qPrintable(QString("%1,%2 %3x%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())));
        QVERIFY(place.width() >= 900);
        if (canvas.width() > canvas.height()) QCOMPARE(place.width(), int(std::min(0.7 * area.width(), 1180.0)) + 32);
    }

    // The run walks the zoom editing on a copy: a hand-edited zooms.json and the trim of the
    // user's bundle stay as they were, and nothing is added to it.
    void snapshotRunNeverChangesTheUsersBundle() {
        test::EditorBundle b;
        b.durationSeconds = 12;
        Recording r = test::makeEditorBundle(dir_.path() / "hand edited", b);
        QVERIFY(ZoomPlan({ZoomBlock(2, 4, 2.5)}).save(r));
        QVERIFY(Library::saveTrim(r.folder, Library::Trim{1, 9}));
        auto contents = [&] {
            std::map<std::string, std::string> files;
            for (const auto& e : fs::recursive_directory_iterator(r.folder))
                if (e.is_regular_file()) files[e.path().filename().string()] = test::readText(e.path());
            return files;
        };
        auto before = contents();
        auto files = app::editorSnapshots(test::exports(), shots_ / "hand edited", r.folder);
        QCOMPARE(files.size(), size_t(6));
        QVERIFY(contents() == before);
    }
};

ZENTROPE_APP_TEST_MAIN(EditorWindowTests)
#include "EditorWindowTests.moc"
