// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zentrope.Windows 1.0

// One recording in the grid: its thumbnail with length, "Not saved" and copy badges, its title
// and its date. Click opens it (or shows an unsaved one's movie in the file manager); the context
// menu has the rest.
Item {
    id: card
    objectName: "libraryCard"
    required property int index
    required property string title
    required property string subtitle
    required property string duration
    required property bool unsaved
    required property var thumbnail
    required property bool hasThumbnail
    required property bool copying
    required property string copyText
    required property bool copyDone
    required property real copyProgress
    required property string help
    required property string problem
    property var home
    property var library
    property Theme colors
    property bool current: false
    readonly property bool hover: mouse.containsMouse

    height: thumb.height + 52
    Accessible.role: Accessible.Button
    Accessible.name: title + ", " + subtitle + (duration !== "" ? ", " + duration : "") + (problem !== "" ? ", " + problem : "")
    Accessible.description: help

    function activate() {
        if (library.activate(index)) home.open(index)
    }
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onMenuPressed: showMenu(width / 2, thumb.height / 2)

    function showMenu(x, y) {
        const m = unsaved ? unsavedMenu : savedMenu
        m.popup(card, x, y)
    }

    Rectangle {
        id: thumb
        width: parent.width
        height: width / 1.6
        radius: 10
        color: card.colors.placeholder
        border.color: card.current ? card.colors.accent : card.colors.separator
        border.width: card.current ? 2 : 1

        ImageView {
            visible: card.hasThumbnail
            anchors.fill: parent
            anchors.margins: 1
            image: card.thumbnail
            fit: true
            radius: 9
        }
        Symbol {
            anchors.centerIn: parent
            visible: !card.hasThumbnail
            name: "video-x-generic-symbolic"
            size: 28
            color: card.colors.secondaryText
            opacity: 0.6
        }

        // Hover: play.
        Rectangle {
            anchors.centerIn: parent
            width: 42; height: 42; radius: 21
            color: Qt.rgba(0, 0, 0, 0.45)
            visible: card.hover && !card.unsaved && card.problem === "" && !card.copying
            Symbol {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                name: "media-playback-start-symbolic"
                size: 16
                color: "white"
            }
        }

        // Not saved, or something missing.
        Rectangle {
            objectName: "cardBadge"
            visible: card.unsaved || card.problem !== ""
            anchors { left: parent.left; top: parent.top; margins: 8 }
            height: 22
            width: notSaved.implicitWidth + 16
            radius: 11
            color: Qt.rgba(0, 0, 0, 0.6)
            Row {
                id: notSaved
                anchors.centerIn: parent
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "dialog-warning-symbolic"
                    size: 12
                    color: "#f5c244"
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.unsaved ? "Not saved" : card.problem
                    color: "white"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
        }

        // Length.
        Rectangle {
            visible: card.duration !== ""
            anchors { right: parent.right; bottom: parent.bottom; margins: 8 }
            height: 20
            width: lengthText.implicitWidth + 14
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.6)
            Label {
                id: lengthText
                anchors.centerIn: parent
                text: card.duration
                color: "white"
                font.pixelSize: 11
                font.weight: Font.Medium
            }
        }

        CopyBadge {
            anchors.centerIn: parent
            visible: card.copying
            progress: card.copyProgress
            text: card.copyText
            done: card.copyDone
        }
    }

    Label {
        id: titleText
        anchors { top: thumb.bottom; topMargin: 10; left: parent.left; right: parent.right }
        text: card.title
        color: card.colors.text
        font.pixelSize: 13
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Label {
        anchors { top: titleText.bottom; topMargin: 3; left: parent.left; right: parent.right }
        text: card.subtitle
        color: card.colors.secondaryText
        font.pixelSize: 12
        elide: Text.ElideRight
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) card.showMenu(mouse.x, mouse.y)
            else card.activate()
        }
    }
    ToolTip.visible: card.hover && card.help !== ""
    ToolTip.delay: 600
    ToolTip.text: card.help

    // The menus in the window's appearance: a raised panel, the hovered item on the selection
    // tint (Basic draws a hovered item on `light`, a pressed one on `midlight`, text in windowText).
    // Each item binds its own colours: a change of the menu's palette does not reach items made
    // before it (Qt 6.4), and the appearance can change while the window is open.
    component CardMenu: Menu {
        palette.window: card.colors.raised
        palette.dark: card.colors.controlBorder
        palette.mid: card.colors.separator
    }
    component CardItem: MenuItem {
        palette.windowText: card.colors.text
        palette.light: card.colors.selection
        palette.midlight: Qt.rgba(card.colors.accent.r, card.colors.accent.g, card.colors.accent.b, 0.32)
    }
    component CardSeparator: MenuSeparator {
        palette.mid: card.colors.separator
    }

    CardMenu {
        id: savedMenu
        objectName: "cardMenu"
        CardItem { text: "Open"; onTriggered: card.home.open(card.index) }
        CardItem { text: "Copy Video"; enabled: card.problem === ""; onTriggered: card.library.copy(card.index) }
        CardItem { text: "Copy as GIF"; enabled: card.problem === ""; onTriggered: card.library.copyAsGif(card.index) }
        CardSeparator {}
        CardItem { text: "Show in File Manager"; onTriggered: card.library.reveal(card.index) }
        CardItem { text: "Move to Bin"; onTriggered: card.library.moveToBin(card.index) }
    }
    CardMenu {
        id: unsavedMenu
        CardItem { text: "Show in File Manager"; onTriggered: card.library.reveal(card.index) }
        CardItem { text: "Move to Bin"; onTriggered: card.library.moveToBin(card.index) }
    }
}
