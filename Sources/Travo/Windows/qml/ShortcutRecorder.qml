// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// Shows the hotkey; click (or Space/Return) and press a new shortcut. Escape cancels.
Button {
    id: recorder
    property var model  // SettingsModel
    property Theme colors
    implicitWidth: Math.max(110, label.implicitWidth + 28)
    implicitHeight: 30
    Accessible.name: "Start and stop shortcut: " + label.text
    onClicked: model.recording ? model.stop() : start()
    function start() {
        model.start()
        forceActiveFocus()
    }
    Keys.onPressed: event => {
        if (model.recording) {
            event.accepted = model.keyPressed(event.nativeScanCode, event.key, event.modifiers)
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            start()
            event.accepted = true
        }
    }
    onActiveFocusChanged: if (!activeFocus) model.stop()
    background: Rectangle {
        radius: 8
        color: recorder.model.recording ? recorder.colors.selection : recorder.colors.control
        border.color: recorder.model.recording || recorder.activeFocus ? recorder.colors.accent : recorder.colors.controlBorder
        border.width: recorder.model.recording || recorder.activeFocus ? 2 : 1
    }
    contentItem: Label {
        id: label
        text: recorder.model.recording ? "Press a shortcut…" : recorder.model.hotkeyText
        color: recorder.model.recording ? recorder.colors.accent : recorder.colors.text
        font.pixelSize: 13
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
