// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zentrope.Windows 1.0

// The left-hand panel of the home window: what to record, camera, microphone, computer sound,
// the record button with the hotkey, and Settings.
Rectangle {
    id: panel
    property var model  // HomeModel
    property Theme colors
    readonly property var devices: model.devices
    color: colors.panel

    Rectangle {
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: 1
        color: panel.colors.separator
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        Label {
            text: "New recording"
            color: panel.colors.text
            font.pixelSize: 20
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
        }

        // Mode tiles.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [
                    { mode: "screen", label: "Screen", icon: "video-display-symbolic" },
                    { mode: "window", label: "Window", icon: "focus-windows-symbolic" },
                    { mode: "area", label: "Area", icon: "" }
                ]
                AbstractButton {
                    id: tile
                    required property var modelData
                    readonly property bool selected: panel.model.recordMode === modelData.mode
                    Layout.fillWidth: true
                    Layout.preferredWidth: 80
                    Layout.preferredHeight: 64
                    checkable: true
                    checked: selected
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checked: selected
                    onClicked: panel.model.recordMode = modelData.mode
                    background: Rectangle {
                        radius: 10
                        color: tile.selected ? panel.colors.selection : panel.colors.control
                        border.color: tile.selected || tile.activeFocus ? panel.colors.accent : panel.colors.controlBorder
                        border.width: tile.selected || tile.activeFocus ? 2 : 1
                    }
                    contentItem: Column {
                        spacing: 6
                        topPadding: 10
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: tile.modelData.icon !== ""
                            name: tile.modelData.icon
                            size: 20
                            color: tile.selected ? panel.colors.accent : panel.colors.text
                        }
                        DashedFrame {
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: tile.modelData.icon === ""
                            width: 20
                            height: 20
                            color: tile.selected ? panel.colors.accent : panel.colors.text
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tile.modelData.label
                            color: tile.selected ? panel.colors.accent : panel.colors.text
                            font.pixelSize: 12
                            font.weight: tile.selected ? Font.DemiBold : Font.Normal
                        }
                    }
                }
            }
        }

        // Camera.
        DeviceMenu {
            Layout.fillWidth: true
            colors: panel.colors
            rules: panel.model
            accessibleKind: "Camera"
            onIcon: "camera-video-symbolic"
            offIcon: "camera-disabled-symbolic"
            offLabel: "No camera"
            selection: panel.model.camera
            devices: panel.devices.cameras
            defaultName: panel.devices.defaultCamera
            allowed: panel.devices.cameraAllowed
            onChosen: value => panel.model.camera = value
            onAllow: panel.devices.requestCamera()
        }
        Rectangle {
            id: preview
            Layout.fillWidth: true
            Layout.preferredHeight: width * 9 / 16
            radius: 10
            color: panel.colors.placeholder
            readonly property bool live: panel.devices.cameraRunning && panel.devices.showing && panel.model.camera !== ""
            Accessible.role: Accessible.Graphic
            Accessible.name: live ? "Camera preview" : "Camera off"
            ImageView {
                anchors.fill: parent
                visible: preview.live
                image: panel.devices.preview
                radius: 10
                mirror: true
            }
            Column {
                anchors.centerIn: parent
                spacing: 6
                visible: !preview.live
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "camera-disabled-symbolic"
                    size: 22
                    color: panel.colors.secondaryText
                }
                Label {
                    text: "Camera off"
                    color: panel.colors.secondaryText
                    font.pixelSize: 12
                }
            }
        }

        // Microphone.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            DeviceMenu {
                Layout.fillWidth: true
                colors: panel.colors
                rules: panel.model
                accessibleKind: "Microphone"
                onIcon: "audio-input-microphone-symbolic"
                offIcon: "microphone-disabled-symbolic"
                offLabel: "No microphone"
                selection: panel.model.microphone
                devices: panel.devices.microphones
                defaultName: panel.devices.defaultMicrophone
                allowed: panel.devices.microphoneAllowed
                // Here the microphones are the sound server's: without one there is nothing to allow.
                blockedLabel: "No sound server"
                onChosen: value => panel.model.microphone = value
                onAllow: panel.devices.requestMicrophone()
            }
            LevelMeter {
                Layout.fillWidth: true
                Layout.leftMargin: 2
                Layout.rightMargin: 2
                colors: panel.colors
                rules: panel.model
                level: panel.devices.level
                active: panel.devices.meterRunning
            }
        }

        // Computer sound.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Symbol {
                name: panel.model.systemAudio ? "audio-volume-high-symbolic" : "audio-volume-muted-symbolic"
                color: panel.model.systemAudio ? panel.colors.text : panel.colors.secondaryText
                Layout.leftMargin: 2
            }
            Label {
                text: "Computer sound"
                color: panel.colors.text
                font.pixelSize: 13
                Layout.fillWidth: true
            }
            ZSwitch {
                colors: panel.colors
                checked: panel.model.systemAudio
                Accessible.name: "Computer sound"
                onToggled: panel.model.systemAudio = checked
            }
        }

        Item { Layout.fillHeight: true }

        // Record.
        Button {
            id: recordButton
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            // While recording (where no tray icon may show it) the button stops, with the time.
            text: panel.model.recording ? "Stop  " + panel.model.elapsed : "Start recording"
            Accessible.name: panel.model.recording ? "Stop recording" : "Start recording"
            onClicked: panel.model.record()
            Keys.onReturnPressed: panel.model.record()
            background: Rectangle {
                radius: 22
                color: recordButton.down ? Qt.darker(panel.colors.record, 1.15) : panel.colors.record
                border.color: recordButton.activeFocus ? panel.colors.accent : "transparent"
                border.width: 2
            }
            contentItem: Item {
              Row {
                anchors.centerIn: parent
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12; height: 12; radius: panel.model.recording ? 2 : 6
                    color: "white"
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: recordButton.text
                    color: "white"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
              }
            }
        }
        // While recording: pause, and resume (the time beside Stop stands still meanwhile).
        Button {
            id: pauseButton
            visible: panel.model.recording
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            text: panel.model.paused ? "Resume" : "Pause"
            Accessible.name: panel.model.paused ? "Resume recording" : "Pause recording"
            onClicked: panel.model.togglePause()
            Keys.onReturnPressed: panel.model.togglePause()
        }
        KeyCaps {
            Layout.alignment: Qt.AlignHCenter
            // No app may hold a shortcut on Wayland: the desktop's own runs the toggle command.
            visible: !panel.model.wayland
            // Held by another program: shown, but as not working.
            opacity: panel.model.hotkeyTaken ? 0.45 : 1
            colors: panel.colors
            keys: panel.model.hotkeyCaps
        }
        Label {
            objectName: "hotkeyTaken"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: panel.width - 48
            visible: !panel.model.wayland && panel.model.hotkeyTaken
            text: "Another app uses this shortcut, so it does nothing now. Pick another in Settings."
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: panel.colors.secondaryText
            font.pixelSize: 12
        }

        Button {
            id: settingsButton
            Layout.alignment: Qt.AlignHCenter
            text: "Settings"
            flat: true
            Accessible.name: "Settings"
            onClicked: panel.model.openSettings()
            background: Rectangle {
                radius: 8
                color: settingsButton.hovered || settingsButton.down ? panel.colors.faint : "transparent"
                border.color: settingsButton.activeFocus ? panel.colors.accent : "transparent"
                border.width: 2
            }
            contentItem: Row {
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "emblem-system-symbolic"
                    color: panel.colors.secondaryText
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: settingsButton.text
                    color: panel.colors.secondaryText
                    font.pixelSize: 13
                }
            }
        }
    }
}
