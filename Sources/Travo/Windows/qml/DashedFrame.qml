// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// A dashed rounded rectangle, the symbol of an area to record.
Canvas {
    id: frame
    property color color: "black"
    onColorChanged: requestPaint()
    Accessible.ignored: true
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = color
        ctx.lineWidth = 1.6
        ctx.setLineDash([2.2, 2])
        const inset = 2.5
        const w = width - 2 * inset, h = height * 0.72
        const y = (height - h) / 2
        ctx.beginPath()
        ctx.roundedRect(inset, y, w, h, 2.5, 2.5)
        ctx.stroke()
    }
}
