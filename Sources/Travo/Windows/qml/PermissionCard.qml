import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One permission on a first-run page: its icon, title and note, and "Allowed" once granted,
// otherwise the button that asks for it. Extra lines and buttons go below (default property).
Rectangle {
    id: card
    property string icon
    property string title
    property string note
    property bool granted: false
    property string actionLabel: "Allow"
    property Theme colors
    default property alias extra: extraColumn.data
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
                Text {
                    text: card.title
                    color: card.colors.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Text {
                    text: card.note
                    color: card.colors.secondaryText
                    font.pixelSize: 12
                }
            }
            Row {
                visible: card.granted
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: card.title + " allowed"
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "emblem-ok-symbolic"
                    color: card.colors.good
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Allowed"
                    color: card.colors.good
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
            }
            ZButton {
                visible: !card.granted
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
            visible: children.length > 0
        }
    }
}
