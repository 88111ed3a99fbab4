#pragma once
// The tray icon: the app's status item. A tray icon has no title on Linux, so what the title
// would say is drawn into the icon and repeated as its tooltip:
//   idle       the record symbol (a ring around a dot), tooltip "Zentrope"
//   recording  a red badge with the elapsed time, tooltip "● m:ss"
//   saving     a grey badge with three dots, tooltip "Saving…"
// Clicks come out as `clicked` with the button (left or right) and whether Alt was held. A menu
// is shown by popUp() at the pointer and is never left attached to the icon, so a later plain
// click doesn't open it.
//
// Lives on the GUI thread.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

namespace travo::app {

class StatusItem : public QObject {
    Q_OBJECT
public:
    enum class Look { idle, recording, saving };

    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    void showIdleIcon();
    void showRecordingTitle(double elapsedSeconds);
    void showSaving();

    Look look() const { return look_; }
    // What a title would say: "" when idle, "● m:ss" while recording, "Saving…".
    QString title() const { return title_; }
    QIcon icon() const { return tray_.icon(); }
    bool isVisible() const { return tray_.isVisible(); }

    // "m:ss" of the whole seconds of `seconds` (truncated toward zero): 59.9 gives "0:59".
    static QString elapsedText(double seconds);
    // The icons, drawn at `size` pixels (square).
    static QIcon idleIcon();
    static QImage drawIdle(int size, bool dark);
    static QImage drawBadge(int size, Look look, const QString& text);

    // Pops `menu` up at the pointer; it is not kept.
    void popUp(QMenu* menu);

signals:
    void clicked(Qt::MouseButton button, bool altHeld);

private:
    void setLook(Look look, const QString& title, const QIcon& icon);

    QSystemTrayIcon tray_;
    Look look_ = Look::idle;
    QString title_;
    QString lastBadgeText_;
};

}  // namespace travo::app
