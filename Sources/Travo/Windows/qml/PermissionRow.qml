// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts

// A permission in the settings: a green check when granted, otherwise an empty circle and
// "Allow…".
FormRow {
    id: row
    property bool granted: false
    signal allow()
    Accessible.role: Accessible.Grouping
    Accessible.name: label + (granted ? ", allowed" : ", not allowed")

    Symbol {
        visible: row.granted
        name: "emblem-ok-symbolic"
        size: 18
        color: row.colors.good
    }
    Rectangle {
        visible: !row.granted
        width: 16; height: 16; radius: 8
        color: "transparent"
        border.color: row.colors.secondaryText
        border.width: 1.5
    }
    ZButton {
        visible: !row.granted
        colors: row.colors
        text: "Allow…"
        Accessible.name: "Allow " + row.label
        onClicked: row.allow()
    }
}
