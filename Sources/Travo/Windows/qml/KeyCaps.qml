// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// The hotkey as key caps: one cap per modifier, then the key.
Row {
    id: caps
    property var keys: []
    property Theme colors
    property int fontSize: 12
    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: keys.join("")
    Repeater {
        model: caps.keys
        Rectangle {
            required property string modelData
            width: Math.max(height, label.implicitWidth + 12)
            height: label.implicitHeight + 6
            radius: 5
            color: caps.colors.raised
            border.color: caps.colors.controlBorder
            Label {
                id: label
                anchors.centerIn: parent
                text: modelData
                color: caps.colors.text
                font.pixelSize: caps.fontSize
                font.weight: Font.Medium
            }
        }
    }
}
