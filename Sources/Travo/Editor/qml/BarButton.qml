// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// A quiet toolbar button: a label or a glyph, a soft highlight on hover, a tooltip.
AbstractButton {
    id: control
    property string tip: ""
    property string glyph: ""
    property bool prominent: false
    property bool chevron: false
    property color tint: prominent ? "white" : "#e6e6e6"
    implicitHeight: 28
    implicitWidth: Math.max(28, content.implicitWidth + (text.length > 0 ? 20 : 12))
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    font.pixelSize: 13
    // A click opens a menu right below, where the tooltip would cover its first item: none
    // until the pointer has left the button.
    property bool clickedSinceHover: false
    onPressed: clickedSinceHover = true
    onHoveredChanged: if (!hovered) clickedSinceHover = false
    ToolTip.visible: tip.length > 0 && hovered && !clickedSinceHover
    ToolTip.delay: 600
    ToolTip.text: tip
    background: Rectangle {
        radius: 7
        color: control.prominent ? (control.down ? "#5b3fd9" : control.hovered ? "#7657ff" : "#6a4cf5")
                                 : (control.down ? "#4a4a4f" : control.hovered ? "#3a3a3f" : (control.checked ? "#3a3a3f" : "#2c2c30"))
        border.color: control.prominent ? "transparent" : "#3d3d42"
        border.width: 1
    }
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 5
            Glyph {
                visible: control.glyph.length > 0
                kind: control.glyph
                color: control.tint
                width: 16; height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: control.text.length > 0
                text: control.text
                color: control.tint
                font: control.font
                anchors.verticalCenter: parent.verticalCenter
            }
            Glyph {
                visible: control.chevron
                kind: "chevron"
                color: "#a0a0a6"
                width: 11; height: 11
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
