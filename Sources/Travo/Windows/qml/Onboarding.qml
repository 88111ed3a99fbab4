// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The first-run flow: five pages, one per step, with a row of step dots.
Rectangle {
    id: flow
    property var model  // HomeModel
    property Theme colors
    readonly property var onboarding: model.onboarding
    readonly property var permissions: model.permissions
    readonly property var devices: model.devices
    readonly property int step: onboarding.step
    color: colors.window

    // The page's default button, for Return.
    function primary() {
        switch (step) {
        case 0: onboarding.next(); break
        case 4: onboarding.finish(); break
        }
    }
    Keys.onReturnPressed: primary()
    Keys.onEnterPressed: primary()
    // Return reaches the page's default button until the user tabs to another control.
    onVisibleChanged: if (visible) forceActiveFocus()
    Component.onCompleted: if (visible) forceActiveFocus()
    onStepChanged: if (visible) forceActiveFocus()

    Item {
        id: pages
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: dots.top; bottomMargin: 24 }

        Repeater {
            model: 5
            Item {
                id: page
                required property int index
                readonly property bool current: index === flow.step
                width: pages.width
                height: pages.height
                visible: opacity > 0
                opacity: current ? 1 : 0
                x: current ? 0 : (index < flow.step ? -60 : 60)
                Behavior on opacity { enabled: animationsOn; NumberAnimation { duration: 450; easing.type: Easing.OutCubic } }
                Behavior on x { enabled: animationsOn; NumberAnimation { duration: 450; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
                enabled: current

                Loader {
                    anchors.centerIn: parent
                    width: Math.min(500, parent.width - 64)
                    active: page.visible
                    sourceComponent: [welcome, screen, cameraAndMic, accessibility, ready][page.index]
                }
            }
        }
    }

    Row {
        id: dots
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 32 }
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: "Step " + (flow.step + 1) + " of 5"
        Repeater {
            model: 5
            Rectangle {
                required property int index
                width: 8; height: 8; radius: 4
                color: index === flow.step ? flow.colors.accent : Qt.rgba(flow.colors.text.r, flow.colors.text.g, flow.colors.text.b, 0.15)
            }
        }
    }

    component Heading: ColumnLayout {
        id: heading
        property string symbol
        property string title
        property string body
        spacing: 12
        Layout.fillWidth: true
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 76; height: 76; radius: 38
            color: flow.colors.selection
            Symbol {
                anchors.centerIn: parent
                name: heading.symbol
                size: 38
                color: flow.colors.accent
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 6
            horizontalAlignment: Text.AlignHCenter
            text: heading.title
            color: flow.colors.text
            font.pixelSize: 26
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: heading.body
            visible: text !== ""
            color: flow.colors.secondaryText
            font.pixelSize: 14
            lineHeight: 1.2
            wrapMode: Text.WordWrap
        }
    }

    component BottomRow: RowLayout {
        property string primaryText
        property bool primaryProminent: true
        signal primaryClicked()
        property bool showBack: true
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 10
        Item { Layout.fillWidth: true }
        ZButton {
            visible: parent.showBack
            colors: flow.colors
            text: "Back"
            onClicked: flow.onboarding.back()
        }
        ZButton {
            colors: flow.colors
            text: parent.primaryText
            prominent: parent.primaryProminent
            onClicked: parent.primaryClicked()
        }
        Item { Layout.fillWidth: true }
    }

    Component {
        id: welcome
        ColumnLayout {
            spacing: 14
            Heading {
                symbol: "media-record-symbolic"
                title: "Welcome to Zentrope"
                body: "Record your screen and Zentrope does the editing: it zooms in on what you do, keeps the cursor smooth and puts it all on a beautiful background."
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Three quick permissions and you're ready."
                color: flow.colors.text
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            BottomRow {
                showBack: false
                primaryText: "Get started"
                onPrimaryClicked: flow.onboarding.next()
            }
        }
    }

    Component {
        id: screen
        ColumnLayout {
            spacing: 14
            Heading {
                symbol: "screen-shared-symbolic"
                title: "Let Zentrope see your screen"
                body: "Zentrope needs Screen Recording to record anything. It only records when you press Record, and nothing leaves your computer."
            }
            PermissionCard {
                Layout.fillWidth: true
                Layout.topMargin: 6
                colors: flow.colors
                icon: "video-display-symbolic"
                title: "Screen Recording"
                note: "Required"
                granted: flow.permissions.screen
                showExtra: flow.onboarding.askedForScreen && !flow.permissions.screen
                onAction: flow.onboarding.askForScreen()
                // Linux has no switch to flip for this: the display itself did not answer.
                Label {
                    Layout.fillWidth: true
                    text: "Zentrope can't reach your display. Start it from your desktop session, then reopen Zentrope; you'll come straight back here."
                    color: flow.colors.secondaryText
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
                ZButton {
                    colors: flow.colors
                    text: "Reopen Zentrope"
                    onClicked: flow.model.relaunch()
                }
            }
            Label {
                Layout.fillWidth: true
                visible: flow.model.wayland
                horizontalAlignment: Text.AlignHCenter
                text: "Your desktop asks which screen or window to share the first time you record; Zentrope remembers your answer."
                color: flow.colors.secondaryText
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
            BottomRow {
                primaryText: flow.permissions.screen ? "Continue" : "Not now"
                primaryProminent: flow.permissions.screen
                onPrimaryClicked: flow.permissions.screen ? flow.onboarding.next() : flow.onboarding.notNow()
            }
        }
    }

    Component {
        id: cameraAndMic
        ColumnLayout {
            spacing: 14
            Heading {
                symbol: "camera-web-symbolic"
                title: "Add your face and voice"
                body: "Optional. Your camera appears in a bubble you can move around, and your voice is recorded with the screen. Change either any time."
            }
            PermissionCard {
                Layout.fillWidth: true
                Layout.topMargin: 6
                colors: flow.colors
                icon: "camera-video-symbolic"
                title: "Camera"
                note: "Optional"
                granted: flow.permissions.camera
                missingText: flow.devices.cameraMissing
                showExtra: !flow.permissions.camera || missing
                onAction: { flow.devices.requestCamera(); flow.permissions.refresh() }
                Label {
                    Layout.fillWidth: true
                    visible: !flow.permissions.camera && flow.devices.cameraMissing === ""
                    text: "To use your camera, add yourself to the video group (sudo usermod -aG video $USER), then log in again."
                    color: flow.colors.secondaryText
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: flow.devices.cameraMissing !== ""
                    spacing: 10
                    Label {
                        Layout.fillWidth: true
                        text: flow.model.camera === "test-pattern"
                              ? "The bubble shows a moving test pattern. Plug in a camera any time."
                              : "Try the camera bubble with a moving test pattern instead."
                        color: flow.colors.secondaryText
                        font.pixelSize: 12
                        wrapMode: Text.WordWrap
                    }
                    ZButton {
                        visible: flow.model.camera !== "test-pattern"
                        colors: flow.colors
                        text: "Use Test Pattern"
                        onClicked: flow.devices.useTestPattern()
                    }
                }
            }
            PermissionCard {
                Layout.fillWidth: true
                colors: flow.colors
                icon: "audio-input-microphone-symbolic"
                title: "Microphone"
                note: "Optional"
                granted: flow.permissions.microphone
                missingText: flow.devices.microphoneMissing
                showExtra: !missing
                onAction: { flow.devices.requestMicrophone(); flow.permissions.refresh() }
                LevelMeter {
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    colors: flow.colors
                    rules: flow.model
                    level: flow.devices.level
                    active: flow.devices.meterRunning
                }
            }
            BottomRow {
                readonly property bool any: flow.permissions.camera || flow.permissions.microphone
                primaryText: any ? "Continue" : "Skip for now"
                primaryProminent: any
                onPrimaryClicked: flow.onboarding.next()
            }
        }
    }

    Component {
        id: accessibility
        ColumnLayout {
            spacing: 14
            Heading {
                symbol: "input-keyboard-symbolic"
                title: "Zoom in where you type"
                body: flow.model.wayland
                      ? "Optional. With Accessibility, Zentrope zooms in on the text you're typing. It never stores what you type."
                      : "Optional. With Accessibility, Zentrope zooms in on the text you're typing. It never stores what you type. The shortcuts you press show either way."
            }
            PermissionCard {
                Layout.fillWidth: true
                Layout.topMargin: 6
                colors: flow.colors
                icon: "preferences-desktop-accessibility-symbolic"
                title: "Accessibility"
                note: "Recommended"
                granted: flow.permissions.accessibility
                showExtra: !flow.permissions.accessibility
                onAction: flow.model.askForAccessibility()
                Label {
                    Layout.fillWidth: true
                    text: "Allow switches on your desktop's accessibility bus. It comes with at-spi2-core, which most desktops start at login."
                    color: flow.colors.secondaryText
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
            }
            Label {
                Layout.fillWidth: true
                visible: flow.model.wayland
                horizontalAlignment: Text.AlignHCenter
                text: "On Wayland, clicks and shortcuts come from your input devices: add yourself to the input group (sudo usermod -aG input $USER), then log in again."
                color: flow.colors.secondaryText
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
            BottomRow {
                primaryText: flow.permissions.accessibility ? "Continue" : "Skip for now"
                primaryProminent: flow.permissions.accessibility
                onPrimaryClicked: flow.onboarding.next()
            }
        }
    }

    Component {
        id: ready
        ColumnLayout {
            spacing: 14
            Heading {
                symbol: "object-select-symbolic"
                title: "You're ready"
            }
            KeyCaps {
                Layout.alignment: Qt.AlignHCenter
                visible: !flow.model.wayland
                colors: flow.colors
                keys: flow.model.hotkeyCaps
                fontSize: 16
            }
            // Wayland lets no program take a key for itself: the desktop's own shortcut runs the
            // command instead.
            Label {
                Layout.fillWidth: true
                visible: flow.model.wayland
                horizontalAlignment: Text.AlignHCenter
                text: "In your desktop's keyboard settings, add a shortcut that runs:"
                color: flow.colors.secondaryText
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }
            TextEdit {
                Layout.alignment: Qt.AlignHCenter
                visible: flow.model.wayland
                readOnly: true
                selectByMouse: true
                text: "zentrope --toggle-recording"
                color: flow.colors.text
                font.family: "monospace"
                font.pixelSize: 14
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Press the shortcut anywhere, or click the red button in Zentrope. Press the shortcut again to stop."
                color: flow.colors.secondaryText
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }
            BottomRow {
                primaryText: "Start using Zentrope"
                onPrimaryClicked: flow.onboarding.finish()
            }
        }
    }
}
