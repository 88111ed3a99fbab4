// SPDX-License-Identifier: GPL-3.0-or-later
// The target picker: its filters, thresholds and texts on a set content, and the real overlays on
// an Xvfb desktop with openbox and xterm windows, driven by xdotool.

#include <optional>

#include <QSettings>

#include "AppTestMain.h"
#include "OverlayTestSupport.h"
#include "KeyCombo.h"
#include "Overlays/OverlayWindow.h"
#include "Overlays/TargetPicker.h"

using namespace travo;
using namespace travo::test;
using travo::app::Choice;
using travo::app::TargetPicker;
using Mode = TargetPicker::Mode;

// Lets Mode travel through QVariant, which the addColumn<Mode> and QFETCH calls of the threshold
// table need. The macro specialises a Qt template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(Mode)

namespace {

// One 1280 x 720 display and two overlapping windows: "front" over "back".
void setSample(TargetPicker& p) {
    // The list runs front to back. "front" covers x 200 to 600 and y 150 to 450, "back" covers x
    // 100 to 500 and y 100 to 400, so (250, 200) lies in both, (150, 120) in "back" only and (900,
    // 600) on the bare desktop. The expected values of the tests below rest on these numbers.
    p.setContent({{7, Rect(0, 0, 1280, 720)}},
                 {{11, 100, Rect(200, 150, 400, 300), "front"}, {12, 101, Rect(100, 100, 400, 300), "back"}}, {});
}

// What a picker has reported so far. An empty choice means that nothing was chosen, and cancels is
// a count rather than a flag, so a cancel reported twice would fail a comparison with 1.
struct Outcome {
    std::optional<Choice> choice;
    int cancels = 0;
};

// The callbacks hold a reference to r, so r must stay where it is while the picker can still
// report. Resetting it in place with r = {} keeps them working for a second round.
void watch(TargetPicker& p, Outcome& r) {
    p.onChoice = [&r](Choice c) { r.choice = c; };
    p.onCancel = [&r] { ++r.cancels; };
}

}  // namespace

// The first tests mostly feed the picker made-up displays, windows and pointer events through its
// own methods, so they depend on no real window positions. The later ones show the overlays and
// let xdotool move the pointer and press keys over two xterms that stay up for the whole run. Qt
// Test runs the slots in the order they are declared, and pairs a slot with the table of the same
// name ending in _data.
class TargetPickerTests : public QObject {
    Q_OBJECT

    std::vector<ChildProcess> clients_;
    // X window numbers of the two shared xterms; 0 means that none was obtained, which
    // initTestCase turns into a failure.
    unsigned long back_ = 0, front_ = 0;

private slots:
    // The order of the two starts matters: "front" is mapped last and so lies on top of "back".
    // The geometry counts character cells for the size and pixels for the position, and the two
    // overlap around (420, 330), where a later test clicks.
    void initTestCase() {
        back_ = startXterm(clients_, "back", "100x30+60+60");
        front_ = startXterm(clients_, "front", "60x20+300+250");
        QVERIFY(back_ && front_);
    }

    // Each row but the first changes a single field of a window that would be kept, so a failing
    // row points at one rule. The limits are tested from both sides: 60 points is kept and 59 is
    // not, alpha 0.02 is kept and 0.01 is not.
    void candidatesKeepOrdinaryWindowsOfOthers_data() {
        QTest::addColumn<CapturableWindow>("window");
        QTest::addColumn<bool>("kept");
        CapturableWindow ok;
        ok.id = 5, ok.pid = 4242, ok.frame = Rect(0, 0, 60, 60), ok.appName = "XTerm";
        // Captures ok by value and edits a fresh copy, so no row sees the change made for another.
        auto with = [ok](auto change) {
            CapturableWindow w = ok;
            change(w);
            return w;
        };
        QTest::newRow("ordinary 60 x 60") << ok << true;
        QTest::newRow("59 wide") << with([](auto& w) { w.frame.size.width = 59; }) << false;
        QTest::newRow("59 high") << with([](auto& w) { w.frame.size.height = 59; }) << false;
        // Layers above and below the ordinary one are both refused, so a filter that only compared
        // in one direction would fail one of these two rows.
        QTest::newRow("a dock") << with([](auto& w) { w.layer = 20; }) << false;
        QTest::newRow("the desktop") << with([](auto& w) { w.layer = -1; }) << false;
        QTest::newRow("ours") << with([](auto& w) { w.ownedByUs = true; }) << false;
        QTest::newRow("our pid") << with([](auto& w) { w.pid = getpid(); }) << false;
        QTest::newRow("no process") << with([](auto& w) { w.pid = 0; }) << false;
        QTest::newRow("no number") << with([](auto& w) { w.id = 0; }) << false;
        QTest::newRow("alpha 0.01") << with([](auto& w) { w.alpha = 0.01; }) << false;
        QTest::newRow("alpha 0.02") << with([](auto& w) { w.alpha = 0.02; }) << true;
        QTest::newRow("minimised") << with([](auto& w) { w.onScreen = false; }) << false;
    }
    void candidatesKeepOrdinaryWindowsOfOthers() {
        QFETCH(CapturableWindow, window);
        QFETCH(bool, kept);
        // One window goes in, so the count that comes back is the verdict: 1 for kept, 0 for
        // dropped.
        QCOMPARE(TargetPicker::candidates({window}).size(), kept ? 1u : 0u);
    }

    // The same filter on real windows: their type, opacity and size have to be read correctly from
    // the X server before they can be judged.
    void listWindowsLeavesOutDocksTransparentAndSmallWindows() {
        std::vector<ChildProcess> local;
        auto dock = startXterm(local, "dock", "40x10+700+60");
        auto clear = startXterm(local, "clear", "40x10+700+300");
        auto tiny = startXterm(local, "tiny", "2x1+700+500");
        QVERIFY(dock && clear && tiny);
        // The dock and the clear window have far more character cells than the tiny one, so that
        // their type and opacity, not their size, are what leaves them out. Both properties are
        // set on windows that are already mapped.
        x("xprop -id " + std::to_string(dock) +
          " -f _NET_WM_WINDOW_TYPE 32a -set _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_DOCK");
        x("xprop -id " + std::to_string(clear) + " -f _NET_WM_WINDOW_OPACITY 32c -set _NET_WM_WINDOW_OPACITY 0");
        auto listed = TargetPicker(travo::test::appPlatform()).listWindows();
        std::vector<uint32_t> ids;
        for (const auto& w : listed) ids.push_back(w.id);
        QVERIFY(std::find(ids.begin(), ids.end(), uint32_t(front_)) != ids.end());
        QVERIFY(std::find(ids.begin(), ids.end(), uint32_t(back_)) != ids.end());
        QVERIFY(std::find(ids.begin(), ids.end(), uint32_t(dock)) == ids.end());
        QVERIFY(std::find(ids.begin(), ids.end(), uint32_t(clear)) == ids.end());
        QVERIFY(std::find(ids.begin(), ids.end(), uint32_t(tiny)) == ids.end());
        // Front to back: the window mapped last is in front of the one before it.
        auto at = [&](unsigned long id) { return std::find(ids.begin(), ids.end(), uint32_t(id)) - ids.begin(); };
        // A smaller index means nearer the front. A missing window would get the index ids.size(),
        // but the checks above have already shown that both are listed.
        QVERIFY(at(front_) < at(back_));
        // The loop would pass without comparing anything if "front" were absent; the search for
        // its number above rules that out.
        for (const auto& w : listed)
            if (w.id == front_) QCOMPARE(w.app, std::string("XTerm"));
    }

    void pressAndReleaseThresholds_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<int>("kind");  // -1 nothing, else Choice::Kind
        QTest::addColumn<QRectF>("rect");
        using K = Choice::Kind;
        // Four points of travel still count as a click. The next row moves 3 both ways, about 4.24
        // points, which is already a drag; its 3 x 3 rectangle is too small to be an area, and it
        // does not fall back to a click either.
        QTest::newRow("4 points is a click on the desktop")
            << Mode::any << QPointF(900, 600) << QPointF(904, 600) << int(K::display) << QRectF(0, 0, 1280, 720);
        QTest::newRow("3,3 (4.2 points) starts an area, too small")
            << Mode::any << QPointF(900, 600) << QPointF(903, 603) << -1 << QRectF();
        QTest::newRow("a click on overlapping windows takes the front one")
            << Mode::any << QPointF(250, 200) << QPointF(250, 200) << int(K::window) << QRectF(200, 150, 400, 300);
        // The pointer moves about 2.2 points, so this is a click, and x = 150 is left of "front",
        // which begins at 200.
        QTest::newRow("only the back window here")
            << Mode::any << QPointF(150, 120) << QPointF(152, 121) << int(K::window) << QRectF(100, 100, 400, 300);
        QTest::newRow("an area 23 x 40 chooses nothing")
            << Mode::any << QPointF(900, 400) << QPointF(923, 440) << -1 << QRectF();
        // The raw rectangle runs from (900.5, 400) to (924.5, 424.25), 24 x 24.25 points. Its
        // edges are moved outwards to whole points, 900 to 925 and 400 to 425, which gives 25 x
        // 25.
        QTest::newRow("an area 24 x 24, dragged up and left, in whole points")
            << Mode::any << QPointF(924.5, 424.25) << QPointF(900.5, 400) << int(K::area) << QRectF(900, 400, 25, 25);
        QTest::newRow("an area over windows")
            << Mode::any << QPointF(250, 200) << QPointF(350, 260) << int(K::area) << QRectF(250, 200, 100, 60);
        // The display ends at (1280, 720), so the area keeps 1280 - 1200 = 80 by 720 - 650 = 70
        // points.
        QTest::newRow("dragging past the edge clamps")
            << Mode::area << QPointF(1200, 650) << QPointF(1500, 900) << int(K::area) << QRectF(1200, 650, 80, 70);
        QTest::newRow("window mode: a click on the desktop does nothing")
            << Mode::window << QPointF(900, 600) << QPointF(900, 600) << -1 << QRectF();
        QTest::newRow("window mode: a drag is no area")
            << Mode::window << QPointF(800, 500) << QPointF(1000, 650) << -1 << QRectF();
        QTest::newRow("window mode: a click on a window")
            << Mode::window << QPointF(550, 420) << QPointF(550, 420) << int(K::window) << QRectF(200, 150, 400, 300);
        QTest::newRow("area mode: a click does nothing")
            << Mode::area << QPointF(250, 200) << QPointF(250, 200) << -1 << QRectF();
    }
    // Plays one whole gesture in the order a real pointer gives it: move, press, two drags,
    // release. Display 7 is the one that setSample makes.
    void pressAndReleaseThresholds() {
        QFETCH(Mode, mode);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(int, kind);
        QFETCH(QRectF, rect);
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.mode = mode;
        setSample(p);
        p.moved({from.x(), from.y()});
        p.pressed({from.x(), from.y()}, 7);
        // Through the middle, so that a drag that comes back keeps its rectangle.
        p.dragged({(from.x() + to.x()) / 2, (from.y() + to.y()) / 2});
        p.dragged({to.x(), to.y()});
        p.released({to.x(), to.y()}, 7);
        // The release ends the drag whether or not it led to a choice; a drag left over would go
        // on into the next gesture.
        QVERIFY(!p.drag());
        if (kind < 0) {
            QVERIFY(!r.choice);
            return;
        }
        QVERIFY(r.choice);
        QCOMPARE(int(r.choice->kind), kind);
        QCOMPARE(QRectF(r.choice->rect.minX(), r.choice->rect.minY(), r.choice->rect.width(), r.choice->rect.height()),
                 rect);
        if (r.choice->kind != Choice::Kind::window) QCOMPARE(r.choice->displayID, 7u);
        // The table has no column for the window number, so it is told from the left edge: "front"
        // (11) begins at x = 200 and "back" (12) at 100.
        if (r.choice->kind == Choice::Kind::window) QCOMPARE(r.choice->windowID, rect.x() == 200 ? 11u : 12u);
    }

    // The second display begins 100 points higher, so (1500, -50) is a real point on it but lies
    // beyond the right and top edges of the first. Clamping (1500, -50) to (1280, 0) gives x 1200
    // to 1280 and y 0 to 300. The release arrives from display 2, yet the area belongs to display
    // 1, where the button went down.
    void aDragIntoTheNextDisplayStopsAtTheEdgeOfTheFirst() {
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.setContent({{1, Rect(0, 0, 1280, 720)}, {2, Rect(1280, -100, 800, 600)}}, {}, {});
        p.pressed({1200, 300}, 1);
        p.dragged({1500, -50});
        QVERIFY(p.drag()->rect == Rect(1200, 0, 80, 300));
        QVERIFY(p.highlight(1));
        QVERIFY(p.highlight(2)->label != "80 × 300");  // the rectangle shows on its own display only
        p.released({1500, -50}, 2);
        QVERIFY(r.choice == Choice::area(1, Rect(1200, 0, 80, 300)));
    }

    // Ten points of travel start the rectangle. Coming back to 2 points would count as a click if
    // the distance were judged afresh, but a drag that has begun stays one, even with a height of
    // 0.
    void aRectangleOnceMadeStaysWhenTheDragComesBack() {
        TargetPicker p(travo::test::appPlatform());
        setSample(p);
        p.pressed({900, 600}, 7);
        p.dragged({910, 600});
        p.dragged({902, 600});
        QVERIFY(p.drag() && p.drag()->rect);
        QCOMPARE(p.drag()->rect->width(), 2.0);
        QCOMPARE(p.highlight(7)->label, std::string("2 × 0"));
    }

    void highlightsAndLabels() {
        TargetPicker p(travo::test::appPlatform());
        setSample(p);
        p.moved({250, 200});
        QCOMPARE(p.highlight(7)->label, std::string("Record front"));
        QCOMPARE(p.highlight(7)->cornerRadius, 12.0);
        p.moved({900, 600});
        QCOMPARE(p.highlight(7)->label, std::string("Record this display"));
        // The highlight of a display is inset by 3 points on each side: 1280 - 6 = 1274 and 720 -
        // 6 = 714.
        QVERIFY(p.highlight(7)->rect == Rect(3, 3, 1274, 714));
        QCOMPARE(p.highlight(7)->cornerRadius, 10.0);
        p.pressed({900, 600}, 7);
        // The drag covers 110.9 x 50.2 points and the label drops the fractions: 110, not 111.
        p.dragged({1010.9, 650.2});
        QCOMPARE(p.highlight(7)->label, std::string("110 × 50"));
        QCOMPARE(p.highlight(7)->cornerRadius, 4.0);
        p.mode = Mode::window;
        // The window now has an empty title, which is what leads to the general label "Record this
        // window" further down. The pointer is put on the desktop, where window mode has nothing
        // to offer.
        p.setContent(p.displays(), {{11, 100, Rect(200, 150, 400, 300), ""}}, {900, 600});
        QVERIFY(!p.highlight(7));  // only windows in window mode
        p.moved({250, 200});
        QCOMPARE(p.highlight(7)->label, std::string("Record this window"));
        p.mode = Mode::area;
        p.moved({250, 200});
        QVERIFY(!p.highlight(7));
    }

    void instructions() {
        QCOMPARE(TargetPicker::instruction(Mode::any),
                 std::string("Click a window   ·   Click the desktop for the whole screen   ·   Drag for an area   ·   "
                             "esc to cancel"));
        QCOMPARE(TargetPicker::instruction(Mode::window), std::string("Click the window to record   ·   esc to cancel"));
        QCOMPARE(TargetPicker::instruction(Mode::area), std::string("Drag over the area to record   ·   esc to cancel"));
    }

    // The pointer at (1500, 20) is on the second display in every round, so the mode alone decides
    // whether there is a choice. The picker after the loop sets no mode and still chooses, because
    // Mode::any is the default.
    void returnRecordsTheDisplayUnderThePointerOnlyInAnyMode() {
        for (Mode mode : {Mode::window, Mode::area, Mode::any}) {
            TargetPicker p(travo::test::appPlatform());
            Outcome r;
            watch(p, r);
            p.mode = mode;
            p.setContent({{1, Rect(0, 0, 1280, 720)}, {2, Rect(1280, 0, 800, 600)}}, {}, {1500, 20});
            p.recordDisplayUnderMouse();
            QCOMPARE(bool(r.choice), mode == Mode::any);
        }
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.setContent({{1, Rect(0, 0, 1280, 720)}, {2, Rect(1280, 0, 800, 600)}}, {}, {1500, 20});
        p.recordDisplayUnderMouse();
        QCOMPARE(r.choice->displayID, 2u);
        // The point (1500, 700) is on no display: the first ends at x = 1280 and the second at y =
        // 600. The choice then falls to display 1 instead of being dropped.
        p.setContent(p.displays(), {}, {1500, 700});  // below the second display: the main one
        p.recordDisplayUnderMouse();
        QCOMPARE(r.choice->displayID, 1u);
    }

    // --- the real overlays

    void clickingPicksTheFrontmostWindow() {
        // The pointer is parked at the same spot for both screenshots, so that what it hovers over
        // cannot make them differ. The picker takes its overlays down by itself once a choice is
        // made; the test never calls hide().
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        x("xdotool mousemove 640 700");
        QTest::qWait(100);
        QImage before = screenshot();
        p.show();
        QTest::qWait(400);
        x("xdotool mousemove 420 330");  // inside both xterms, where "front" lies on top
        QTest::qWait(300);
        keepShot(screenshot(), "picker-hover-window");
        x("xdotool click 1");
        QTRY_VERIFY(r.choice.has_value());
        QCOMPARE(r.choice->kind, Choice::Kind::window);
        QCOMPARE(r.choice->windowID, uint32_t(front_));
        QVERIFY(r.choice->pid > 0);
        QVERIFY(!p.isShowing());
        QCOMPARE(ourVisibleWindows("Zentrope picker"), 0);
        // The pointer goes back where it was, and the windows the overlay hid may take a moment
        // to repaint.
        x("xdotool mousemove 640 700");
        QTRY_VERIFY_WITH_TIMEOUT(screenshot() == before, 3000);
    }

    void clickingATitleBarPicksThatWindow() {
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.show();
        QTest::qWait(400);
        // The picker's own window list is read after show(), and the search is checked before the
        // iterator is used. In that list decorated includes the title bar, while frame is the
        // content alone.
        auto front = std::find_if(p.windows().begin(), p.windows().end(), [&](auto& w) { return w.id == front_; });
        QVERIFY(front != p.windows().end());
        QVERIFY(front->decorated.minY() < front->frame.minY());
        // The title bar of "front" lies over "back".
        Point title{front->frame.midX(), (front->decorated.minY() + front->frame.minY()) / 2};
        x("xdotool mousemove " + std::to_string(int(title.x)) + " " + std::to_string(int(title.y)) + " click 1");
        QTRY_VERIFY(r.choice.has_value());
        QCOMPARE(r.choice->windowID, uint32_t(front_));
        QVERIFY(r.choice->rect == front->frame);  // the content is what is recorded
    }

    void clickingTheDesktopGivesTheDisplay() {
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.show();
        QTest::qWait(400);
        x("xdotool mousemove 1100 600");
        QTest::qWait(300);
        keepShot(screenshot(), "picker-hover-display");
        x("xdotool click 1");
        QTRY_VERIFY(r.choice.has_value());
        QCOMPARE(r.choice->kind, Choice::Kind::display);
        QVERIFY(r.choice->rect == Rect(0, 0, 1280, 720));
    }

    void aSmallDragIsAClickAndALargeOneAnArea() {
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.show();
        QTest::qWait(400);
        // The pointer moves 3 and 2 points, about 3.6 in all and under the limit of 4, so the
        // display is chosen as by a plain click.
        x("xdotool mousemove 1000 500 mousedown 1 mousemove 1003 502 mouseup 1");
        QTRY_VERIFY(r.choice.has_value());
        QCOMPARE(r.choice->kind, Choice::Kind::display);

        // The same picker is shown again, so this also checks that a finished choice leaves
        // nothing behind that spoils the next one.
        r = {};
        p.show();
        QTest::qWait(400);
        // The button stays down at the end of this command, so the screenshot shows the rectangle
        // in the middle of the drag. The release follows in a command of its own.
        x("xdotool mousemove 900 450 mousedown 1 mousemove 950 480 mousemove 1000 520");
        QTest::qWait(300);
        keepShot(screenshot(), "picker-dragging");
        x("xdotool mouseup 1");
        QTRY_VERIFY(r.choice.has_value());
        QCOMPARE(r.choice->kind, Choice::Kind::area);
        QVERIFY(r.choice->rect == Rect(900, 450, 100, 70));
    }

    // The same drag gives an area in Mode::any. Here nothing is to happen, and there is no event
    // to wait for, so a fixed wait gives a wrong choice time to arrive. The picker has to stay
    // open for another try until Escape ends it.
    void windowModeIgnoresAreas() {
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.mode = Mode::window;
        p.show();
        QTest::qWait(400);
        x("xdotool mousemove 900 450 mousedown 1 mousemove 950 480 mousemove 1000 520 mouseup 1");
        QTest::qWait(400);
        QVERIFY(!r.choice);
        QVERIFY(p.isShowing());
        keepShot(screenshot(), "picker-window-mode");
        x("xdotool key Escape");
        QTRY_COMPARE(r.cancels, 1);
        QVERIFY(!r.choice);
        QVERIFY(!p.isShowing());
    }

    void escapeCancels() {
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.mode = Mode::area;
        // Taken before the overlay appears, as the picture the screen must return to after the
        // cancel.
        QImage before = screenshot();
        p.show();
        QTest::qWait(400);
        keepShot(screenshot(), "picker-area-mode");
        x("xdotool key Escape");
        QTRY_COMPARE(r.cancels, 1);
        QVERIFY(!r.choice);
        QTest::qWait(200);
        QCOMPARE(ourVisibleWindows("Zentrope picker"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(screenshot() == before, 3000);
    }

    // The overlay holds the keyboard, so the app's own hotkey arrives here: it stops picking.
    void theAppsHotkeyStopsPicking() {
        // The stored combination has to match the ctrl+alt+s sent below. It is written before the
        // picker exists and removed at the end, so that later tests run without it.
        QSettings().setValue("hotkey", app::KeyCombo{1, app::KeyCombo::control | app::KeyCombo::alt}.toJson());
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        p.show();
        QTest::qWait(400);
        // The same letter without alt: the modifiers must match as well as the key, or every
        // ctrl+s would end the picking.
        x("xdotool key ctrl+s");  // not the hotkey
        QTest::qWait(300);
        QVERIFY(p.isShowing());
        x("xdotool key ctrl+alt+s");
        QTRY_COMPARE(r.cancels, 1);
        QVERIFY(!r.choice);
        QVERIFY(!p.isShowing());
        QSettings().remove("hotkey");
    }

    void returnGivesTheDisplayUnderThePointer() {
        TargetPicker p(travo::test::appPlatform());
        Outcome r;
        watch(p, r);
        // This point is inside both xterms, where a click would choose "front". Return passes over
        // the windows and takes the display.
        x("xdotool mousemove 420 330");
        p.show();
        QTest::qWait(400);
        x("xdotool key Return");
        QTRY_VERIFY(r.choice.has_value());
        QCOMPARE(r.choice->kind, Choice::Kind::display);
    }

    void hideRemovesEveryOverlay() {
        TargetPicker p(travo::test::appPlatform());
        QImage before = screenshot();
        p.show();
        QTest::qWait(400);
        QVERIFY(ourVisibleWindows("Zentrope picker") >= 1);
        // Without proof that the overlay changed the screen, the comparison after hide() could
        // pass although nothing had ever been drawn.
        QVERIFY(screenshot() != before);
        p.hide();
        QTest::qWait(200);
        QCOMPARE(ourVisibleWindows("Zentrope picker"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(screenshot() == before, 3000);
    }

    // With a compositing manager the overlay is see-through rather than a picture of the screen.
    void underACompositorTheDesktopShowsThroughLive() {
        auto compositor = ChildProcess::spawn({"xcompmgr"});
        // The compositor announces itself some time after its process starts, so this is polled. A
        // picker shown too early would still take the path without compositing.
        QTRY_VERIFY(travo::test::appPlatform()->compositing());
        QTest::qWait(300);
        x("xdotool mousemove 1100 600");
        QImage before = screenshot();
        TargetPicker p(travo::test::appPlatform());
        p.show();
        QTest::qWait(600);
        x("xdotool mousemove 500 400");  // over "front"
        // Outside the highlight the desktop is dimmed to 68 %; inside the window it is untouched.
        QColor was = before.pixelColor(150, 200);  // in "back"
        // The pixel must be bright for the test to mean anything: with black, 68 % of 0 is still
        // 0, and missing dimming would go unnoticed.
        QVERIFY(was.red() > 200);
        // A white pixel of 255 should come out near 173.4, and 171 to 176 is accepted to allow for
        // rounding in the blending. The pixel inside the highlighted window gets no such margin
        // and must be identical.
        auto looksRight = [&](const QImage& shown) {
            return std::abs(shown.pixelColor(150, 200).red() - was.red() * 0.68) <= 3 &&
                   shown.pixelColor(620, 490) == before.pixelColor(620, 490);
        };
        QTRY_VERIFY_WITH_TIMEOUT(looksRight(screenshot()), 5000);
        keepShot(screenshot(), "picker-composited");
        p.hide();
        QTest::qWait(300);
        QCOMPARE(ourVisibleWindows("Zentrope picker"), 0);
        compositor.stop();
    }
};

// Q_OBJECT is used in a .cpp file here, so the moc output is included at the end, after the full
// definition of the class that it refers to.
ZENTROPE_APP_TEST_MAIN(TargetPickerTests)
#include "TargetPickerTests.moc"
