// SPDX-License-Identifier: GPL-3.0-or-later
// The countdown, the area frame and the camera bubble as real windows on an Xvfb desktop with
// openbox, driven by xdotool and checked with screenshots.

#include <filesystem>

#include <QElapsedTimer>
#include <QSet>
#include <QSettings>

#include "AppTestMain.h"
#include "Capture/CameraRecorder.h"
#include "Capture/TestPatternCamera.h"
#include "OverlayTestSupport.h"
#include "Overlays/AreaFrame.h"
#include "Overlays/CameraBubble.h"
#include "Overlays/Countdown.h"
#include "Preferences.h"
#include "Windows/DeviceList.h"
#include "SnapshotPictures.h"

using namespace travo;
using namespace travo::test;
using travo::app::AreaFrame;
using travo::app::CameraBubble;
using travo::app::Countdown;
using Corner = CameraStyle::Corner;

// Lets a Corner be a test data column and be read back with QFETCH. Qt wants this at global scope
// and ahead of the first use of the type in a QVariant.
Q_DECLARE_METATYPE(Corner)

namespace {

// What a Countdown reported, in order: the argument of each completion call, and the model's value
// at each valueChanged. Lists rather than flags, so a second call shows up, and an empty list
// means no call, which a bool could not tell from a call with false.
struct Calls {
    std::vector<bool> done;
    std::vector<int> shown;
};

// Pixel-exact comparison of one rectangle in two grabs. Any change there fails it, so the desktop
// beneath has to hold still between the two grabs.
bool sameRegion(const QImage& a, const QImage& b, const QRect& r) { return a.copy(r) == b.copy(r); }

// Null when the pattern camera does not open, so callers check the result before showing it. The
// recorder is started here already; the caller only holds the shared pointer for as long as the
// bubble needs it.
std::shared_ptr<CameraRecorder> testCamera() {
    auto opened = CameraRecorder::open(makeTestPatternCameraSource(640, 360, 30), std::string(kTestPatternCameraID));
    if (!opened) return nullptr;
    (*opened)->start();
    return *opened;
}

}  // namespace

// The tests share one 1280 x 720 desktop and the default QSettings store. Several compare the
// whole screen with a grab taken at their start, so a test must leave no window behind.
// "bubbleOrigin" outlives a test, so each one that depends on it sets or removes it first.
class FloatingOverlaysTests : public QObject {
    Q_OBJECT

    std::vector<ChildProcess> clients_;

private slots:
    void initTestCase() { QVERIFY(startXterm(clients_, "terminal", "60x20+60+60")); }

    // --- countdown

    void countsDownFromThreeThenFinishes() {
        Countdown c(travo::test::appPlatform());
        Calls calls;
        // Connected before run(), yet the list checked below is {2, 1}: the starting 3 is read
        // from the model and not announced by a change, and no 0 follows the 1.
        connect(&c.model(), &app::CountdownModel::valueChanged, this, [&] { calls.shown.push_back(c.model().value()); });
        QElapsedTimer clock;
        clock.start();
        c.run(Rect(0, 0, 1280, 720), 3, [&](bool finished) { calls.done.push_back(finished); });
        QCOMPARE(c.model().value(), 3);
        // (1280 - 220) / 2 = 530 and (720 - 220) / 2 = 250.
        QVERIFY(c.frame() == Rect(530, 250, 220, 220));  // centred on the target
        QTest::qWait(300);
        keepShot(screenshot(), "countdown");
        QTRY_COMPARE_WITH_TIMEOUT(calls.done.size(), 1u, 5000);
        // Three numbers, each up for a full tick, so done cannot come sooner than three ticks. The
        // 50 ms allow for timers that fire slightly early.
        QVERIFY(clock.elapsed() >= 3 * Countdown::kTickMilliseconds - 50);
        QCOMPARE(calls.done, std::vector<bool>{true});
        QCOMPARE(calls.shown, (std::vector<int>{2, 1}));
        QVERIFY(!c.isRunning());
        QTest::qWait(200);
        QCOMPARE(ourVisibleWindows("Zentrope countdown"), 0);
    }

    // The last number ends the run by itself: there is no step to 0, so a count from 1 calls
    // done(true) after one tick without a change of value.
    void fromOneFinishesAfterTheFirstTickShowingNothingElse() {
        Countdown c(travo::test::appPlatform());
        Calls calls;
        QElapsedTimer clock;
        clock.start();
        c.run(Rect(100, 100, 300, 200), 1, [&](bool finished) { calls.done.push_back(finished); });
        QCOMPARE(c.model().value(), 1);
        // Connected after run(), so setting the 1 cannot count as a change; whatever lands in the
        // list would be a further number.
        connect(&c.model(), &app::CountdownModel::valueChanged, this, [&] { calls.shown.push_back(c.model().value()); });
        QTRY_COMPARE_WITH_TIMEOUT(calls.done.size(), 1u, 3000);
        QVERIFY(clock.elapsed() >= Countdown::kTickMilliseconds - 50);
        QCOMPARE(calls.done, std::vector<bool>{true});
        QVERIFY(calls.shown.empty());
    }

    // done(true) comes once the last number is off the screen: recording starts from there.
    void whenDoneTheCounterIsOffTheScreen() {
        Countdown c(travo::test::appPlatform());
        const QImage before = screenshot();
        QImage atDone;
        // The grab is taken inside the callback itself. Taken after the wait, it would also pass
        // if the counter vanished a moment after done.
        c.run(Rect(0, 0, 1280, 720), 1, [&](bool) { atDone = screenshot(); });
        QTRY_VERIFY_WITH_TIMEOUT(!atDone.isNull(), 3000);
        const QRect place(530, 250, 220, 220);
        // Only the counter's own 220 x 220 square is compared, so a change elsewhere on the
        // desktop does not matter.
        QVERIFY(atDone.copy(place) == before.copy(place));
        QVERIFY(c.goneAt().has_value());
    }

    void stillShowingLooksOnlyAtTheCountersOwnPixels_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("showing");
        QTest::newRow("as it showed") << "shown" << true;
        QTest::newRow("as before it appeared") << "before" << false;
        // This image differs from the one before the counter as well, so "not as before" is no
        // proof of showing: the pixels have to match those of the counter.
        QTest::newRow("something else appeared beneath") << "other" << false;
        QTest::newRow("shown, the rest of the screen changed") << "shown elsewhere changed" << true;
        QTest::newRow("no grab") << "none" << false;
    }
    // The two reference images differ only in a block of 10 x 20 pixels, x 45 to 54 and y 40 to
    // 59. That difference tells stillShowing which pixels belong to the counter.
    void stillShowingLooksOnlyAtTheCountersOwnPixels() {
        QFETCH(QString, now);
        QFETCH(bool, showing);
        QImage before(100, 100, QImage::Format_RGB32);
        before.fill(QColor(30, 30, 30));
        QImage shown = before;
        for (int y = 40; y < 60; ++y)
            for (int x = 45; x < 55; ++x) shown.setPixel(x, y, qRgb(250, 250, 250));  // the "1"
        // Stays a null image in the "no grab" row, which has to give false.
        QImage image;
        if (now == "shown") image = shown;
        else if (now == "before") image = before;
        else if (now == "other") {
            image = QImage(100, 100, QImage::Format_RGB32);
            image.fill(QColor(200, 40, 40));
        } else if (now == "shown elsewhere changed") {
            // The blue covers rows 0 to 29 and the block begins at row 40, so the counter's pixels
            // are untouched and the answer stays true.
            image = shown;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 100; ++x) image.setPixel(x, y, qRgb(0, 90, 200));
        }
        QCOMPARE(Countdown::stillShowing(before, shown, image), showing);
    }

    void escapeCancelsOnceAndNoTickFollows() {
        Countdown c(travo::test::appPlatform());
        Calls calls;
        QImage before = screenshot();
        c.run(Rect(0, 0, 1280, 720), 3, [&](bool finished) { calls.done.push_back(finished); });
        QTest::qWait(400);
        QVERIFY(ourVisibleWindows("Zentrope countdown") == 1);
        // A real key press through the X server, not an event posted to the window, so the way the
        // counter receives the keyboard is tested too.
        x("xdotool key Escape");
        QTRY_COMPARE(calls.done.size(), 1u);
        QCOMPARE(calls.done, std::vector<bool>{false});
        QTest::qWait(2 * Countdown::kTickMilliseconds + 300);
        QCOMPARE(calls.done.size(), 1u);
        QCOMPARE(ourVisibleWindows("Zentrope countdown"), 0);
        QVERIFY(screenshot() == before);
    }

    // Unlike Escape, which reports false, stop() ends the run silently: the callback is dropped.
    void stopCallsNothing() {
        Countdown c(travo::test::appPlatform());
        Calls calls;
        c.run(Rect(0, 0, 1280, 720), 3, [&](bool finished) { calls.done.push_back(finished); });
        QTest::qWait(300);
        c.stop();
        QVERIFY(!c.isRunning());
        // Longer than the whole count of three, so a timer still running would have reached its
        // end and called done.
        QTest::qWait(3 * Countdown::kTickMilliseconds + 300);
        QVERIFY(calls.done.empty());
        QCOMPARE(ourVisibleWindows("Zentrope countdown"), 0);
    }

    // One Countdown holds one run. Starting another drops the earlier callback without even a
    // false, so a caller cannot count on hearing about a run it replaced.
    void aNewRunReplacesTheOldOneWithoutCallingIt() {
        Countdown c(travo::test::appPlatform());
        Calls first, second;
        c.run(Rect(0, 0, 1280, 720), 3, [&](bool f) { first.done.push_back(f); });
        c.run(Rect(0, 0, 1280, 720), 1, [&](bool f) { second.done.push_back(f); });
        QTRY_COMPARE_WITH_TIMEOUT(second.done.size(), 1u, 3000);
        // The second run took one tick; two more reach the three ticks after which the first run
        // would have finished.
        QTest::qWait(2 * Countdown::kTickMilliseconds);
        QVERIFY(first.done.empty());
        QCOMPARE(ourVisibleWindows("Zentrope countdown"), 0);
    }

    // --- area frame

    void theAreaFrameLiesWhollyOutsideTheArea() {
        AreaFrame frame;
        Rect area(800, 300, 100, 100);  // on the bare desktop, so the outline shows
        QImage before = screenshot();
        frame.show(area);
        // An outline 4 wide on each side: 800 - 4 = 796, 300 - 4 = 296, 100 + 2 * 4 = 108.
        QVERIFY(frame.frame() == Rect(796, 296, 108, 108));
        QTest::qWait(400);
        QImage shown = screenshot();
        keepShot(shown.copy(760, 260, 180, 180), "area-frame");
        QVERIFY(sameRegion(before, shown, QRect(800, 300, 100, 100)));
        QVERIFY(!sameRegion(before, shown, QRect(796, 296, 108, 4)));  // the top edge of the outline
        QVERIFY(!sameRegion(before, shown, QRect(796, 300, 4, 100)));  // the left edge
        QVERIFY(sameRegion(before, shown, QRect(0, 0, 1280, 296)));    // nothing above it
        frame.hide();
        QTest::qWait(200);
        QCOMPARE(ourVisibleWindows("Zentrope area frame"), 0);
        QVERIFY(screenshot() == before);
    }

    // --- camera bubble

    void cornerIsTheQuarterNearestTheBubble_data() {
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<Corner>("corner");
        // The bubble sits at (100, 100), its centre at (200, 200).
        QTest::newRow("above and left of the centre") << QRectF(0, 0, 1000, 600) << Corner::topLeft;
        QTest::newRow("above and right") << QRectF(0, 300, 300, 300) << Corner::topRight;
        QTest::newRow("below and left") << QRectF(200, 0, 100, 200) << Corner::bottomLeft;
        QTest::newRow("below and right") << QRectF(0, 0, 200, 200) << Corner::bottomRight;
        // The target's centre is (500, 200), the same height as the bubble's. Top needs the bubble
        // strictly above the line.
        QTest::newRow("level with the centre line counts as bottom") << QRectF(0, 100, 1000, 200) << Corner::bottomLeft;
        // The target's centre is (200, 500), the same x as the bubble's. Left needs it strictly
        // left of the line.
        QTest::newRow("on the vertical centre line counts as right") << QRectF(100, 0, 200, 1000) << Corner::topRight;
    }
    void cornerIsTheQuarterNearestTheBubble() {
        QFETCH(QRectF, target);
        QFETCH(Corner, corner);
        QSettings store;
        store.setValue("bubbleOrigin", QVariantList{100, 100});
        CameraBubble bubble(store, travo::test::appPlatform());
        // Without a bubble on screen the stored origin plays no part, and the answer is the
        // bottom-left corner.
        QVERIFY(bubble.corner(Rect(0, 0, 1000, 600)) == Corner::bottomLeft);  // none shown
        auto camera = testCamera();
        QVERIFY(camera);
        bubble.show(camera);
        QTRY_VERIFY(bubble.frame() == Rect(100, 100, 200, 200));
        QCOMPARE(bubble.corner(Rect(target.x(), target.y(), target.width(), target.height())), corner);
    }

    void savedOrigin_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QPointF>("origin");
        // The 1280 x 720 display's work area: the bubble goes 40 in from its bottom-left corner.
        QPointF fallback(40, 720 - 40 - 200);
        QTest::newRow("nothing stored") << QVariant() << fallback;
        QTest::newRow("on the display") << QVariant(QVariantList{300, 200}) << QPointF(300, 200);
        // Up to 20 beyond an edge is still accepted as a place on the display.
        QTest::newRow("20 past the top-left edge") << QVariant(QVariantList{-20, -20}) << QPointF(-20, -20);
        // The right edge of the bubble would be 1101 + 200 = 1301, which is 21 beyond 1280 and one
        // too many.
        QTest::newRow("21 past the right edge") << QVariant(QVariantList{1101, 0}) << fallback;
        QTest::newRow("on a display no longer connected") << QVariant(QVariantList{2000, 300}) << fallback;
        // A value of the wrong shape counts as nothing stored: it takes exactly two numbers in a
        // list.
        QTest::newRow("three numbers") << QVariant(QVariantList{1, 2, 3}) << fallback;
        QTest::newRow("not numbers") << QVariant(QVariantList{"left", "top"}) << fallback;
        QTest::newRow("text") << QVariant("300, 200") << fallback;
    }
    void savedOrigin() {
        QFETCH(QVariant, stored);
        QFETCH(QPointF, origin);
        QSettings store;
        // The row before left its value in the store. The first row, with an invalid QVariant,
        // writes nothing and so needs the key gone.
        store.remove("bubbleOrigin");
        if (stored.isValid()) store.setValue("bubbleOrigin", stored);
        CameraBubble bubble(store, travo::test::appPlatform());
        Point p = bubble.savedOrigin();
        QCOMPARE(QPointF(p.x, p.y), origin);
    }

    // A machine without a camera or a microphone: the first-run cards say so instead of
    // "Allowed", "default" never falls back to the test pattern, and the test pattern, chosen
    // from the list, gives the bubble real frames.
    void withoutACameraTheTestPatternFeedsTheBubble() {
        for (const auto& entry : std::filesystem::directory_iterator("/dev"))
            if (entry.path().filename().string().rfind("video", 0) == 0) QSKIP("this machine has a camera device");
        QSettings store;
        store.remove("bubbleOrigin");
        app::Preferences prefs(store);
        prefs.setCamera("default");
        // The real camera list of the platform, with a null second service.
        app::DeviceList devices(prefs, Devices::Services{travo::test::appPlatform()->cameras(), nullptr, {}});
        QCOMPARE(devices.cameraMissing(), QString("No camera found"));
        QCOMPARE(devices.microphoneMissing(), QString("No microphone found"));
        QCOMPARE(devices.defaultCamera(), QString());
        // The whole map is compared, so the entry must hold exactly this id and this name.
        QVERIFY(devices.cameras().contains(QVariantMap{{"id", "test-pattern"}, {"name", "Test pattern"}}));

        // The engine is held until release() at the end; with it held, a refresh that still yields
        // no camera shows that "default" found none.
        devices.engine()->hold();
        devices.refresh();
        QVERIFY2(!devices.engine()->camera(), "the default camera is no camera here, not the test pattern");

        devices.useTestPattern();
        QCOMPARE(prefs.camera(), QString("test-pattern"));
        QCOMPARE(devices.cameraMissing(), QString("No camera found"));  // still none of its own
        // There is no refresh() in between: useTestPattern() alone has to bring the held engine
        // its camera.
        auto camera = devices.engine()->camera();
        QVERIFY(camera);
        CameraBubble bubble(store, travo::test::appPlatform());
        bubble.show(camera);
        QTRY_VERIFY(bubble.isShowing());
        const Rect at = bubble.frame();
        // The pattern's colour bars, not an empty circle: many colours inside the bubble.
        auto colours = [&] {
            // The middle 120 x 120 of the 200 wide bubble. Its corners are about 85 from the
            // centre, inside the radius of 100, so no desktop pixel adds to the count.
            QImage shot = screenshot().copy(int(at.minX()) + 40, int(at.origin.y) + 40, 120, 120);
            QSet<QRgb> seen;
            for (int y = 0; y < shot.height(); y += 3)
                for (int x = 0; x < shot.width(); x += 3) seen.insert(shot.pixel(x, y) & 0xf0f0f0);
            // The mask keeps the upper four bits of each channel, so slight differences in shade
            // count as one colour.
            return seen.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(colours() > 6, 5000);
        keepShot(screenshot().copy(int(at.minX()), int(at.origin.y), 200, 200), "bubble-test-pattern");
        bubble.hide();
        devices.engine()->release();
        devices.refresh();
    }

    void draggingMovesTheBubbleAndItsPlaceIsRemembered() {
        QSettings store;
        store.remove("bubbleOrigin");
        auto camera = testCamera();
        QVERIFY(camera);
        QImage before = screenshot();
        {
            CameraBubble bubble(store, travo::test::appPlatform());
            bubble.show(camera);
            // With no stored origin the bubble goes to its default place: 40 from the left, and
            // 720 - 40 - 200 = 480 down.
            QTRY_VERIFY(bubble.frame() == Rect(40, 480, 200, 200));
            QTest::qWait(600);  // a few camera frames
            QImage shown = screenshot();
            keepShot(shown.copy(20, 460, 240, 240), "bubble");
            // The live picture fills the circle: its middle is neither the desktop nor black.
            QRgb middle = shown.pixel(140, 580);
            QVERIFY(middle != before.pixel(140, 580) && middle != qRgb(0, 0, 0));
            // Pressed at the bubble's centre and released at (290, 500), a move of +150 and -80,
            // which takes the origin from (40, 480) to (190, 400).
            x("xdotool mousemove 140 580 mousedown 1 mousemove 200 560 mousemove 290 500 mouseup 1");
            QTRY_VERIFY(bubble.frame() == Rect(190, 400, 200, 200));
            QCOMPARE(store.value("bubbleOrigin").toList().size(), 2);
            bubble.hide();
            QTest::qWait(300);
            QCOMPARE(ourVisibleWindows("Zentrope camera"), 0);
            QVERIFY(screenshot() == before);
        }
        // A second QSettings and a new bubble, with the first one destroyed, so the place can only
        // come from the store.
        QSettings reread;
        CameraBubble again(reread, travo::test::appPlatform());
        Point p = again.savedOrigin();
        QCOMPARE(QPointF(p.x, p.y), QPointF(190, 400));
    }

    // --- the snapshot run's pictures

    void snapshotPicturesAreDrawnWithoutShowingAnything() {
        TempDir out;
        QImage before = screenshot();
        auto files = app::overlaySnapshots(out.path());
        // The order is fixed, and the checks below pick the pictures by index.
        QCOMPARE(files.size(), 3u);
        QCOMPARE(files[0], out / "picker.png");
        QCOMPARE(files[1], out / "picker-area.png");
        QCOMPARE(files[2], out / "countdown.png");
        QVERIFY(screenshot() == before);
        QImage picker(QString::fromStdString(files[0].string()));
        QImage area(QString::fromStdString(files[1].string()));
        QImage countdown(QString::fromStdString(files[2].string()));
        QCOMPARE(picker.size(), QSize(1280, 800));
        QCOMPARE(area.size(), QSize(1280, 800));
        QCOMPARE(countdown.size(), QSize(220, 220));
        for (const auto& f : files)
            keepShot(QImage(QString::fromStdString(f.string())), "snapshot-" + QString::fromStdString(f.stem().string()));
        // The hovered window shows undimmed; the same spot outside any highlight is dimmed.
        QColor notes = picker.pixelColor(1100, 620), desktop = area.pixelColor(1100, 620);
        QVERIFY2(notes.lightness() > 230, qPrintable(notes.name()));
        // Both colours come from the same pixel of the two pictures. With 240 under the highlight,
        // the dimmed one has to be below 180.
        QVERIFY2(desktop.lightness() < notes.lightness() * 0.75, qPrintable(desktop.name()));
        // The area being dragged shows undimmed inside its rectangle.
        QVERIFY(area.pixelColor(700, 500).lightness() > 230);
    }
};

ZENTROPE_APP_TEST_MAIN(FloatingOverlaysTests)
#include "FloatingOverlaysTests.moc"
