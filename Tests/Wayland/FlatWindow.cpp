// SPDX-License-Identifier: GPL-3.0-or-later
// A client window of one flat colour, for the desktop tests to record and find on the screen:
//   zentrope-flat-window WIDTHxHEIGHT #rrggbb TITLE
// Qt draws no decorations of its own here (QT_WAYLAND_DISABLE_WINDOWDECORATION is set), so every
// pixel of the window is the colour.

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QStringList>

namespace {

class FlatWindow final : public QRasterWindow {
public:
    explicit FlatWindow(QColor colour) : colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour_); }

private:
    QColor colour_;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    const QStringList size = args[1].split('x');
    const QColor colour(args[2]);
    if (size.size() != 2 || !colour.isValid()) return 2;
    FlatWindow window(colour);
    window.setTitle(args[3]);
    window.resize(size[0].toInt(), size[1].toInt());
    window.show();
    return app.exec();
}
