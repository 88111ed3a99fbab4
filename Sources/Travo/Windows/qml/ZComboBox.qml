// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// A drop-down choice in the windows' colours.
ComboBox {
    id: control
    property Theme colors
    implicitHeight: 30
    background: Rectangle {
        radius: 8
        color: control.down ? control.colors.selection : control.colors.control
        border.color: control.activeFocus ? control.colors.accent : control.colors.controlBorder
        border.width: control.activeFocus ? 2 : 1
    }
    contentItem: Label {
        leftPadding: 10
        text: control.displayText
        color: control.colors.text
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Symbol {
        x: control.width - width - 8
        y: (control.height - height) / 2
        name: "pan-down-symbolic"
        size: 12
        color: control.colors.secondaryText
    }
    popup.background: Rectangle {
        radius: 8
        color: control.colors.raised
        border.color: control.colors.controlBorder
    }
    delegate: ItemDelegate {
        id: choice
        required property int index
        required property string modelData
        width: control.width
        highlighted: control.highlightedIndex === index
        background: Rectangle {
            radius: 6
            color: choice.highlighted ? control.colors.selection : "transparent"
        }
        contentItem: Label {
            text: choice.modelData
            color: control.colors.text
            font.pixelSize: 13
        }
    }
}
