// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tray icon, where the app shows its recording state. A tray icon has no title, so what a title
// would say is drawn into the icon and repeated as its tooltip:
//   idle       the record symbol (a ring around a dot), tooltip "Zentrope"
//   recording  a red badge with the elapsed time, tooltip "● m:ss"
//   paused     an amber badge with the time where the recording stands, tooltip "❚❚ m:ss"
//   saving     a grey badge with three dots, tooltip "Saving…"
// show() renders a View of the app's recording state (the controller hands one over at every
// change and every tick of a recording). Clicks come out as `clicked` with the button (left or
// right) and whether Alt was held. The tray's two menus are built here from what they list and
// the actions they call; a menu is shown by popUp() at the pointer and is never left attached to
// the icon, so a later plain click doesn't open it.
//
// Lives on the GUI thread.

#include <filesystem>
#include <functional>
#include <vector>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

namespace travo::app {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Look { idle, recording, paused, saving };

    // What the icon shows: the look, and for a recording its elapsed time.
    struct View {
        Look look = Look::idle;
        double elapsedSeconds = 0;
    };

    // What the menus' items call, on the GUI thread; an empty function makes its item do nothing.
    struct MenuActions {
        std::function<void()> open, record, recordScreen, settings, quit;
        std::function<void()> stop, restart, discard, togglePause;
        std::function<void(const std::filesystem::path&)> openRecent;
    };

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows `view`; nothing is redrawn when it says what is already shown.
    void show(const View& view);
    void showIdleIcon();
    void showRecordingTitle(double elapsedSeconds);
    // The badge of a paused recording: amber, with the time where it stands.
    void showPausedTitle(double elapsedSeconds);
    void showSaving();

    Look look() const { return look_; }
    // What a title would say: "" when idle, "● m:ss" while recording, "Saving…".
    QString title() const { return title_; }
    QIcon icon() const { return tray_.icon(); }
    bool isVisible() const { return tray_.isVisible(); }
    // Where the tray shows the icon (global coordinates); empty while no tray has taken it in.
    QRect geometry() const { return tray_.geometry(); }

    // "m:ss" of the whole seconds of `seconds` (truncated toward zero): 59.9 gives "0:59".
    static QString elapsedText(double seconds);
    // The icons, drawn at `size` pixels (square).
    static QIcon idleIcon();
    static QImage drawIdle(int size, bool dark);
    static QImage drawBadge(int size, Look look, const QString& text);

    // The menus, built fresh (the caller owns them). `hotkeyLabel` is the record shortcut's label.
    //   idle:      "Open Zentrope", -, "Record…" (tooltip "Or press <label>"), "Shortcut: <label>"
    //              (disabled), "Record Whole Screen", [-, "Recent" (disabled), one item per folder
    //              of `recent`, carrying its path as data], -, "Settings…" (Ctrl+,),
    //              "Quit Zentrope" (Ctrl+Q)
    //   recording: "Pause" (paused: "Resume"), "Stop  (<label>)", "Restart", "Discard", -, "Quit Zentrope" (Ctrl+Q; saves the
    //              recording first)
    // `hotkeyTaken`: another program holds the shortcut, which the menu says.
    static QMenu* idleMenu(const QString& hotkeyLabel, bool hotkeyTaken,
                           const std::vector<std::filesystem::path>& recent, const MenuActions& actions);
    static QMenu* recordingMenu(const QString& hotkeyLabel, const MenuActions& actions, bool paused = false);
    // "<app or Area/Screen> · <date> · <m:ss>", or the folder's name when it can't be read.
    static QString recentTitle(const std::filesystem::path& folder);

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
