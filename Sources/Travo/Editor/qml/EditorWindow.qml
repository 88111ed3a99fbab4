// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zentrope.Editor 1.0

// The editor window: the toolbar, the player (the finished video, rendered by the engine), and
// the strip (zooms and the segment lane) or, while trimming, the trim handles. Always dark.
ApplicationWindow {
    id: window
    minimumWidth: 900
    minimumHeight: 560
    color: "#1c1c1e"
    visible: false

    palette.window: "#2a2a2e"
    palette.base: "#2a2a2e"
    palette.text: "#f0f0f0"
    palette.windowText: "#f0f0f0"
    palette.buttonText: "#f0f0f0"
    palette.button: "#2c2c30"
    palette.highlight: "#6a4cf5"
    palette.highlightedText: "white"
    // A hovered menu item is drawn on `light` (pressed on `midlight`) in highlightedText.
    palette.light: "#6a4cf5"
    palette.midlight: "#5b3fd9"
    palette.toolTipBase: "#3a3a3f"
    palette.toolTipText: "#f0f0f0"
    font.family: "Inter"

    Shortcut { sequence: "Ctrl+T"; onActivated: editor.trim() }
    Shortcut { sequence: "Ctrl+S"; onActivated: editor.save() }
    Shortcut { sequence: "Ctrl+C"; onActivated: editor.copy() }
    Shortcut { sequence: "Ctrl+Shift+C"; onActivated: editor.copyAsGif() }
    Shortcut { sequence: "Space"; onActivated: editor.togglePlay() }
    Shortcut { sequence: "Left"; onActivated: editor.stepFrames(-1) }
    Shortcut { sequence: "Right"; onActivated: editor.stepFrames(1) }
    Shortcut { sequence: "Shift+Left"; onActivated: editor.stepSeconds(-1) }
    Shortcut { sequence: "Shift+Right"; onActivated: editor.stepSeconds(1) }
    Shortcut { sequence: "Ctrl+W"; onActivated: window.close() }

    // Edits the bundle could not keep (a full disk): written again on closing, and when that
    // fails too, asked about first.
    property bool closeAnyway: false
    onClosing: (close) => {
        if (closeAnyway || !editor.unsavedEdits || editor.saveAgain()) return
        close.accepted = false
        unsavedDialog.open()
    }
    Dialog {
        id: unsavedDialog
        objectName: "unsavedDialog"
        anchors.centerIn: parent
        width: Math.min(520, window.width - 40)
        modal: true
        title: "Some changes aren't saved"
        Label {
            objectName: "unsavedText"
            width: unsavedDialog.availableWidth
            wrapMode: Text.WordWrap
            text: "Your latest edits couldn't be written into the recording. If you close it now, they are lost. Free some space on the disk, then try again."
        }
        footer: DialogButtonBox {
            Button { text: "Try Again"; objectName: "unsavedRetry"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { text: "Close Without Saving"; objectName: "unsavedDiscard"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAccepted: if (editor.saveAgain()) window.close()
        onDiscarded: {
            window.closeAnyway = true
            unsavedDialog.close()
            window.close()
        }
    }

    // --- toolbar ---
    EditorToolbar {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
    }

    // --- player ---
    Item {
        id: stage
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        anchors.bottom: lower.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4
        anchors.bottomMargin: 16

        readonly property real aspect: editor.canvas.width > 0 ? editor.canvas.width / editor.canvas.height : 16 / 9
        Item {
            id: frame
            width: Math.min(stage.width, stage.height * stage.aspect)
            height: width / stage.aspect
            anchors.centerIn: parent

            Rectangle { anchors.fill: parent; color: "black"; radius: 10 }
            PlayerView {
                id: view
                anchors.fill: parent
                model: editor
            }
            // Rounded corners: the window's colour over the four corners of the picture.
            Repeater {
                model: 4
                delegate: Image {
                    required property int index
                    width: 10; height: 10
                    x: index % 2 === 1 ? frame.width - width : 0
                    y: index >= 2 ? frame.height - height : 0
                    rotation: [0, 90, 270, 180][index]
                    sourceSize: Qt.size(20, 20)
                    source: "data:image/svg+xml;utf8," + encodeURIComponent(
                                "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>" +
                                "<path d='M0 0 H10 A10 10 0 0 0 0 10 Z' fill='" + window.color + "'/></svg>")
                }
            }

            HoverHandler { id: over }
            TapHandler { onTapped: editor.togglePlay() }

            // A recording without its screen video: say what is missing instead of a black frame.
            Column {
                objectName: "missingNote"
                visible: editor.missing !== ""
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 460)
                spacing: 10
                Glyph { kind: "warning"; color: "#ff9f0a"; width: 28; height: 28; anchors.horizontalCenter: parent.horizontalCenter }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "No screen video"
                    color: "#f0f0f0"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: editor.missing + ", so there is nothing to play or export."
                    color: "#a0a0a6"
                    font.pixelSize: 13
                }
            }

            // Floating playback controls.
            Rectangle {
                id: controlsPill
                visible: editor.missing === ""
                opacity: (over.hovered || !editor.playing) && !editor.trimming ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150 } }
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 14
                width: pillRow.implicitWidth + 20
                height: 32
                radius: 16
                color: Qt.rgba(0.11, 0.11, 0.12, 0.78)
                border.color: Qt.rgba(1, 1, 1, 0.1)
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 10
                    AbstractButton {
                        width: 20; height: 20
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: editor.togglePlay()
                        contentItem: Glyph { kind: editor.playing ? "pause" : "play"; color: "white" }
                        background: Item {}
                    }
                    Text {
                        // The finished video's time and length (after the trim, cuts and speed-ups).
                        text: editor.clockText
                        color: "white"
                        font.pixelSize: 12
                        font.family: "DejaVu Sans Mono"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            AbstractButton {
                visible: editor.missing === ""
                opacity: controlsPill.opacity
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 14
                width: 32; height: 32
                onClicked: window.visibility === Window.FullScreen ? window.showNormal() : window.showFullScreen()
                background: Rectangle { radius: 16; color: Qt.rgba(0.11, 0.11, 0.12, 0.78); border.color: Qt.rgba(1, 1, 1, 0.1) }
                contentItem: Item { Glyph { anchors.centerIn: parent; width: 14; height: 14; kind: "fullscreen"; color: "white" } }
            }
        }
    }

    // --- zoom strip or trim handles ---
    Item {
        id: lower
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 18
        height: 98
        ZoomStrip {
            anchors.fill: parent
            editor: window.editorModel
            visible: !editor.trimming
        }
        TrimBar {
            anchors.fill: parent
            editor: window.editorModel
            visible: editor.trimming
        }
    }
    readonly property var editorModel: editor
}
