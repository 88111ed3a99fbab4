// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Qt5Compat.GraphicalEffects
import Zentrope.Overlays

// The camera bubble: a black disc of 172 inset 14 with a soft shadow, the live picture in the
// same circle, and a faint white border.
Item {
    id: root

    Rectangle {
        id: disc
        visible: false
        x: 14
        y: 14
        width: 172
        height: 172
        radius: 86
        color: "black"
        antialiasing: true
    }
    DropShadow {
        anchors.fill: disc
        source: disc
        radius: 10
        samples: 21
        verticalOffset: 4
        color: Qt.rgba(0, 0, 0, 0.4)
        transparentBorder: true
    }

    RoundFrame {
        anchors.fill: disc
        frame: model.frame
    }

    Rectangle {
        anchors.fill: disc
        radius: 86
        color: "transparent"
        border.width: 1.5
        border.color: Qt.rgba(1, 1, 1, 0.25)
        antialiasing: true
    }
}
