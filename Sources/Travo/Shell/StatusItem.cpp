/*
 * Keeps a system tray icon in one of three looks and passes its clicks on as a signal. Each show
 * method renders its pictures at six sizes with QPainter and hands them to setLook, which updates
 * the stored state, the icon and the tooltip together. The recording look can be asked for at
 * every tick: the elapsed text is compared with the last one drawn, and only a change causes a
 * redraw. Menus come from the caller and are merely opened at the pointer.
 */
#include "Shell/StatusItem.h"

#include <cmath>

#include <QCursor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace travo::app {

namespace {

const QColor kRed(0xff, 0x3b, 0x30);  // the red of the recording dot
const QColor kSavingGrey(0x8e, 0x8e, 0x93);

}  // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent) {
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The activation signal carries no modifiers, so the keyboard is asked for its present
        // state.
        const bool alt = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
        // A double click counts as a left click; other reasons, such as a middle click, emit
        // nothing.
        if (reason == QSystemTrayIcon::Context) emit clicked(Qt::RightButton, alt);
        else if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit clicked(Qt::LeftButton, alt);
    });
    // The icon is set before show(), as Qt complains about a tray icon shown without one.
    showIdleIcon();
    tray_.show();
}

StatusItem::~StatusItem() = default;

QString StatusItem::elapsedText(double seconds) {
    // 125.7 becomes 125 and gives "2:05". Negative values and NaN fail the comparison and give
    // "0:00". Minutes don't roll over into hours: 3600 gives "60:00".
    const long long whole = seconds > 0 ? static_cast<long long>(std::trunc(seconds)) : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QImage StatusItem::drawIdle(int size, bool dark) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so they are cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A symbolic icon: one colour that reads on the panel (light strokes on a dark panel).
    const QColor ink = dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x2e, 0x34, 0x36);
    const double s = size;
    // Keeps the ring visible at small sizes: at 16 pixels 8.5% would be 1.36, so 1.5 is used.
    const double stroke = std::max(1.5, s * 0.085);
    p.setPen(QPen(ink, stroke));
    p.setBrush(Qt::NoBrush);
    const double ring = s * 0.78;
    p.drawEllipse(QRectF((s - ring) / 2, (s - ring) / 2, ring, ring));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double dot = s * 0.38;
    p.drawEllipse(QRectF((s - dot) / 2, (s - dot) / 2, dot, dot));
    return image;
}

QImage StatusItem::drawBadge(int size, Look look, const QString& text) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = size;
    const QRectF badge(s * 0.02, s * 0.14, s * 0.96, s * 0.72);
    p.setPen(Qt::NoPen);
    p.setBrush(look == Look::recording ? kRed : kSavingGrey);
    p.drawRoundedRect(badge, s * 0.18, s * 0.18);
    if (look == Look::saving) {
        p.setBrush(Qt::white);
        const double r = s * 0.075;
        // The dots sit at 26%, 50% and 74% of the width.
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(s / 2 + i * s * 0.24, s / 2), r, r);
        return image;
    }
    // The elapsed time, as large as fits, in bold.
    QFont font(QGuiApplication::font().family());
    font.setBold(true);
    font.setPixelSize(int(s * 0.46));
    QFontMetricsF metrics(font);
    const double room = badge.width() * 0.9;
    if (metrics.horizontalAdvance(text) > room) {
        // Shrinks the font in proportion to the overflow, but not below 6 pixels. At size 22 the
        // room is about 19; a text 24 wide at 10 pixels drops to 8.
        font.setPixelSize(std::max(6, int(s * 0.46 * room / metrics.horizontalAdvance(text))));
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
    return image;
}

// Lightness runs from 0 to 255, so below 128 counts as dark. The palette is read at each call; an
// icon already made keeps its colour.
QIcon StatusItem::idleIcon() {
    // The panel follows the desktop's light or dark theme, as the application's palette does.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(drawIdle(size, dark)));
    return icon;
}

void StatusItem::setLook(Look look, const QString& title, const QIcon& icon) {
    look_ = look;
    title_ = title;
    tray_.setIcon(icon);
    tray_.setToolTip(title.isEmpty() ? QStringLiteral("Zentrope") : title);
}

void StatusItem::showIdleIcon() {
    lastBadgeText_.clear();
    setLook(Look::idle, QString(), idleIcon());
}

void StatusItem::showRecordingTitle(double elapsedSeconds) {
    const QString time = elapsedText(elapsedSeconds);
    const QString title = QStringLiteral("● ") + time;
    // 12.1 and 12.8 both read "0:12", so the second call stops here. The look is compared too,
    // since the same time after another look must be drawn again.
    if (look_ == Look::recording && time == lastBadgeText_) return;
    lastBadgeText_ = time;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(drawBadge(size, Look::recording, time)));
    setLook(Look::recording, title, icon);
}

void StatusItem::showSaving() {
    lastBadgeText_.clear();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(drawBadge(size, Look::saving, {})));
    setLook(Look::saving, QStringLiteral("Saving…"), icon);
}

void StatusItem::popUp(QMenu* menu) {
    if (!menu) return;
    // popup() returns at once, so the menu must stay alive after this call while it is open.
    menu->popup(QCursor::pos());
}

}  // namespace travo::app
