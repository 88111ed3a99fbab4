// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell/TrayIcon.h"

#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTimer>

#include "Bundle/Recording.h"
#include "DateText.h"
#include "Library/Library.h"
#include "Library/SavedEdits.h"

namespace travo::app {

namespace {

const QColor kRed(0xff, 0x3b, 0x30);  // the red of the recording dot
const QColor kSavingGrey(0x8e, 0x8e, 0x93);
const QColor kPausedAmber(0xff, 0x9f, 0x0a);  // a paused recording: the time stands still

QString relativeDay(const QDateTime& when) {
    const QDate today = QDate::currentDate();
    if (when.date() == today) return QStringLiteral("Today");
    if (when.date() == today.addDays(-1)) return QStringLiteral("Yesterday");
    if (when.date() == today.addDays(1)) return QStringLiteral("Tomorrow");
    return mediumDate(when.date());
}

// The editor's "m:ss" of a length: rounded to the nearest second, halves away from zero.
QString durationText(double seconds) {
    const long long whole = std::llround(std::max(0.0, seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

// An item of `menu` titled `text` that calls `action` (when there is one) once the menu has
// closed: an action may end the menu it sits in (a recording starts, the menu's window goes),
// while the menu's own mouse and key handling still runs after the item's trigger.
QAction* addItem(QMenu* menu, const QString& text, const std::function<void()>& action) {
    QAction* item = menu->addAction(text);
    QObject::connect(item, &QAction::triggered, qApp, [action] {
        if (action) QTimer::singleShot(0, qApp, action);
    });
    return item;
}

}  // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        const bool alt = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
        if (reason == QSystemTrayIcon::Context) emit clicked(Qt::RightButton, alt);
        else if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit clicked(Qt::LeftButton, alt);
    });
    showIdleIcon();
    // Without a tray host on Wayland (stock GNOME) Qt would fall back to the X11 tray, which
    // can't work there and only complains: the icon stays hidden (README: stopping without a tray).
    if (QSystemTrayIcon::isSystemTrayAvailable() || !QGuiApplication::platformName().startsWith("wayland"))
        tray_.show();
}

TrayIcon::~TrayIcon() = default;

QString TrayIcon::elapsedText(double seconds) {
    const long long whole = seconds > 0 ? static_cast<long long>(std::trunc(seconds)) : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QImage TrayIcon::drawIdle(int size, bool dark) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A symbolic icon in the panel's text colour. Panels don't always follow the application's
    // palette, so the shape also gets a thin halo of the opposite tone: it reads on either.
    const QColor ink = dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x2e, 0x34, 0x36);
    const QColor halo = dark ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 140);
    const double s = size;
    const double stroke = std::max(1.5, s * 0.09);
    const double ring = s * 0.76;
    const double dot = s * 0.36;
    const QRectF ringRect((s - ring) / 2, (s - ring) / 2, ring, ring);
    const QRectF dotRect((s - dot) / 2, (s - dot) / 2, dot, dot);
    const double haloWidth = std::max(1.0, s / 22.0);
    p.setPen(QPen(halo, stroke + 2 * haloWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ringRect);
    p.setPen(QPen(halo, 2 * haloWidth));
    p.setBrush(halo);
    p.drawEllipse(dotRect);
    p.setPen(QPen(ink, stroke));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ringRect);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(dotRect);
    return image;
}

QImage TrayIcon::drawBadge(int size, Look look, const QString& text) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = size;
    const QRectF badge(s * 0.02, s * 0.14, s * 0.96, s * 0.72);
    p.setPen(Qt::NoPen);
    p.setBrush(look == Look::recording ? kRed : look == Look::paused ? kPausedAmber : kSavingGrey);
    p.drawRoundedRect(badge, s * 0.18, s * 0.18);
    if (look == Look::saving) {
        p.setBrush(Qt::white);
        const double r = s * 0.075;
        for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(s / 2 + i * s * 0.24, s / 2), r, r);
        return image;
    }
    // The elapsed time, as large as fits, in bold.
    QFont font(QGuiApplication::font().family());
    font.setBold(true);
    font.setPixelSize(int(s * 0.46));
    QFontMetricsF metrics(font);
    const double room = badge.width() * 0.9;
    if (metrics.horizontalAdvance(text) > room) {
        font.setPixelSize(std::max(6, int(s * 0.46 * room / metrics.horizontalAdvance(text))));
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
    return image;
}

QIcon TrayIcon::idleIcon() {
    // Light ink with a dark halo: most panels are dark whatever the windows' theme, and the halo
    // keeps it readable on a light one.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(drawIdle(size, true)));
    return icon;
}

void TrayIcon::setLook(Look look, const QString& title, const QIcon& icon) {
    look_ = look;
    title_ = title;
    tray_.setIcon(icon);
    tray_.setToolTip(title.isEmpty() ? QStringLiteral("Zentrope") : title);
}

void TrayIcon::show(const View& view) {
    switch (view.look) {
    case Look::idle:
        if (look_ != Look::idle) showIdleIcon();
        break;
    case Look::recording: showRecordingTitle(view.elapsedSeconds); break;
    case Look::paused: showPausedTitle(view.elapsedSeconds); break;
    case Look::saving:
        if (look_ != Look::saving) showSaving();
        break;
    }
}

void TrayIcon::showIdleIcon() {
    lastBadgeText_.clear();
    setLook(Look::idle, QString(), idleIcon());
}

void TrayIcon::showRecordingTitle(double elapsedSeconds) {
    const QString time = elapsedText(elapsedSeconds);
    const QString title = QStringLiteral("● ") + time;
    if (look_ == Look::recording && time == lastBadgeText_) return;
    lastBadgeText_ = time;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(drawBadge(size, Look::recording, time)));
    setLook(Look::recording, title, icon);
}

void TrayIcon::showPausedTitle(double elapsedSeconds) {
    const QString time = elapsedText(elapsedSeconds);
    if (look_ == Look::paused && time == lastBadgeText_) return;
    lastBadgeText_ = time;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(drawBadge(size, Look::paused, time)));
    setLook(Look::paused, QStringLiteral("❚❚ ") + time, icon);
}

void TrayIcon::showSaving() {
    lastBadgeText_.clear();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(drawBadge(size, Look::saving, {})));
    setLook(Look::saving, QStringLiteral("Saving…"), icon);
}

QMenu* TrayIcon::idleMenu(const QString& hotkeyLabel, bool hotkeyTaken,
                          const std::vector<std::filesystem::path>& recent, const MenuActions& actions) {
    auto* menu = new QMenu;
    addItem(menu, "Open Zentrope", actions.open);
    menu->addSeparator();
    QAction* record = addItem(menu, "Record…", actions.record);
    if (!hotkeyTaken) record->setToolTip("Or press " + hotkeyLabel);
    menu->setToolTipsVisible(true);
    menu->addAction(hotkeyTaken ? "Shortcut " + hotkeyLabel + " not working: another app uses it"
                                : "Shortcut: " + hotkeyLabel)
        ->setEnabled(false);
    addItem(menu, "Record Whole Screen", actions.recordScreen);
    if (!recent.empty()) {
        menu->addSeparator();
        menu->addAction("Recent")->setEnabled(false);
        for (const std::filesystem::path& folder : recent) {
            QAction* item = addItem(menu, recentTitle(folder), [open = actions.openRecent, folder] {
                if (open) open(folder);
            });
            item->setData(QString::fromStdString(folder.string()));
        }
    }
    menu->addSeparator();
    addItem(menu, "Settings…", actions.settings)->setShortcut(QKeySequence("Ctrl+,"));
    addItem(menu, "Quit Zentrope", actions.quit)->setShortcut(QKeySequence("Ctrl+Q"));
    return menu;
}

QMenu* TrayIcon::recordingMenu(const QString& hotkeyLabel, const MenuActions& actions, bool paused) {
    auto* menu = new QMenu;
    addItem(menu, paused ? "Resume" : "Pause", actions.togglePause);
    addItem(menu, "Stop  (" + hotkeyLabel + ")", actions.stop);
    addItem(menu, "Restart", actions.restart);
    addItem(menu, "Discard", actions.discard);
    menu->addSeparator();
    addItem(menu, "Quit Zentrope", actions.quit)->setShortcut(QKeySequence("Ctrl+Q"));
    return menu;
}

QString TrayIcon::recentTitle(const std::filesystem::path& folder) {
    auto meta = Recording::loadMeta(folder);
    if (!meta) return QString::fromStdString(folder.filename().string());
    QString app;
    if (meta->appName) app = QString::fromStdString(*meta->appName);
    else app = meta->kind == CaptureKind::area ? QStringLiteral("Area") : QStringLiteral("Screen");
    const auto seconds = Library::recordingStart(folder, *meta).time_since_epoch().count();
    const QDateTime created = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    // The locale's short time, without seconds (the C locale's short form has them).
    QString timeFormat = QLocale().timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss"));
    const QString date = relativeDay(created) + ", " + QLocale().toString(created.time(), timeFormat);
    return app + " · " + date + " · " + durationText(Library::finishedLength(folder, meta->duration));
}

void TrayIcon::popUp(QMenu* menu) {
    if (!menu) return;
    menu->popup(QCursor::pos());
}

}  // namespace travo::app
