// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One permission on a first-run page: its icon, title and note, and "Allowed" once granted,
// otherwise the button that asks for it; `missingText` ("No camera found") instead of either when
// there is no such device. Extra lines and buttons go below (default property).
Rectangle {
    id: card
    property string icon
    property string title
    property string note
    property bool granted: false
    property string actionLabel: "Allow"
    property string missingText: ""
    readonly property bool missing: missingText !== ""
    property Theme colors
    default property alias extra: extraColumn.data
    // Whether the lines and buttons under the card's row show.
    property bool showExtra: false
    signal action()

    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: colors.raised
    border.color: colors.separator
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                width: 36; height: 36; radius: 18
                color: card.colors.selection
                Symbol {
                    anchors.centerIn: parent
                    name: card.icon
                    size: 18
                    color: card.colors.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: card.title
                    color: card.colors.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: card.note
                    color: card.colors.secondaryText
                    font.pixelSize: 12
                }
            }
            Label {
                visible: card.missing
                text: card.missingText
                color: card.colors.secondaryText
                font.pixelSize: 13
                font.weight: Font.Medium
                Accessible.role: Accessible.StaticText
                Accessible.name: card.title + ": " + card.missingText
            }
            Row {
                visible: card.granted && !card.missing
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: card.title + " allowed"
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "emblem-ok-symbolic"
                    color: card.colors.good
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Allowed"
                    color: card.colors.good
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
            }
            ZButton {
                visible: !card.granted && !card.missing
                colors: card.colors
                text: card.actionLabel
                Accessible.name: card.actionLabel + " " + card.title
                onClicked: card.action()
            }
        }
        ColumnLayout {
            id: extraColumn
            Layout.fillWidth: true
            spacing: 8
            visible: card.showExtra
        }
    }
}
