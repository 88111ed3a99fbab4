// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// An on/off switch in the windows' colours.
Switch {
    id: control
    property Theme colors
    padding: 0
    implicitWidth: 40
    implicitHeight: 24
    indicator: Rectangle {
        implicitWidth: 40
        implicitHeight: 22
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 11
        color: control.checked ? control.colors.accent : control.colors.faint
        border.color: control.activeFocus ? control.colors.accent : (control.checked ? "transparent" : control.colors.controlBorder)
        border.width: control.activeFocus ? 2 : 1
        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            y: 3
            width: 16; height: 16; radius: 8
            color: "white"
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x { enabled: animationsOn; NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Item {}
}
