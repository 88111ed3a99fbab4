// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic

// What the grid shows before the first recording.
Item {
    id: empty
    property Theme colors
    property var keys: []
    // No app may take a key for itself (Wayland): the desktop's own shortcut runs the command.
    property bool desktopShortcut: false

    // Each key its own cap, apart from the next; a cap's padding is a hair's width, so the full
    // stop after the last one sits against it as after a word.
    function cap(k) {
        return "<span style=\"background-color:" + colors.faint + ";\">&#8202;" + k + "&#8202;</span>"
    }
    readonly property string caps: keys.map(cap).join("&nbsp;")

    Column {
        anchors.centerIn: parent
        width: Math.min(320, empty.width)
        spacing: 10
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "video-x-generic-symbolic"
            size: 44
            color: empty.colors.secondaryText
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Your recordings live here"
            color: empty.colors.text
            font.pixelSize: 17
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            lineHeight: 1.25
            readonly property string start: empty.desktopShortcut
                ? "Click the red button, or give <b>zentrope&nbsp;-&#8288;-&#8288;toggle-&#8288;recording</b> a shortcut in your desktop's keyboard settings"
                : "Click the red button or press " + empty.caps
            readonly property string startSpoken: empty.desktopShortcut
                ? "Click the red button, or give zentrope --toggle-recording a shortcut in your desktop's keyboard settings"
                : "Click the red button or press " + empty.keys.join(" ")
            text: start + ". Each recording saves itself and shows up here, ready to copy and share."
            color: empty.colors.secondaryText
            font.pixelSize: 13
            Accessible.name: startSpoken + ". Each recording saves itself and shows up here, ready to copy and share."
        }
    }
}
