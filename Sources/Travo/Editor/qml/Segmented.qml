// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// A segmented control: one choice of a few, shown side by side.
Rectangle {
    id: seg
    property var labels: []
    property var values: []
    property string current: ""
    property string tip: ""
    signal chosen(string value)
    implicitHeight: 28
    implicitWidth: row.implicitWidth + 4
    radius: 7
    color: "#2c2c30"
    border.color: "#3d3d42"
    HoverHandler { id: hover }
    ToolTip.visible: tip.length > 0 && hover.hovered
    ToolTip.delay: 600
    ToolTip.text: tip
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Repeater {
            model: seg.labels.length
            delegate: AbstractButton {
                id: cell
                required property int index
                readonly property bool on: seg.values[index] === seg.current
                implicitWidth: label.implicitWidth + 20
                implicitHeight: 24
                hoverEnabled: true
                onClicked: seg.chosen(seg.values[index])
                background: Rectangle {
                    radius: 5
                    color: cell.on ? "#55555c" : (cell.hovered ? "#36363b" : "transparent")
                }
                contentItem: Text {
                    id: label
                    text: seg.labels[cell.index]
                    color: cell.on ? "white" : "#c8c8cc"
                    font.pixelSize: 12
                    font.weight: cell.on ? Font.DemiBold : Font.Normal
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
