// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// Shows a hotkey (the record hotkey, or with `pause` the pause hotkey); click (or Space/Return)
// and press a new shortcut. Escape cancels.
Button {
    id: recorder
    property var model  // SettingsModel
    property Theme colors
    property bool pause: false
    // This recorder waits for a key (the model waits for one recorder at a time).
    readonly property bool waiting: model.recording && model.recordingPause === pause
    implicitWidth: Math.max(110, label.implicitWidth + 28)
    implicitHeight: 30
    Accessible.name: (pause ? "Pause shortcut: " : "Start and stop shortcut: ") + label.text
    onClicked: waiting ? model.stop() : start()
    function start() {
        model.start(pause)
        forceActiveFocus()
    }
    Keys.onPressed: event => {
        if (waiting) {
            event.accepted = model.keyPressed(event.nativeScanCode, event.key, event.modifiers)
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            start()
            event.accepted = true
        }
    }
    onActiveFocusChanged: if (!activeFocus && waiting) model.stop()
    background: Rectangle {
        radius: 8
        color: recorder.waiting ? recorder.colors.selection : recorder.colors.control
        border.color: recorder.waiting || recorder.activeFocus ? recorder.colors.accent : recorder.colors.controlBorder
        border.width: recorder.waiting || recorder.activeFocus ? 2 : 1
    }
    contentItem: Label {
        id: label
        text: recorder.waiting ? "Press a shortcut…" : (recorder.pause ? recorder.model.pauseHotkeyText : recorder.model.hotkeyText)
        color: recorder.waiting ? recorder.colors.accent : recorder.colors.text
        font.pixelSize: 13
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
