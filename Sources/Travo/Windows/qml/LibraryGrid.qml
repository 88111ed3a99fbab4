// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The right-hand side of the home window: the recordings as an adaptive grid of cards.
Item {
    id: grid
    property var model  // HomeModel
    property Theme colors
    readonly property var library: model.library
    readonly property int spacing: 28
    readonly property int minCell: 210
    readonly property int maxCell: 340

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        anchors.rightMargin: 24
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: "Recordings"
                color: grid.colors.text
                font.pixelSize: 20
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Label {
                text: grid.library.count
                color: grid.colors.secondaryText
                font.pixelSize: 20
                Accessible.name: grid.library.count + " recordings"
            }
            Item { Layout.fillWidth: true }
            Button {
                id: openFolder
                text: "Open folder"
                flat: true
                Accessible.name: "Open folder"
                Accessible.description: "Show your recordings in the file manager"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Show your recordings in the file manager"
                onClicked: grid.library.openFolder()
                background: Rectangle {
                    radius: 8
                    color: openFolder.hovered || openFolder.down ? grid.colors.faint : "transparent"
                    border.color: openFolder.activeFocus ? grid.colors.accent : "transparent"
                    border.width: 2
                }
                contentItem: Row {
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "folder-symbolic"
                        color: grid.colors.accent
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: openFolder.text
                        color: grid.colors.accent
                        font.pixelSize: 13
                    }
                }
            }
        }

        GridView {
            id: cards
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Each cell carries the gap on its right; the last column's gap lies past the edge.
            Layout.rightMargin: -grid.spacing
            visible: grid.library.count > 0
            clip: true
            model: grid.library
            keyNavigationEnabled: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: "Recordings"
            readonly property int columns: Math.max(1, Math.floor(width / (grid.minCell + grid.spacing)))
            readonly property real cell: Math.min(grid.maxCell, width / columns - grid.spacing)
            cellWidth: cell + grid.spacing
            cellHeight: cell / 1.6 + 52 + grid.spacing
            ScrollBar.vertical: ScrollBar {}
            delegate: LibraryCard {
                width: cards.cell
                home: grid.model
                library: grid.library
                colors: grid.colors
                current: GridView.isCurrentItem && cards.activeFocus
            }
            add: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
            remove: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 200 } }
        }

        EmptyLibrary {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: grid.library.count === 0
            colors: grid.colors
            keys: grid.model.hotkeyCaps
            desktopShortcut: grid.model.wayland
        }
    }
}
