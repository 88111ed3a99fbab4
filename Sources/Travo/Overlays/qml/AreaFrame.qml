// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Qt5Compat.GraphicalEffects

// The outline around a recorded area: a 2-wide white stroke on the inside of the `ring`
// rectangle (the area grown by 4 on every side) with a small shadow. `ring` is the whole window,
// or where the window fills a screen (Wayland), the ring's place on it.
Item {
    Item {
        x: ring.x
        y: ring.y
        width: ring.width
        height: ring.height
        Rectangle {
            id: outline
            anchors.fill: parent
            visible: false
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(1, 1, 1, 0.85)
            antialiasing: true
        }
        DropShadow {
            anchors.fill: outline
            source: outline
            radius: 2
            samples: 5
            color: Qt.rgba(0, 0, 0, 0.5)
        }
    }
}
