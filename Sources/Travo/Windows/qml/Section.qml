// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A titled group of rows on a rounded card, rows divided by hairlines.
ColumnLayout {
    id: section
    property string title
    property Theme colors
    default property alias rows: box.data
    spacing: 8
    Layout.fillWidth: true
    Label {
        text: section.title
        color: section.colors.text
        font.pixelSize: 14
        font.weight: Font.DemiBold
        Layout.leftMargin: 4
        Accessible.role: Accessible.Heading
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight
        radius: 12
        color: section.colors.raised
        border.color: section.colors.separator
        ColumnLayout {
            id: box
            anchors { left: parent.left; right: parent.right; top: parent.top }
            spacing: 0
        }
    }
}
