// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A camera or microphone chooser: a button with the device's symbol and name that opens the list
// of choices; an "Allow" button instead while access is not granted.
Item {
    id: menu
    property string onIcon
    property string offIcon
    property string offLabel
    property string selection
    property var devices: []
    property string defaultName
    property bool allowed: true
    // Said instead of offering "Allow" where allowing cannot help (no sound server to ask).
    property string blockedLabel: ""
    property Theme colors
    property var rules  // the home model: deviceChoices, deviceLabel
    property string accessibleKind
    signal chosen(string value)
    signal allow()

    implicitHeight: 34
    readonly property bool isOn: selection !== ""
    readonly property string label: rules ? rules.deviceLabel(selection, offLabel, devices, defaultName) : offLabel

    RowLayout {
        anchors.fill: parent
        spacing: 8
        visible: !menu.allowed
        Symbol {
            name: menu.offIcon
            color: menu.colors.secondaryText
        }
        Label {
            text: menu.blockedLabel !== "" ? menu.blockedLabel : menu.offLabel
            color: menu.colors.secondaryText
            font.pixelSize: 13
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        ZButton {
            visible: menu.blockedLabel === ""
            colors: menu.colors
            text: "Allow"
            Accessible.name: "Allow " + menu.accessibleKind
            onClicked: menu.allow()
        }
    }

    Button {
        id: button
        anchors.fill: parent
        visible: menu.allowed
        Accessible.name: menu.accessibleKind + ": " + menu.label
        Accessible.role: Accessible.ComboBox
        hoverEnabled: true
        onClicked: popup.open()
        Keys.onSpacePressed: popup.open()
        background: Rectangle {
            radius: 8
            color: button.down ? menu.colors.selection : menu.colors.control
            border.color: button.activeFocus ? menu.colors.accent : menu.colors.controlBorder
            border.width: button.activeFocus ? 2 : 1
        }
        contentItem: RowLayout {
            spacing: 8
            Symbol {
                name: menu.isOn ? menu.onIcon : menu.offIcon
                color: menu.isOn ? menu.colors.text : menu.colors.secondaryText
                Layout.leftMargin: 2
            }
            Label {
                text: menu.label
                color: menu.isOn ? menu.colors.text : menu.colors.secondaryText
                font.pixelSize: 13
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Symbol {
                name: "pan-down-symbolic"
                size: 12
                color: menu.colors.secondaryText
            }
        }
    }

    Popup {
        id: popup
        y: menu.height + 4
        width: menu.width
        padding: 4
        focus: true
        background: Rectangle {
            radius: 8
            color: menu.colors.raised
            border.color: menu.colors.controlBorder
        }
        contentItem: Column {
            Repeater {
                model: menu.rules ? menu.rules.deviceChoices(menu.offLabel, menu.devices, menu.defaultName) : []
                Loader {
                    required property var modelData
                    width: parent.width
                    sourceComponent: modelData.divider ? divider : choice
                    Component {
                        id: divider
                        Item {
                            height: 9
                            Rectangle { anchors.centerIn: parent; width: parent.width - 8; height: 1; color: menu.colors.separator }
                        }
                    }
                    Component {
                        id: choice
                        ItemDelegate {
                            id: row
                            text: modelData.label
                            highlighted: modelData.value === menu.selection
                            Accessible.name: modelData.label
                            onClicked: {
                                popup.close()
                                menu.chosen(modelData.value)
                            }
                            background: Rectangle {
                                radius: 6
                                color: row.hovered || row.activeFocus ? menu.colors.selection : "transparent"
                            }
                            contentItem: RowLayout {
                                spacing: 6
                                Symbol {
                                    name: "object-select-symbolic"
                                    size: 12
                                    color: menu.colors.text
                                    opacity: row.highlighted ? 1 : 0
                                }
                                Label {
                                    text: row.text
                                    color: menu.colors.text
                                    font.pixelSize: 13
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
