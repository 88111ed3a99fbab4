// SPDX-License-Identifier: GPL-3.0-or-later
// The camera bubble and the area frame on a desktop at twice the scale (QT_SCALE_FACTOR=2, set
// before the application starts): whole, the bubble's circle not cut to a quarter, the outline
// all around the area and never a pixel inside it. Checked on screenshots of the Xvfb display.

#include <cstdlib>

#include <QSettings>

#include "AppTestMain.h"
#include "Capture/CameraRecorder.h"
#include "Capture/TestPatternCamera.h"
#include "OverlayTestSupport.h"
#include "Overlays/AreaFrame.h"
#include "Overlays/CameraBubble.h"
#include "Overlays/Countdown.h"
#include "Overlays/OverlayWindow.h"

using namespace travo;
using namespace travo::test;
using travo::app::AreaFrame;
using travo::app::CameraBubble;

namespace {

// Runs before main(), so before the application reads it.
const bool kDoubleScale = setenv("QT_SCALE_FACTOR", "2", 1) == 0;

// A screenshot in the display's own pixels, whatever size Qt hands it back at.
QImage screenPixels() {
    QImage shot = screenshot();
    if (shot.width() != 1280) shot = shot.scaled(1280, 720);
    return shot;
}

}  // namespace

class ScaledOverlaysTests : public QObject {
    Q_OBJECT

    std::vector<ChildProcess> clients_;

private slots:
    void initTestCase() {
        QVERIFY(kDoubleScale);
        QCOMPARE(app::overlays::scale(), 2.0);
    }

    void theBubbleIsWholeAtTwiceTheScale() {
        QSettings store;
        store.remove("bubbleOrigin");
        auto opened = CameraRecorder::open(makeTestPatternCameraSource(640, 360, 30), std::string(kTestPatternCameraID));
        QVERIFY(opened);
        (*opened)->start();
        const QImage before = screenPixels();
        CameraBubble bubble(store, travo::test::appPlatform());
        bubble.show(*opened);
        // 200 scaled pixels: 400 of the screen's, 80 in from its bottom-left corner.
        QTRY_VERIFY(bubble.frame() == Rect(80, 720 - 80 - 400, 400, 400));
        const Rect f = bubble.frame();
        // Every side of the circle shows the camera, not the desktop behind.
        const QPoint inside[] = {{200, 200}, {60, 200}, {340, 200}, {200, 60}, {200, 340}};
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const QImage shot = screenPixels();
                                     for (QPoint p : inside) {
                                         const QPoint at(int(f.minX()) + p.x(), int(f.minY()) + p.y());
                                         if (shot.pixel(at) == before.pixel(at)) return false;
                                     }
                                     return true;
                                 }()),
                                 5000);
        keepShot(screenPixels().copy(int(f.minX()), int(f.minY()), 400, 400), "bubble-2x");
        bubble.hide();
        (*opened)->stop();
    }

    // The counter's square shows the desktop beneath it where the disc is not: its picture of
    // the screen taken and drawn in the screen's own pixels, not doubled or shifted.
    void theCountdownShowsTheScreenBeneathAtTwiceTheScale() {
        // Text under the counter, to see any shift by.
        clients_.push_back(ChildProcess::spawn({"xterm", "-T", "beneath", "-geometry", "110x40+380+120", "-e", "sh",
                                                "-c", "seq 1 4000 | paste -sd' ' | fold -w 108; sleep 600"}));
        QTRY_VERIFY_WITH_TIMEOUT(x("xdotool search --onlyvisible --name '^beneath$'").status == 0, 10000);
        QTest::qWait(800);  // placed and drawn
        const QImage before = screenPixels();
        app::Countdown c(travo::test::appPlatform());
        c.run(Rect(0, 0, 1280, 720), 3, [](bool) {});
        // 220 scaled pixels: 440 of the screen's, centred.
        QVERIFY(c.frame() == Rect(420, 140, 440, 440));
        QTest::qWait(500);
        const QImage shot = screenPixels();
        keepShot(shot.copy(400, 120, 480, 480), "countdown-2x");
        c.stop();
        // Outside the disc (180 scaled, so a radius of 180 screen pixels around the centre), the
        // square's corners are what the screen showed before.
        int differing = 0, looked = 0;
        for (int y = 140; y < 580; y += 3)
            for (int x = 420; x < 860; x += 3) {
                const double dx = x - 640, dy = y - 360;
                if (dx * dx + dy * dy < 195.0 * 195.0) continue;
                ++looked;
                const QRgb a = shot.pixel(x, y), b = before.pixel(x, y);
                if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))}) > 40)
                    ++differing;
            }
        QVERIFY2(differing * 50 < looked, qPrintable(QString("%1 of %2 differ").arg(differing).arg(looked)));
    }

    void theAreaFrameSurroundsTheAreaAtTwiceTheScale() {
        const Rect area(300, 200, 400, 250);
        const QImage before = screenPixels();
        AreaFrame frame;
        frame.show(area);
        // 4 scaled pixels out on every side: 8 of the screen's.
        QVERIFY(frame.frame() == Rect(292, 192, 416, 266));
        QTest::qWait(500);
        const QImage shot = screenPixels();
        keepShot(shot.copy(260, 160, 480, 330), "area-frame-2x");
        // The outline on all four sides, just outside the area.
        auto drawnNear = [&](int x0, int y0, int x1, int y1) {
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    if (shot.pixel(x, y) != before.pixel(x, y)) return true;
            return false;
        };
        QVERIFY2(drawnNear(292, 320, 299, 330), "left");
        QVERIFY2(drawnNear(700, 320, 707, 330), "right");
        QVERIFY2(drawnNear(490, 192, 510, 199), "top");
        QVERIFY2(drawnNear(490, 450, 510, 457), "bottom");
        // Nothing of ours inside the area: a grab of it never contains the frame.
        for (int y = int(area.minY()); y < int(area.maxY()); y += 2)
            for (int x = int(area.minX()); x < int(area.maxX()); x += 2)
                if (shot.pixel(x, y) != before.pixel(x, y))
                    QFAIL(qPrintable(QString("a pixel of ours inside the area at %1, %2").arg(x).arg(y)));
        frame.hide();
    }
};

ZENTROPE_APP_TEST_MAIN(ScaledOverlaysTests)
#include "ScaledOverlaysTests.moc"
