// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// The microphone's level as a row of small capsules: green, then yellow, then red at the top.
Item {
    id: meter
    property real level: 0
    property bool active: false
    property int count: 16
    property Theme colors
    property var rules  // the home model: barState(i, count, level, active)
    implicitHeight: 6
    opacity: active ? 1 : 0.6
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Microphone level"

    property real shown: level
    Behavior on shown { enabled: animationsOn; NumberAnimation { duration: 60; easing.type: Easing.Linear } }

    Row {
        anchors.fill: parent
        spacing: 2
        Repeater {
            model: meter.count
            Rectangle {
                required property int index
                width: (meter.width - 2 * (meter.count - 1)) / meter.count
                height: meter.height
                radius: height / 2
                readonly property string state_: meter.rules ? meter.rules.barState(index, meter.count, meter.shown, meter.active) : ""
                color: state_ === "red" ? "#e5414a" : state_ === "yellow" ? "#f0b429" : state_ === "green" ? "#3cc26b"
                                                                                                             : meter.colors.faint
            }
        }
    }
}
