import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The zoom strip under the player: the track with event markers, one capsule per zoom (drag to
// move, drag an end to resize, double-click the track to add), the playhead, and the control row
// for the selected zoom.
Item {
    id: strip
    property var editor
    readonly property var zooms: editor ? editor.zooms : null
    readonly property real duration: editor ? editor.length : 1
    readonly property real trackWidth: track.width
    implicitHeight: 38 + 10 + 22

    function xOf(t) { return trackWidth * t / duration; }
    function timeAt(x) { return duration * Math.max(0, Math.min(x, trackWidth)) / trackWidth; }

    Rectangle {
        id: track
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 38
        radius: 7
        color: Qt.rgba(1, 1, 1, 0.06)
        border.color: Qt.rgba(1, 1, 1, 0.08)
        border.width: 1

        MouseArea {
            anchors.fill: parent
            onPressed: mouse => editor.scrub(strip.timeAt(mouse.x))
            onPositionChanged: mouse => { if (pressed) editor.scrub(strip.timeAt(mouse.x)); }
            onReleased: editor.endScrub()
            onCanceled: editor.endScrub()
            onDoubleClicked: mouse => zooms.addBlock(strip.timeAt(mouse.x))
        }

        Repeater {
            model: editor ? editor.markers : []
            delegate: Rectangle {
                required property var modelData
                width: 4; height: 4; radius: 2
                color: Qt.rgba(1, 1, 1, 0.4)
                x: strip.xOf(modelData) - 2
                y: track.height - 5 - 2
            }
        }

        Repeater {
            // A drag changes a row's data, not the rows: the capsule stays while it is dragged.
            model: zooms
            delegate: Item {
                id: capsule
                required property string blockId
                required property real start
                required property real end
                required property real depth
                readonly property var block: ({start: start, end: end, depth: depth, id: blockId})
                readonly property real leftX: strip.xOf(block.start)
                readonly property real rightX: strip.xOf(block.end)
                readonly property bool selected: block.id === zooms.selected
                width: Math.max(rightX - leftX, 10)
                height: track.height - 12
                x: (leftX + rightX) / 2 - width / 2
                y: 3
                z: selected ? 2 : 1

                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    opacity: capsule.selected ? 1 : 0.82
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Qt.rgba(0.48, 0.33, 1.0, 1) }
                        GradientStop { position: 1; color: Qt.rgba(0.62, 0.38, 0.98, 1) }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: "transparent"
                    border.color: Qt.rgba(1, 1, 1, capsule.selected ? 0.95 : 0.18)
                    border.width: capsule.selected ? 2 : 1
                }
                Text {
                    visible: capsule.width > 54
                    anchors.centerIn: parent
                    text: capsule.block.depth.toFixed(1) + "×"
                    color: "white"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: capsule.width > 26 ? 2 : 0
                    delegate: Rectangle {
                        required property int index
                        width: 3
                        height: capsule.height * 0.45
                        radius: 1.5
                        color: Qt.rgba(1, 1, 1, 0.7)
                        x: index === 0 ? 4 : capsule.width - 4 - width
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    id: grab
                    anchors.fill: parent
                    hoverEnabled: true
                    property real startX: 0
                    onPressed: mouse => {
                        startX = mapToItem(track, mouse.x, 0).x;
                        zooms.drag(capsule.block.id, startX, startX, strip.trackWidth);
                    }
                    onPositionChanged: mouse => {
                        if (pressed) zooms.drag(capsule.block.id, startX, mapToItem(track, mouse.x, 0).x, strip.trackWidth);
                    }
                    onReleased: zooms.endDrag()
                    onCanceled: zooms.endDrag()
                    ToolTip.visible: containsMouse && !pressed
                    ToolTip.delay: 800
                    ToolTip.text: "Drag to move, drag an end to resize"
                }
            }
        }

        Item {
            id: playhead
            width: 2
            height: track.height + 6
            y: -3
            z: 5
            x: strip.trackWidth * Math.min(editor ? editor.time / strip.duration : 0, 1) - 1
            Rectangle { x: -1; y: 0; width: 4; height: parent.height; radius: 2; color: Qt.rgba(0, 0, 0, 0.5) }
            Rectangle { anchors.fill: parent; radius: 1; color: "white" }
        }
    }

    RowLayout {
        id: controls
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: track.bottom
        anchors.topMargin: 10
        height: 22
        spacing: 8

        Glyph {
            visible: zooms.selected !== ""
            kind: "magnifier"
            color: "#c8c8cc"
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        Slider {
            id: depth
            visible: zooms.selected !== ""
            Layout.preferredWidth: 170
            Layout.preferredHeight: 22
            from: 1.2
            to: 3.5
            value: zooms.selectedDepth
            onMoved: zooms.setDepth(value)
            onPressedChanged: zooms.depthEditing(pressed)
            background: Rectangle {
                x: depth.leftPadding
                y: depth.topPadding + depth.availableHeight / 2 - height / 2
                width: depth.availableWidth
                height: 4
                radius: 2
                color: "#48484e"
                Rectangle {
                    width: depth.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: "#7a55ff"
                }
            }
            handle: Rectangle {
                x: depth.leftPadding + depth.visualPosition * (depth.availableWidth - width)
                y: depth.topPadding + depth.availableHeight / 2 - height / 2
                width: 14; height: 14; radius: 7
                color: depth.pressed ? "#e0e0e0" : "white"
            }
        }
        Text {
            visible: zooms.selected !== ""
            text: zooms.selectedDepth.toFixed(1) + "×"
            color: "#98989f"
            font.pixelSize: 12
            font.family: "DejaVu Sans Mono"
            Layout.preferredWidth: 38
        }
        BarButton {
            visible: zooms.selected !== ""
            text: "Remove Zoom"
            implicitHeight: 22
            font.pixelSize: 12
            tint: "#ff6b61"
            onClicked: zooms.deleteSelected()
        }
        Shortcut {
            sequence: "Delete"
            enabled: zooms.selected !== ""
            onActivated: zooms.deleteSelected()
        }
        Text {
            visible: zooms.selected === ""
            text: zooms.blocks.length > 0
                  ? "Double-click the strip to add a zoom. Drag one to move it; drag its ends to change when it starts and stops."
                  : "No zooms. Double-click the strip to add one."
            color: "#98989f"
            font.pixelSize: 12
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Item { Layout.fillWidth: zooms.selected !== "" }
        BarButton {
            visible: zooms.edited
            text: "Back to Automatic"
            implicitHeight: 22
            font.pixelSize: 12
            onClicked: zooms.resetToAutomatic()
        }
        Shortcut {
            sequences: [StandardKey.Undo]
            onActivated: zooms.undo()
        }
    }
}
