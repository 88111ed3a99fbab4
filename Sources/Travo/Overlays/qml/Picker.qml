// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Qt5Compat.GraphicalEffects
import Zentrope.Overlays

// One display's picker overlay. `overlay` (PickerOverlay) gives the highlight in this display's
// own coordinates, its label and the instruction line.
Item {
    id: root

    SystemPalette { id: system }
    readonly property color accent: system.highlight
    readonly property rect hole: overlay.hasHighlight ? overlay.highlightRect : Qt.rect(0, 0, 0, 0)

    OverlayBackdrop {
        anchors.fill: parent
        image: overlay.backdrop
        dim: 0.32
        hole: root.hole
        holeRadius: overlay.highlightRadius
    }

    // The white ring 1.5 outside the highlight, 3 wide, with room around it for the glow.
    Item {
        id: ring
        readonly property real pad: 28
        visible: false
        x: root.hole.x - 3 - pad
        y: root.hole.y - 3 - pad
        width: root.hole.width + 6 + 2 * pad
        height: root.hole.height + 6 + 2 * pad
        Rectangle {
            x: ring.pad
            y: ring.pad
            width: root.hole.width + 6
            height: root.hole.height + 6
            radius: overlay.highlightRadius + 3
            color: "transparent"
            border.width: 3
            border.color: "white"
            antialiasing: true
        }
    }
    Glow {
        visible: overlay.hasHighlight
        anchors.fill: ring
        source: ring
        radius: 12
        samples: 25
        spread: 0.15
        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.8)
    }

    Pill {
        visible: overlay.hasHighlight
        large: true
        text: overlay.label
        x: Math.round(root.hole.x + (root.hole.width - width) / 2)
        y: Math.round(root.hole.y + (root.hole.height - height) / 2)
    }

    Pill {
        text: overlay.instruction
        x: Math.round((root.width - width) / 2)
        y: Math.round(root.height - 90 - height / 2)
    }
}
