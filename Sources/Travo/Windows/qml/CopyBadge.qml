// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// "Copying 42%" with a small progress ring while a copy runs, then "Copied, ready to paste".
Rectangle {
    id: badge
    property real progress: 0
    property bool done: false
    property string text
    height: 30
    width: row.implicitWidth + 22
    radius: 15
    color: Qt.rgba(0, 0, 0, 0.7)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 7
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: badge.done
            name: "emblem-ok-symbolic"
            size: 16
            color: "#3cc26b"
        }
        Canvas {
            id: ring
            anchors.verticalCenter: parent.verticalCenter
            visible: !badge.done
            width: 14; height: 14
            property real value: Math.max(0, Math.min(1, badge.progress))
            onValueChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 2
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.3)
                ctx.beginPath(); ctx.arc(7, 7, 6, 0, 2 * Math.PI); ctx.stroke()
                ctx.strokeStyle = "white"
                ctx.beginPath(); ctx.arc(7, 7, 6, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * value); ctx.stroke()
            }
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: badge.text
            color: "white"
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}
