// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// A label on a dark capsule: large over a highlight, small for the instruction line.
Rectangle {
    property alias text: label.text
    property bool large: false

    width: label.implicitWidth + 2 * (large ? 20 : 16)
    height: label.implicitHeight + 2 * (large ? 11 : 8)
    radius: height / 2
    color: Qt.rgba(0.08, 0.08, 0.08, large ? 0.82 : 0.70)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)

    Text {
        id: label
        anchors.centerIn: parent
        color: "white"
        font.family: "Inter"
        font.pixelSize: parent.large ? 17 : 13
        font.weight: parent.large ? Font.DemiBold : Font.Medium
    }
}
