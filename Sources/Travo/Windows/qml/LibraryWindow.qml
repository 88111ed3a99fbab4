// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// The library grid on its own, as the snapshot run draws it.
Pane {
    padding: 0
    font.family: "Inter"
    font.pixelSize: 13
    Theme { id: pal; dark: darkAppearance }
    palette.window: pal.window
    palette.windowText: pal.text
    background: Rectangle { color: pal.window }
    LibraryGrid {
        anchors.fill: parent
        model: home
        colors: pal
    }
}
