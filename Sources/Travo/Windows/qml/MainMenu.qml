// SPDX-License-Identifier: GPL-3.0-or-later
// The application's menu bar; the home window puts it at its top (ApplicationWindow.menuBar).
// Its items call the application's MainMenu (ShellMenu); the Edit items act on the focused text
// field of the window the bar belongs to.
import QtQuick
import QtQuick.Controls
import Zentrope.Menu 1.0

MenuBar {
    id: bar

    function focused() {
        const w = bar.Window.window
        return w ? w.activeFocusItem : null
    }
    function edit(operation) {
        const item = focused()
        if (item && typeof item[operation] === "function") item[operation]()
    }

    Menu {
        title: ShellMenu.appName
        Action { text: "About " + ShellMenu.appName; onTriggered: ShellMenu.about() }
        MenuSeparator {}
        Action { text: "Settings…"; shortcut: "Ctrl+,"; onTriggered: ShellMenu.openSettings() }
        MenuSeparator {}
        Action { text: "Quit " + ShellMenu.appName; shortcut: "Ctrl+Q"; onTriggered: ShellMenu.quit() }
    }
    Menu {
        title: "File"
        Action { text: "Record…"; onTriggered: ShellMenu.record() }
        MenuSeparator {}
        Action {
            text: "Close Window"
            shortcut: "Ctrl+W"
            onTriggered: if (bar.Window.window) bar.Window.window.close()
        }
    }
    Menu {
        title: "Edit"
        Action { text: "Undo"; shortcut: "Ctrl+Z"; onTriggered: bar.edit("undo") }
        Action { text: "Redo"; shortcut: "Ctrl+Shift+Z"; onTriggered: bar.edit("redo") }
        MenuSeparator {}
        Action { text: "Cut"; shortcut: "Ctrl+X"; onTriggered: bar.edit("cut") }
        Action { text: "Copy"; shortcut: "Ctrl+C"; onTriggered: bar.edit("copy") }
        Action { text: "Paste"; shortcut: "Ctrl+V"; onTriggered: bar.edit("paste") }
        Action { text: "Select All"; shortcut: "Ctrl+A"; onTriggered: bar.edit("selectAll") }
    }
    Menu {
        title: "Window"
        Action {
            text: "Minimize"
            shortcut: "Ctrl+M"
            onTriggered: if (bar.Window.window) bar.Window.window.showMinimized()
        }
    }
}
