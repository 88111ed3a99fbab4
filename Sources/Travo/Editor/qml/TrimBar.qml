// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// The trimming interface over the timeline: two handles for the start and the end, the part
// that stays lit between them, and Cancel / Trim.
Item {
    id: bar
    property var editor
    readonly property real duration: Math.max(editor ? editor.length : 1, 0.01)
    property real start: 0
    property real end: duration
    implicitHeight: 38 + 10 + 22

    function reset() { start = editor.trimStart; end = editor.trimEnd; }
    onVisibleChanged: if (visible) reset()

    Rectangle {
        id: track
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: 38
        radius: 7
        color: Qt.rgba(1, 1, 1, 0.06)

        Rectangle {
            x: track.width * bar.start / bar.duration
            width: track.width * (bar.end - bar.start) / bar.duration
            height: parent.height
            color: Qt.rgba(1, 0.8, 0.2, 0.16)
            border.color: "#ffcc33"
            border.width: 2
            radius: 6
        }
        Rectangle {
            width: 2; height: parent.height + 6; y: -3; radius: 1; color: "white"
            x: track.width * Math.min(editor.time / bar.duration, 1) - 1
        }

        Repeater {
            model: 2
            delegate: Rectangle {
                id: handle
                required property int index
                readonly property bool isStart: index === 0
                width: 12
                height: track.height + 8
                y: -4
                radius: 4
                color: "#ffcc33"
                x: (isStart ? track.width * bar.start / bar.duration - width
                            : track.width * bar.end / bar.duration)
                Rectangle { anchors.centerIn: parent; width: 2; height: parent.height * 0.4; radius: 1; color: "#6b5200" }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    cursorShape: Qt.SizeHorCursor
                    onPositionChanged: mouse => {
                        if (!pressed) return;
                        var x = mapToItem(track, mouse.x, 0).x;
                        var t = bar.duration * Math.max(0, Math.min(x, track.width)) / track.width;
                        if (handle.isStart) bar.start = Math.min(t, bar.end - 0.1);
                        else bar.end = Math.max(t, bar.start + 0.1);
                        editor.scrub(handle.isStart ? bar.start : bar.end);
                    }
                    onReleased: editor.endScrub()
                    onCanceled: editor.endScrub()
                }
            }
        }
    }

    Row {
        anchors.top: track.bottom
        anchors.topMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 12
        spacing: 8
        Text {
            text: bar.start.toFixed(1) + " s – " + bar.end.toFixed(1) + " s"
            color: "#98989f"
            font.pixelSize: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        BarButton { text: "Cancel"; implicitHeight: 22; font.pixelSize: 12; onClicked: editor.cancelTrim() }
        BarButton { text: "Trim"; prominent: true; implicitHeight: 22; font.pixelSize: 12; onClicked: editor.confirmTrim(bar.start, bar.end) }
    }
}
