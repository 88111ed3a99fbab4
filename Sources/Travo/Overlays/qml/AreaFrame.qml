import QtQuick
import Qt5Compat.GraphicalEffects

// The outline around a recorded area: a 2-wide white stroke on the inside of the window's edge
// with a small shadow; the window is 4 larger than the area on every side.
Item {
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
