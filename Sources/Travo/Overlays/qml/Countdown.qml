// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Qt5Compat.GraphicalEffects
import Zentrope.Overlays

// The 3-2-1 counter: a dark translucent disc of 180 in a 220 window, the number in the middle.
Item {
    id: root

    // The 220 x 220 counter: the whole window, or on a full-screen layer (where windows can't be
    // placed) the square at model.boxOrigin.
    Item {
        x: model.boxOrigin.x
        y: model.boxOrigin.y
        width: 220
        height: 220

        // A plain item around the picture, so that the blur renders it into its own texture rather
        // than asking the painted item for one.
        Item {
            id: under
            anchors.fill: parent
            OverlayBackdrop {
                anchors.fill: parent
                image: model.backdrop
            }
        }

        // Where the desktop's picture is known, the disc frosts it: blurred inside the circle.
        FastBlur {
            id: frosted
            anchors.fill: under
            source: under
            radius: 40
            visible: false
        }
        Item {
            id: circle
            anchors.fill: parent
            visible: false
            Rectangle { anchors.centerIn: parent; width: 180; height: 180; radius: 90; antialiasing: true }
        }
        OpacityMask {
            anchors.fill: under
            source: frosted
            maskSource: circle
        }

        Rectangle {
            id: disc
            visible: false
            anchors.centerIn: parent
            width: 180
            height: 180
            radius: 90
            color: Qt.rgba(0.12, 0.12, 0.13, 0.82)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.15)
            antialiasing: true
        }
        DropShadow {
            anchors.fill: disc
            source: disc
            radius: 24
            samples: 49
            verticalOffset: 10
            color: Qt.rgba(0, 0, 0, 0.35)
            transparentBorder: true
        }

        Text {
            id: number
            anchors.centerIn: parent
            text: model.value
            color: "white"
            font.family: "Inter"
            font.pixelSize: 96
            font.weight: Font.DemiBold

            // Each new number springs in over the old place.
            Connections {
                target: model
                function onValueChanged() { arrival.restart() }
            }
            ParallelAnimation {
                id: arrival
                NumberAnimation { target: number; property: "scale"; from: 0.6; to: 1; duration: 300; easing.type: Easing.OutBack; easing.overshoot: 1.4 }
                NumberAnimation { target: number; property: "opacity"; from: 0; to: 1; duration: 180 }
            }
        }
    }
}
