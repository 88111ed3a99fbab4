// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The strip under the player, on the recording's time axis: the zoom track with event markers,
// one capsule per zoom (drag to move, drag an end to resize, double-click the track to add); under
// it the segment lane, the recording's pieces drawn where they are (sped-up ones tinted with their
// speed, cut ones hatched, suggested tightenings dashed; S splits at the playhead, a click
// selects, a boundary drags); the playhead across both; and the control row for the selection.
Item {
    id: strip
    property var editor
    readonly property var zooms: editor ? editor.zooms : null
    readonly property var segs: editor ? editor.segments : null
    readonly property bool segmentChosen: segs !== null && (segs.selected >= 0 || segs.selectedSuggestion >= 0)
    readonly property real duration: editor ? editor.length : 1
    readonly property real trackWidth: track.width
    implicitHeight: 38 + 6 + 22 + 10 + 22

    function xOf(t) { return trackWidth * t / duration; }
    function timeAt(x) { return duration * Math.max(0, Math.min(x, trackWidth)) / trackWidth; }
    // 1.25×, 8×; a suggestion's computed speed to one decimal.
    function speedText(s) { return Number(s.toFixed(s < 2 ? 2 : 1)) + "×"; }
    function seconds(t) { return t.toFixed(1) + " s"; }

    // What the trim leaves out, dimmed at either end of a row (its outer corners follow the row's).
    component TrimShade: Item {
        required property bool atStart
        property real radius: 6
        readonly property bool shown: editor !== null && editor.trimmed && !editor.trimming
        visible: shown && width > 0
        z: 4
        clip: true
        height: parent.height
        x: atStart ? 0 : strip.xOf(editor ? editor.trimEnd : strip.duration)
        width: atStart ? strip.xOf(editor ? editor.trimStart : 0) : strip.trackWidth - x
        Rectangle {
            x: parent.atStart ? 0 : -parent.radius
            width: parent.width + parent.radius
            height: parent.height
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.55)
        }
    }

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
        TrimShade { atStart: true; radius: 7; objectName: "trimShadeStart" }
        TrimShade { atStart: false; radius: 7; objectName: "trimShadeEnd" }

        MouseArea {
            anchors.fill: parent
            onPressed: mouse => editor.scrub(strip.timeAt(mouse.x))
            onPositionChanged: mouse => { if (pressed) editor.scrub(strip.timeAt(mouse.x)); }
            onReleased: editor.endScrub()
            onCanceled: editor.endScrub()
            onDoubleClicked: mouse => zooms.addBlock(strip.timeAt(mouse.x))
        }

        // Where the recording was paused: a thin line across the track, the seam of what was
        // recorded apart.
        Repeater {
            model: editor ? editor.pauses : []
            delegate: Rectangle {
                required property var modelData
                width: 2; height: track.height - 4
                color: Qt.rgba(1, 0.62, 0.04, 0.8)
                x: strip.xOf(modelData) - 1
                y: 2
                Accessible.name: "Paused here"
            }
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
    }

    Rectangle {
        id: lane
        objectName: "segmentLane"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: track.bottom
        anchors.topMargin: 6
        height: 22
        radius: 6
        color: Qt.rgba(1, 1, 1, 0.04)
        border.color: Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        TrimShade { atStart: true }
        TrimShade { atStart: false }

        MouseArea {
            // An empty spot of the lane: the playhead goes there, nothing is selected.
            anchors.fill: parent
            onPressed: mouse => editor.scrub(strip.timeAt(mouse.x))
            onPositionChanged: mouse => { if (pressed) editor.scrub(strip.timeAt(mouse.x)); }
            onReleased: editor.endScrub()
            onCanceled: editor.endScrub()
        }

        Repeater {
            model: segs ? segs.segments : []
            delegate: Item {
                id: piece
                required property var modelData
                required property int index
                readonly property bool selected: segs.selected === index
                readonly property bool sped: modelData.speed > 1
                x: strip.xOf(modelData.start)
                width: Math.max(strip.xOf(modelData.end) - x, 1)
                height: lane.height
                z: selected ? 2 : 1

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 4
                    visible: piece.sped
                    color: Qt.rgba(0.16, 0.66, 0.86, 0.75)
                }
                Rectangle {
                    // A cut piece: dimmed and hatched, the recording still there underneath.
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 4
                    visible: piece.modelData.cut
                    color: Qt.rgba(0, 0, 0, 0.45)
                    border.color: Qt.rgba(1, 0.42, 0.38, 0.7)
                    border.width: 1
                    clip: true
                    Repeater {
                        model: piece.modelData.cut ? Math.ceil((piece.width + lane.height) / 6) : 0
                        delegate: Rectangle {
                            required property int index
                            x: index * 6 - lane.height / 2
                            y: -lane.height / 2
                            width: 1.5
                            height: lane.height * 2
                            rotation: 45
                            color: Qt.rgba(1, 0.42, 0.38, 0.55)
                        }
                    }
                }
                Text {
                    visible: (piece.sped || piece.modelData.cut) && piece.width > implicitWidth + 8
                    anchors.centerIn: parent
                    text: piece.modelData.cut ? "Cut" : strip.speedText(piece.modelData.speed)
                    color: "white"
                    style: Text.Outline
                    styleColor: Qt.rgba(0, 0, 0, 0.35)
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: "transparent"
                    visible: piece.selected
                    border.color: "white"
                    border.width: 2
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: segs.select(piece.index)
                }
            }
        }

        Repeater {
            // Suggestions over the pieces: a dashed outline until accepted.
            model: segs ? segs.suggestions : []
            delegate: Item {
                id: hint
                required property var modelData
                readonly property bool selected: segs.selectedSuggestion === modelData.index
                x: strip.xOf(modelData.start)
                width: Math.max(strip.xOf(modelData.end) - x, 4)
                height: lane.height
                z: 3
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 4
                    color: Qt.rgba(1, 0.8, 0.2, hint.selected ? 0.3 : 0.14)
                    border.color: hint.selected ? "#ffe08a" : "transparent"
                    border.width: hint.selected ? 2 : 0
                }
                // A dashed outline: dashes along the top and bottom edges, the short sides solid.
                Repeater {
                    model: hint.selected ? 0 : 2
                    delegate: Row {
                        required property int index
                        x: 4
                        y: index === 0 ? 2 : hint.height - 3.5
                        spacing: 3
                        clip: true
                        width: hint.width - 8
                        Repeater {
                            model: Math.ceil((hint.width - 8) / 7)
                            delegate: Rectangle { width: 4; height: 1.5; color: Qt.rgba(1, 0.8, 0.2, 0.9) }
                        }
                    }
                }
                Repeater {
                    model: hint.selected ? 0 : 2
                    delegate: Rectangle {
                        required property int index
                        x: index === 0 ? 2 : hint.width - 3.5
                        y: 5
                        width: 1.5
                        height: hint.height - 10
                        color: Qt.rgba(1, 0.8, 0.2, 0.9)
                    }
                }
                Text {
                    visible: hint.width > implicitWidth + 10
                    anchors.centerIn: parent
                    text: hint.modelData.cut ? "Cut?" : strip.speedText(hint.modelData.speed) + "?"
                    color: "#ffe08a"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: segs.selectSuggestion(hint.modelData.index)
                    onDoubleClicked: segs.acceptSuggestion(hint.modelData.index)
                    ToolTip.visible: containsMouse
                    ToolTip.delay: 800
                    ToolTip.text: "Nothing happens here. Double-click to accept"
                }
            }
        }

        Repeater {
            // The boundaries between pieces: drag one to move where a piece starts.
            model: segs ? Math.max(segs.segments.length - 1, 0) : 0
            delegate: Item {
                id: boundary
                required property int index
                readonly property real at: segs.segments[index + 1] ? segs.segments[index + 1].start : 0
                x: strip.xOf(at) - width / 2
                width: 10
                height: lane.height
                z: 4
                Rectangle {
                    anchors.centerIn: parent
                    width: 2
                    height: parent.height - 4
                    radius: 1
                    color: grip.containsMouse || grip.pressed ? "white" : Qt.rgba(1, 1, 1, 0.55)
                }
                MouseArea {
                    id: grip
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SizeHorCursor
                    onPositionChanged: mouse => {
                        if (pressed) segs.dragBoundary(boundary.index + 1, strip.timeAt(mapToItem(lane, mouse.x, 0).x));
                    }
                    onReleased: segs.endDrag()
                    onCanceled: segs.endDrag()
                }
            }
        }
    }

    Item {
        id: playhead
        width: 2
        height: lane.y + lane.height - track.y + 6
        y: track.y - 3
        z: 5
        x: strip.trackWidth * Math.min(editor ? editor.time / strip.duration : 0, 1) - 1
        Rectangle { x: -1; y: 0; width: 4; height: parent.height; radius: 2; color: Qt.rgba(0, 0, 0, 0.5) }
        Rectangle { anchors.fill: parent; radius: 1; color: "white" }
    }

    RowLayout {
        id: controls
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: lane.bottom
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
        // The selected piece or suggestion.
        Text {
            objectName: "segmentText"
            visible: strip.segmentChosen
            text: {
                if (!strip.segmentChosen) return "";
                var span = strip.seconds(segs.selectedStart) + " – " + strip.seconds(segs.selectedEnd);
                if (segs.selectedSuggestion >= 0)
                    return "Nothing happens " + span + ": " +
                           (segs.selectedSpeed === 0 ? "cut it?" : "play it " + strip.speedText(segs.selectedSpeed) + "?");
                if (segs.selectedSpeed === 0) return span + " · cut";
                return span + (segs.selectedSpeed === 1 ? " · kept" : " · " + strip.speedText(segs.selectedSpeed));
            }
            color: "#c8c8cc"
            font.pixelSize: 12
            elide: Text.ElideRight
            Layout.maximumWidth: 300
        }
        BarButton {
            visible: segs.selectedSuggestion >= 0
            text: "Accept"
            prominent: true
            implicitHeight: 22
            font.pixelSize: 12
            onClicked: segs.acceptSuggestion(segs.selectedSuggestion)
        }
        BarButton {
            objectName: "speedButton"
            visible: strip.segmentChosen
            text: segs.selectedSuggestion >= 0 ? "Speed" : (segs.selectedSpeed > 0 ? strip.speedText(segs.selectedSpeed) : "Speed")
            chevron: true
            implicitHeight: 22
            font.pixelSize: 12
            tip: "How fast this part plays"
            onClicked: speedMenu.popup(this, 0, -speedMenu.implicitHeight - 4)
            Menu {
                id: speedMenu
                Repeater {
                    model: segs ? segs.speeds : []
                    delegate: MenuItem {
                        required property var modelData
                        implicitHeight: 26
                        font.pixelSize: 13
                        text: strip.speedText(modelData) + (modelData === 1 ? " (normal)" : "")
                        checkable: true
                        checked: segs.selectedSuggestion < 0 && segs.selectedSpeed === modelData
                        enabled: !(segs.selectedSuggestion >= 0 && modelData === 1)
                        onTriggered: segs.setSpeed(modelData)
                    }
                }
            }
        }
        BarButton {
            visible: strip.segmentChosen && segs.selectedSpeed !== 0
            text: "Cut"
            implicitHeight: 22
            font.pixelSize: 12
            tint: "#ff6b61"
            tip: "Leave this part out of the video (Delete)"
            onClicked: segs.setSpeed(0)
        }
        BarButton {
            visible: segs.selected >= 0 && segs.selectedSpeed === 0
            text: "Keep"
            implicitHeight: 22
            font.pixelSize: 12
            onClicked: segs.setSpeed(1)
        }
        BarButton {
            visible: segs.selectedSuggestion >= 0
            text: "Drop"
            implicitHeight: 22
            font.pixelSize: 12
            tip: "Keep this part as it is and stop suggesting it"
            onClicked: segs.dropSuggestion(segs.selectedSuggestion)
        }
        Shortcut {
            sequence: "Delete"
            enabled: strip.segmentChosen
            onActivated: segs.deleteSelected()
        }
        Shortcut {
            sequence: "S"
            onActivated: segs.split(editor.time)
        }
        Text {
            visible: zooms.selected === "" && !strip.segmentChosen
            text: zooms.blocks.length > 0
                  ? "Double-click the strip to add a zoom; drag it or its ends. Press S to split the lower lane at the playhead."
                  : "No zooms. Double-click the strip to add one. Press S to split the lower lane at the playhead."
            color: "#98989f"
            font.pixelSize: 12
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Item { Layout.fillWidth: zooms.selected !== "" || strip.segmentChosen }
        BarButton {
            visible: segs.suggestions.length > 1 && !strip.segmentChosen && zooms.selected === ""
            text: "Accept All " + segs.suggestions.length
            implicitHeight: 22
            font.pixelSize: 12
            tip: "Tighten every suggested stretch"
            onClicked: segs.acceptAllSuggestions()
        }
        BarButton {
            visible: zooms.edited
            text: "Back to Automatic"
            implicitHeight: 22
            font.pixelSize: 12
            onClicked: zooms.resetToAutomatic()
        }
        Shortcut {
            sequences: [StandardKey.Undo]
            onActivated: editor.undo()
        }
        Shortcut {
            sequences: [StandardKey.Redo]
            onActivated: editor.redo()
        }
    }
}
