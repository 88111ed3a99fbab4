// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's menu bar, as application-wide actions the QML menu bar calls
// (qrc:/qml/windows/MainMenu.qml, a QtQuick.Controls MenuBar):
//
//   Zentrope: "About Zentrope", "Settings…" (Ctrl+,), "Quit Zentrope" (Ctrl+Q)
//   File:     "Record…", "Close Window" (Ctrl+W)
//   Edit:     "Undo" (Ctrl+Z), "Redo" (Ctrl+Shift+Z), "Cut", "Copy", "Paste", "Select All"
//   Window:   "Minimize" (Ctrl+M)
//
// The QML reaches the one MainMenu through the singleton `ShellMenu` of the module
// "Zentrope.Menu 1.0", registered by registerQml(); until an app controller installs its own,
// the singleton is an inert menu whose record, settings and quit do nothing (the snapshot run).
//
// Lives on the GUI thread.

#include <functional>

#include <QObject>
#include <QString>

namespace travo::app {

class MainMenu : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)
public:
    // `record` and `settings` are the File menu's record item and the Settings item; `quit` is
    // the application's quit request (which may wait for a recording to be saved). Each runs
    // just after the menu's item (or shortcut) has been handled, never inside it.
    static MainMenu* make(QObject* owner, std::function<void()> record, std::function<void()> settings,
                          std::function<void()> quit);
    ~MainMenu() override;

    // "Zentrope" unless the application names itself otherwise.
    QString appName() const;

    Q_INVOKABLE void record();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void about();

    // Registers "Zentrope.Menu 1.0" with the singleton ShellMenu; idempotent. The singleton is
    // the last menu made (a new inert one for every QML engine when there is none).
    static void registerQml();
    static MainMenu* current();

private:
    explicit MainMenu(QObject* parent) : QObject(parent) {}
    void later(const std::function<void()>& work);
    std::function<void()> record_;
    std::function<void()> settings_;
    std::function<void()> quit_;
};

}  // namespace travo::app
