// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// A push button in the windows' colours; `prominent` fills it with the accent colour.
Button {
    id: control
    property Theme colors
    property bool prominent: false
    padding: 7
    leftPadding: 14
    rightPadding: 14
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.name: text
    background: Rectangle {
        implicitHeight: 30
        radius: 8
        color: control.prominent ? (control.down ? Qt.darker(control.colors.accent, 1.15) : control.colors.accent)
                                 : (control.down ? control.colors.selection : control.colors.control)
        border.color: control.activeFocus ? (control.prominent ? control.colors.text : control.colors.accent)
                                          : (control.prominent ? "transparent" : control.colors.controlBorder)
        border.width: control.activeFocus ? 2 : 1
    }
    contentItem: Label {
        text: control.text
        color: control.prominent ? control.colors.accentText : control.colors.text
        font.pixelSize: 13
        font.weight: control.prominent ? Font.DemiBold : Font.Normal
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
