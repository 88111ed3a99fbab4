// SPDX-License-Identifier: GPL-3.0-or-later
// The overlays' pictures for the snapshot run: the picker over a sample desktop (a window under
// the pointer; an area being dragged) and the countdown. Each view is rendered offscreen, never
// shown.

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickView>

#include "Overlays/Countdown.h"
#include "Overlays/PickerOverlay.h"
#include "Overlays/TargetPicker.h"
#include "SnapshotPictures.h"

namespace travo::app {

namespace {

// The painted picture and the display given to the picker share this size, with both origins at
// (0, 0), so a pixel in the picture is also the global point of the same numbers.
constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 800;

struct SampleWindow {
    QRect frame;  // content, below its title bar
    QString title;
    bool dark;
};

// The frames overlap from x 560 to 729 and y 290 to 499, so the pictures show one window partly
// hidden by another.
const SampleWindow kTerminal{{110, 120, 620, 380}, "Terminal", true};
const SampleWindow kNotes{{560, 290, 560, 350}, "Notes", false};

void drawWindow(QPainter& p, const SampleWindow& w) {
    // The title bar is added above the content: notes content starting at y 290 gives an outer top
    // of 262.
    QRect outer = w.frame.adjusted(0, -28, 0, 0);
    QPainterPath shape;
    shape.addRoundedRect(outer, 8, 8);
    // The shadow goes down before the body, 6 pixels lower, so the body covers all but its lower
    // rim.
    p.fillPath(shape.translated(0, 6), QColor(0, 0, 0, 60));
    p.fillPath(shape, w.dark ? QColor(32, 33, 36) : QColor(250, 250, 248));
    p.fillRect(QRect(outer.left(), outer.top() + 27, outer.width(), 1),
               w.dark ? QColor(60, 60, 64) : QColor(220, 220, 216));
    QFont title("Inter");
    title.setPixelSize(13);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(w.dark ? QColor(230, 230, 230) : QColor(40, 40, 40));
    p.drawText(QRect(outer.left(), outer.top(), outer.width(), 28), Qt::AlignCenter, w.title);
    QFont body(w.dark ? "DejaVu Sans Mono" : "Inter");
    body.setPixelSize(14);
    p.setFont(body);
    const QStringList lines = w.dark ? QStringList{"$ make -j2", "[ 12%] Building CXX object Capture.cpp.o",
                                                   "[ 48%] Building CXX object Render.cpp.o",
                                                   "[100%] Linking CXX executable zentrope", "$ ./zentrope"}
                                     : QStringList{"Release checklist", "", "• Record the demo", "• Trim the ends",
                                                   "• Export and share"};
    p.setPen(w.dark ? QColor(150, 220, 150) : QColor(60, 60, 60));
    // drawText() with a point takes the text's baseline, hence the extra 14. For the notes y
    // starts at 308, which puts the baselines at 322, 346 and so on.
    int y = w.frame.top() + 18;
    for (const QString& line : lines) {
        p.drawText(QPoint(w.frame.left() + 18, y + 14), line);
        y += 24;
    }
}

// A new QImage holds undefined pixels; the gradient covers the whole picture before the windows
// are drawn on it.
QImage sampleDesktop() {
    QImage image(kDesktopWidth, kDesktopHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, kDesktopWidth, kDesktopHeight);
    sky.setColorAt(0, QColor(43, 58, 103));
    sky.setColorAt(0.6, QColor(109, 89, 122));
    sky.setColorAt(1, QColor(181, 101, 118));
    p.fillRect(image.rect(), sky);
    // Painted back to front: the notes come last and cover the terminal, matching the order of the
    // window list in overlaySnapshots().
    drawWindow(p, kTerminal);
    drawWindow(p, kNotes);
    return image;
}

Rect rectOf(const QRect& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }

// Adds the file to `written` once it is saved; a failed grab or save returns false and leaves the
// list as it was.
bool render(QQuickView& view, const std::filesystem::path& file, SnapshotFiles& written) {
    // A view never shown is drawn at a ratio of 1 into the top-left corner of a picture of its
    // size in device pixels (QT_SCALE_FACTOR=2): that corner is the whole view.
    QImage picture = view.grabWindow();
    // With a scale factor of 2 a 1280 x 800 view gives a 2560 x 1600 picture, which is cut back to
    // 1280 x 800.
    if (!picture.isNull() && picture.size() != view.size()) {
        picture = picture.copy(QRect(QPoint(), view.size()));
        picture.setDevicePixelRatio(1);
    }
    if (picture.isNull() || !picture.save(QString::fromStdString(file.string()), "PNG")) return false;
    written.push_back(file);
    return true;
}

}  // namespace

// Draws three scenes over one sample desktop and returns the files that were saved. Each scene has
// its own block, and the overlay is declared after the picker it refers to, so it is destroyed
// first.
SnapshotFiles overlaySnapshots(const std::filesystem::path& out) {
    SnapshotFiles written;
    QImage desktop = sampleDesktop();
    TargetPicker::Display display{1, Rect(0, 0, kDesktopWidth, kDesktopHeight)};
    std::vector<TargetPicker::WindowInfo> windows{{2, 2000, rectOf(kNotes.frame), "Notes"},
                                                  {3, 3000, rectOf(kTerminal.frame), "Terminal"}};

    {
        TargetPicker picker(nullptr);
        picker.setContent({display}, windows, {});
        // This point is right of the terminal's edge at x 730, so the notes are the one sample
        // window that contains it.
        picker.moved({800, 520});  // over the notes, in front of the terminal
        overlays::PickerOverlay overlay(picker, display, desktop);
        render(overlay.view(), out / "picker.png", written);
    }
    {
        TargetPicker picker(nullptr);
        picker.mode = TargetPicker::Mode::area;
        picker.setContent({display}, windows, {});
        // Press and last drag point lie 480 by 320 pixels apart, a span that crosses both windows.
        picker.pressed({300, 220}, display.id);
        picker.dragged({520, 300});
        picker.dragged({780, 540});
        overlays::PickerOverlay overlay(picker, display, desktop);
        render(overlay.view(), out / "picker-area.png", written);
    }
    {
        CountdownModel model;
        model.setValue(3);
        // Centred at (530, 290), whole numbers, so the int casts below lose nothing. Unlike in
        // run(), the side is not multiplied by the desktop's scale.
        Rect frame((kDesktopWidth - Countdown::kSize) / 2.0, (kDesktopHeight - Countdown::kSize) / 2.0,
                   Countdown::kSize, Countdown::kSize);
        // The backdrop is cut from the very square the counter occupies, so the picture looks as
        // if the counter lay on the desktop.
        model.setBackdrop(desktop.copy(int(frame.minX()), int(frame.minY()), Countdown::kSize, Countdown::kSize));
        auto view = Countdown::makeView(model, frame);
        render(*view, out / "countdown.png", written);
    }
    return written;
}

}  // namespace travo::app
