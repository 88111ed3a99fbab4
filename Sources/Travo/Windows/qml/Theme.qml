// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// The windows' colours for the light and the dark appearance.
QtObject {
    property bool dark: false
    readonly property color window: dark ? "#1e1e20" : "#fafafb"
    readonly property color panel: dark ? "#28282b" : "#f0f0f3"
    readonly property color raised: dark ? "#333337" : "#ffffff"
    readonly property color control: dark ? "#3a3a3f" : "#ffffff"
    readonly property color controlBorder: dark ? "#4a4a50" : "#d4d4da"
    readonly property color text: dark ? "#f2f2f5" : "#1d1d21"
    readonly property color secondaryText: dark ? "#a2a2aa" : "#66666e"
    readonly property color separator: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.09)
    readonly property color accent: dark ? "#78aeed" : "#2f74d0"
    readonly property color accentText: dark ? "#0c1d36" : "#ffffff"
    readonly property color selection: dark ? Qt.rgba(0.47, 0.68, 0.93, 0.22) : Qt.rgba(0.18, 0.45, 0.82, 0.12)
    readonly property color record: dark ? "#e5414a" : "#d92832"
    readonly property color good: dark ? "#57d07e" : "#1f9a4b"
    readonly property color warning: dark ? "#f5c244" : "#c98a00"
    readonly property color placeholder: dark ? "#2f2f33" : "#e6e6ea"
    readonly property color faint: Qt.rgba(text.r, text.g, text.b, 0.09)
}
