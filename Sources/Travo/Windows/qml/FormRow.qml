// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One row of a settings section: a label (and an optional note under it) on the left, the
// control on the right; a hairline above every row but the first.
Item {
    id: row
    property string label
    property string note
    property Theme colors
    property bool first: false
    default property alias control: trailing.data
    property alias below: belowColumn.data
    // Whether the items under the row show.
    property bool showBelow: false
    Layout.fillWidth: true
    implicitHeight: Math.max(46, column.implicitHeight + 20)

    Rectangle {
        visible: !row.first
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 14 }
        height: 1
        color: row.colors.separator
    }
    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 14; rightMargin: 14 }
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.label
                    color: row.colors.text
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.fillWidth: true
                    visible: row.note !== ""
                    text: row.note
                    color: row.colors.secondaryText
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
            }
            RowLayout {
                id: trailing
                spacing: 8
            }
        }
        ColumnLayout {
            id: belowColumn
            Layout.fillWidth: true
            visible: row.showBelow
        }
    }
}
