// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The settings form: Recording, Look, Recordings, Permissions. `settings` (SettingsModel) and
// `darkAppearance` come from the window.
Pane {
    id: root
    padding: 0
    font.family: "Inter"
    font.pixelSize: 13
    Theme { id: pal; dark: darkAppearance }
    palette.window: pal.window
    palette.windowText: pal.text
    palette.text: pal.text
    palette.base: pal.raised
    palette.button: pal.control
    palette.buttonText: pal.text
    palette.highlight: pal.accent
    palette.highlightedText: pal.accentText
    palette.toolTipBase: pal.raised
    palette.toolTipText: pal.text
    background: Rectangle { color: pal.window }
    readonly property var permissions: settings ? settings.permissions : null

    // Ctrl+W and Esc close the window, except while Esc cancels a shortcut being recorded.
    Shortcut {
        sequences: ["Ctrl+W", "Escape"]
        enabled: settings && !settings.recording
        onActivated: root.Window.window.close()
    }
    // The whole form's height, for a picture of all of it.
    readonly property real formHeight: form.implicitHeight + 48

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 22

            Section {
                title: "Recording"
                colors: pal
                FormRow {
                    first: true
                    colors: pal
                    label: "Start and stop"
                    showBelow: settings.hotkeyTaken || settings.desktopShortcut
                    ShortcutRecorder {
                        objectName: "shortcutRecorder"
                        visible: !settings.desktopShortcut
                        colors: pal
                        model: settings
                    }
                    below: Label {
                        objectName: settings.desktopShortcut ? "desktopShortcut" : "hotkeyTaken"
                        Layout.fillWidth: true
                        visible: settings.hotkeyTaken || settings.desktopShortcut
                        // Where no app may take a key for itself (Wayland), the desktop's own
                        // keyboard settings run the command that starts and stops.
                        text: settings.desktopShortcut
                              ? "This desktop lets no app take a shortcut for itself. Add a custom shortcut in "
                                + "the desktop's keyboard settings (Settings › Keyboard › Custom Shortcuts on GNOME) "
                                + "that runs:\n" + settings.toggleCommand
                              : "Another app already uses that shortcut. Pick another."
                        color: settings.desktopShortcut ? pal.secondaryText : pal.record
                        font.pixelSize: 12
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                    }
                }
                FormRow {
                    colors: pal
                    label: "Pause hotkey"
                    visible: !settings.desktopShortcut
                    showBelow: settings.pauseHotkeyTaken
                    ShortcutRecorder {
                        objectName: "pauseShortcutRecorder"
                        colors: pal
                        model: settings
                        pause: true
                    }
                    below: Label {
                        objectName: "pauseHotkeyTaken"
                        Layout.fillWidth: true
                        visible: settings.pauseHotkeyTaken
                        text: "Another app already uses that shortcut. Pick another."
                        color: pal.record
                        font.pixelSize: 12
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                    }
                }
                FormRow {
                    colors: pal
                    label: "Count down 3, 2, 1 before recording"
                    ZSwitch {
                        colors: pal
                        checked: settings.countdown
                        Accessible.name: "Count down 3, 2, 1 before recording"
                        onToggled: settings.countdown = checked
                    }
                }
            }

            Section {
                title: "Look"
                colors: pal
                FormRow {
                    first: true
                    colors: pal
                    label: "Cursor size"
                    Slider {
                        id: cursorSize
                        Layout.preferredWidth: 180
                        from: 1.0
                        to: 2.5
                        value: settings.cursorScale
                        Accessible.name: "Cursor size"
                        onMoved: settings.cursorScale = value
                        background: Rectangle {
                            x: cursorSize.leftPadding
                            y: cursorSize.topPadding + cursorSize.availableHeight / 2 - height / 2
                            width: cursorSize.availableWidth
                            height: 4
                            radius: 2
                            color: pal.faint
                            Rectangle {
                                width: cursorSize.visualPosition * parent.width
                                height: parent.height
                                radius: 2
                                color: pal.accent
                            }
                        }
                        handle: Rectangle {
                            x: cursorSize.leftPadding + cursorSize.visualPosition * (cursorSize.availableWidth - width)
                            y: cursorSize.topPadding + cursorSize.availableHeight / 2 - height / 2
                            width: 18; height: 18; radius: 9
                            color: "white"
                            border.color: cursorSize.activeFocus ? pal.accent : pal.controlBorder
                            border.width: cursorSize.activeFocus ? 2 : 1
                        }
                    }
                    Label {
                        Layout.preferredWidth: 34
                        text: settings.cursorScaleText
                        color: pal.secondaryText
                        font.pixelSize: 13
                        horizontalAlignment: Text.AlignRight
                    }
                }
                FormRow {
                    colors: pal
                    label: "Smooth the cursor's movement"
                    ZSwitch {
                        colors: pal
                        checked: settings.smoothing
                        Accessible.name: "Smooth the cursor's movement"
                        onToggled: settings.smoothing = checked
                    }
                }
                FormRow {
                    colors: pal
                    label: "Show keyboard shortcuts on screen"
                    ZSwitch {
                        colors: pal
                        checked: settings.showShortcuts
                        Accessible.name: "Show keyboard shortcuts on screen"
                        onToggled: settings.showShortcuts = checked
                    }
                }
                FormRow {
                    colors: pal
                    label: "Show keys as symbols (⌃ ⌥ ⇧ ⌘)"
                    ZSwitch {
                        colors: pal
                        checked: settings.keySymbols
                        Accessible.name: "Show keys as symbols"
                        onToggled: settings.keySymbols = checked
                    }
                }
                FormRow {
                    colors: pal
                    label: "Press the cursor in on clicks"
                    ZSwitch {
                        colors: pal
                        checked: settings.clickEffect
                        Accessible.name: "Press the cursor in on clicks"
                        onToggled: settings.clickEffect = checked
                    }
                }
                FormRow {
                    colors: pal
                    label: "Motion blur"
                    ZSwitch {
                        colors: pal
                        checked: settings.motionBlur
                        Accessible.name: "Motion blur"
                        onToggled: settings.motionBlur = checked
                    }
                }
            }

            Section {
                title: "Recordings"
                colors: pal
                FormRow {
                    first: true
                    colors: pal
                    label: "Delete originals after export"
                    note: "Finished videos are never deleted. Neither is any recording you haven't exported."
                    ZComboBox {
                        id: keep
                        colors: pal
                        readonly property var days: [7, 30, 0]
                        model: ["After a week", "After a month", "Never"]
                        currentIndex: Math.max(0, days.indexOf(settings.keepDays))
                        Accessible.name: "Delete originals after export"
                        onActivated: index => settings.keepDays = days[index]
                        Layout.preferredWidth: 150
                    }
                }
                FormRow {
                    colors: pal
                    label: "Originals use"
                    Label {
                        text: settings.originalsSize
                        color: pal.secondaryText
                        font.pixelSize: 13
                        Accessible.name: "Originals use " + settings.originalsSize
                    }
                    ZButton {
                        colors: pal
                        text: "Show in File Manager"
                        onClicked: settings.showLibrary()
                    }
                }
                FormRow {
                    colors: pal
                    label: "Open Zentrope at login"
                    ZSwitch {
                        colors: pal
                        checked: settings.launchAtLogin
                        Accessible.name: "Open Zentrope at login"
                        onToggled: settings.launchAtLogin = checked
                    }
                }
            }

            Section {
                title: "Permissions"
                colors: pal
                PermissionRow {
                    first: true
                    colors: pal
                    label: "Screen Recording"
                    note: "Needed to record."
                    granted: root.permissions ? root.permissions.screen : false
                    onAllow: settings.allowScreen()
                }
                PermissionRow {
                    colors: pal
                    label: "Accessibility"
                    note: "Zooms in on typing and shows shortcuts. Typed text is never stored."
                    granted: root.permissions ? root.permissions.accessibility : false
                    onAllow: settings.allowAccessibility()
                }
                PermissionRow {
                    colors: pal
                    label: "Microphone"
                    note: "Only when a microphone is chosen in the main window."
                    granted: root.permissions ? root.permissions.microphone : false
                    onAllow: settings.allowMicrophone()
                }
                PermissionRow {
                    colors: pal
                    label: "Camera"
                    note: "Only when a camera is chosen in the main window."
                    granted: root.permissions ? root.permissions.camera : false
                    onAllow: settings.allowCamera()
                }
            }
        }
    }
}
