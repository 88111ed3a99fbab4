// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The editor's toolbar: the background swatches, the zoom level, the tightening of idle stretches,
// the shape, export size, export format and camera bubble menus, trim, more, the export status,
// Save and Copy.
RowLayout {
    id: toolbar
    height: 52
    spacing: 8

    readonly property var aspectLabels: ({"wide": "16:9", "square": "1:1", "tall": "9:16", "source": "Fit"})
    readonly property var resolutionLabels: ({"hd": "1080p", "uhd": "4K"})
    readonly property var tighteningLabels: ({"off": "Off", "speed": "Speed Up", "cut": "Cut"})
    readonly property var formatLabels: ({"mp4": "MP4", "webm": "WebM", "gif": "GIF"})
    readonly property bool gif: editor.look.exportFormat === "gif"
    readonly property var cornerLabels: ({"autoCorner": "Where I put it", "topLeft": "Top left", "topRight": "Top right",
                                          "bottomLeft": "Bottom left", "bottomRight": "Bottom right"})

    component MenuLabel: MenuItem {
        implicitHeight: 28
        font.pixelSize: 13
        // A hidden item of a menu whose choices follow another choice takes no room.
        height: visible ? implicitHeight : 0
    }
    // A small grey heading over a group of choices.
    component MenuHeading: MenuItem {
        enabled: false
        implicitHeight: 24
        height: visible ? implicitHeight : 0
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }

    Row {
        spacing: 5
        Repeater {
            model: editor.look.paletteNames.length + 1
            delegate: AbstractButton {
                id: swatch
                required property int index
                readonly property bool desktop: index === editor.look.paletteNames.length
                readonly property bool on: desktop ? editor.look.backgroundIndex < 0 : editor.look.backgroundIndex === index
                width: 26; height: 18
                hoverEnabled: true
                onClicked: editor.look.setBackground(desktop ? -1 : index)
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: desktop ? "Your desktop picture" : editor.look.paletteNames[index]
                background: Item {}
                contentItem: Item {
                    Image {
                        id: picture
                        anchors.fill: parent
                        anchors.margins: 1
                        source: "image://swatch/" + (swatch.desktop ? "desktop" : swatch.index)
                        sourceSize: Qt.size(48, 32)
                        visible: false
                    }
                    Rectangle {
                        // The picture with rounded corners: an opaque mask drawn over its corners.
                        anchors.fill: parent
                        radius: 5
                        color: "transparent"
                        clip: true
                        Image { anchors.fill: parent; anchors.margins: 1; source: picture.source; sourceSize: picture.sourceSize }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 5
                        color: "transparent"
                        border.width: swatch.on ? 2 : 1
                        border.color: swatch.on ? "white" : (swatch.hovered ? Qt.rgba(1, 1, 1, 0.5) : Qt.rgba(1, 1, 1, 0.15))
                    }
                }
            }
        }
    }

    Segmented {
        labels: editor.zooms.edited ? ["Off", "Subtle", "Auto", "Custom"] : ["Off", "Subtle", "Auto"]
        values: editor.zooms.edited ? ["off", "subtle", "normal", "custom"] : ["off", "subtle", "normal"]
        current: editor.zoomLevel
        tip: "How the camera follows what you do"
        onChosen: value => { if (value !== "custom") editor.zooms.setLevel(value); }
    }

    BarButton {
        objectName: "tighteningButton"
        // A glyph, not a label: the toolbar fits the window's narrowest width.
        glyph: editor.look.tightening === "off" ? "fastForward" : "fastForwardFilled"
        chevron: true
        tip: editor.look.tightening === "off" ? "Suggest speeding up or cutting stretches where nothing happens"
                                         : "Stretches where nothing happens: " + toolbar.tighteningLabels[editor.look.tightening]
        onClicked: tighteningMenu.popup(this, 0, height + 4)
        Menu {
            id: tighteningMenu
            MenuHeading { text: "Idle Stretches" }
            Repeater {
                model: ["off", "speed", "cut"]
                delegate: MenuLabel {
                    required property string modelData
                    text: toolbar.tighteningLabels[modelData]
                    checkable: true
                    checked: editor.look.tightening === modelData
                    onTriggered: editor.look.setTightening(modelData)
                }
            }
            MenuSeparator {}
            MenuLabel {
                objectName: "tightenComputerSoundItem"
                text: "Computer Sound Counts as Activity"
                checkable: true
                checked: editor.look.tightenComputerSound
                onTriggered: editor.look.setTightenComputerSound(checked)
            }
        }
    }

    BarButton {
        objectName: "passwordFieldsButton"
        visible: editor.hasPasswordFields
        glyph: "lock"
        chevron: true
        tip: editor.hidesPasswordFields ? "Password fields: hidden" : "Password fields: shown"
        onClicked: passwordMenu.popup(this, 0, height + 4)
        Menu {
            id: passwordMenu
            MenuLabel {
                objectName: "hidePasswordFieldsItem"
                text: "Hide Password Fields"
                checkable: true
                checked: editor.hidesPasswordFields
                onTriggered: editor.setHidesPasswordFields(checked)
            }
        }
    }
    BarButton {
        objectName: "voiceButton"
        visible: editor.look.hasMicrophone
        glyph: editor.look.enhanceVoice ? "voiceFilled" : "voice"
        chevron: true
        tip: editor.look.enhanceVoice ? "Enhance voice: on" : "Enhance voice: take out background noise and level the narration"
        onClicked: voiceMenu.popup(this, 0, height + 4)
        Menu {
            id: voiceMenu
            MenuLabel {
                objectName: "enhanceVoiceItem"
                text: "Enhance Voice"
                checkable: true
                checked: editor.look.enhanceVoice
                onTriggered: editor.look.setEnhanceVoice(checked)
            }
            MenuLabel {
                objectName: "duckComputerSoundItem"
                text: "Lower Computer Sound While Speaking"
                enabled: editor.look.enhanceVoice
                checkable: true
                checked: editor.look.duckComputerSound
                onTriggered: editor.look.setDuckComputerSound(checked)
            }
        }
    }

    BarButton {
        text: toolbar.aspectLabels[editor.look.aspect]
        chevron: true
        tip: "Shape"
        onClicked: shapeMenu.popup(this, 0, height + 4)
        Menu {
            id: shapeMenu
            Repeater {
                model: ["wide", "square", "tall", "source"]
                delegate: MenuLabel {
                    required property string modelData
                    text: toolbar.aspectLabels[modelData]
                    checkable: true
                    checked: editor.look.aspect === modelData
                    onTriggered: editor.look.setAspect(modelData)
                }
            }
        }
    }

    BarButton {
        text: toolbar.resolutionLabels[editor.look.resolution]
        chevron: true
        tip: "Export size"
        onClicked: sizeMenu.popup(this, 0, height + 4)
        Menu {
            id: sizeMenu
            Repeater {
                model: ["hd", "uhd"]
                delegate: MenuLabel {
                    required property string modelData
                    text: toolbar.resolutionLabels[modelData]
                    checkable: true
                    checked: editor.look.resolution === modelData
                    onTriggered: editor.look.setResolution(modelData)
                }
            }
        }
    }

    BarButton {
        objectName: "exportButton"
        text: toolbar.formatLabels[editor.look.exportFormat]
        chevron: true
        tip: "Export format"
        onClicked: exportMenu.popup(this, 0, height + 4)
        Menu {
            id: exportMenu
            objectName: "exportMenu"
            MenuHeading { text: "Format" }
            Repeater {
                model: ["mp4", "webm", "gif"]
                delegate: MenuLabel {
                    required property string modelData
                    text: toolbar.formatLabels[modelData]
                    checkable: true
                    checked: editor.look.exportFormat === modelData
                    onTriggered: editor.look.setExportFormat(modelData)
                }
            }
            MenuSeparator {}
            MenuHeading { text: "Frame Rate" }
            // As many places as the longest list (a GIF's); the rest hide.
            Repeater {
                model: 4
                delegate: MenuLabel {
                    required property int index
                    readonly property int rate: index < editor.look.exportFrameRates.length ? editor.look.exportFrameRates[index] : 0
                    visible: rate > 0
                    text: rate + " fps"
                    checkable: true
                    checked: editor.look.exportFrameRate === rate
                    onTriggered: editor.look.setExportFrameRate(rate)
                }
            }
            MenuSeparator {}
            MenuHeading { text: "Quality"; visible: !toolbar.gif }
            Repeater {
                model: [["standard", "Standard"], ["high", "High"]]
                delegate: MenuLabel {
                    required property var modelData
                    visible: !toolbar.gif
                    text: modelData[1]
                    checkable: true
                    checked: editor.look.exportQuality === modelData[0]
                    onTriggered: editor.look.setExportQuality(modelData[0])
                }
            }
            MenuHeading { text: "Width"; visible: toolbar.gif }
            Repeater {
                model: editor.look.gifWidths
                delegate: MenuLabel {
                    required property int modelData
                    visible: toolbar.gif
                    text: modelData + " px"
                    checkable: true
                    checked: editor.look.gifWidth === modelData
                    onTriggered: editor.look.setGifWidth(modelData)
                }
            }
            MenuSeparator {}
            MenuLabel { text: "Copy as GIF"; onTriggered: editor.copyAsGif() }
        }
    }

    BarButton {
        visible: editor.look.hasCamera
        glyph: editor.look.cameraVisible ? "personFilled" : "person"
        chevron: true
        tip: "Camera bubble"
        onClicked: cameraMenu.popup(this, 0, height + 4)
        Menu {
            id: cameraMenu
            MenuLabel { text: "Show Camera"; checkable: true; checked: editor.look.cameraVisible; onTriggered: editor.look.setCameraVisible(checked) }
            Menu {
                title: "Corner"
                Repeater {
                    model: ["autoCorner", "topLeft", "topRight", "bottomLeft", "bottomRight"]
                    delegate: MenuLabel {
                        required property string modelData
                        text: toolbar.cornerLabels[modelData]
                        checkable: true
                        checked: editor.look.cameraCorner === modelData
                        onTriggered: editor.look.setCameraCorner(modelData)
                    }
                }
            }
            Menu {
                title: "Size"
                Repeater {
                    model: ["small", "medium", "large"]
                    delegate: MenuLabel {
                        required property string modelData
                        text: modelData.charAt(0).toUpperCase() + modelData.slice(1)
                        checkable: true
                        checked: editor.look.cameraSize === modelData
                        onTriggered: editor.look.setCameraSize(modelData)
                    }
                }
            }
            Menu {
                title: "Shape"
                Repeater {
                    model: [["circle", "Circle"], ["rounded", "Rounded square"]]
                    delegate: MenuLabel {
                        required property var modelData
                        text: modelData[1]
                        checkable: true
                        checked: editor.look.cameraShape === modelData[0]
                        onTriggered: editor.look.setCameraShape(modelData[0])
                    }
                }
            }
            MenuLabel { text: "Mirror"; checkable: true; checked: editor.look.cameraMirror; onTriggered: editor.look.setCameraMirror(checked) }
            MenuLabel { text: "Smaller While Zoomed"; checkable: true; checked: editor.look.cameraShrink; onTriggered: editor.look.setCameraShrink(checked) }
        }
    }

    BarButton {
        glyph: editor.trimmed ? "scissorsFilled" : "scissors"
        tip: "Trim the start and end (Ctrl+T)"
        onClicked: editor.trim()
    }

    BarButton {
        glyph: "more"
        onClicked: moreMenu.popup(this, 0, height + 4)
        Menu {
            id: moreMenu
            MenuLabel { text: "Show Original in File Manager"; onTriggered: editor.showOriginal() }
            MenuLabel { text: "Move Recording to Trash"; onTriggered: editor.deleteRecording() }
        }
    }

    Item { Layout.fillWidth: true }

    // Status
    Row {
        spacing: 6
        visible: editor.statusKind !== "idle"
        Layout.maximumWidth: 320
        clip: true
        Canvas {
            id: ring
            visible: editor.statusKind === "working"
            width: 14; height: 14
            anchors.verticalCenter: parent.verticalCenter
            property real progress: editor.statusProgress
            onProgressChanged: requestPaint()
            onPaint: {
                var c = getContext("2d");
                c.reset();
                c.lineWidth = 2;
                c.strokeStyle = "#48484e";
                c.beginPath(); c.arc(7, 7, 5.5, 0, 2 * Math.PI); c.stroke();
                c.strokeStyle = "#d8d8dc";
                c.beginPath(); c.arc(7, 7, 5.5, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * progress); c.stroke();
            }
        }
        Glyph {
            visible: editor.statusKind === "done" || editor.statusKind === "failed"
            kind: editor.statusKind === "done" ? "check" : "warning"
            color: editor.statusKind === "done" ? "#32d74b" : "#ff9f0a"
            width: 15; height: 15
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: editor.statusText
            color: "#e6e6e6"
            font.pixelSize: 12
            font.family: editor.statusKind === "working" ? "DejaVu Sans Mono" : "Inter"
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    BarButton {
        text: "Save"
        tip: "Export as " + toolbar.formatLabels[editor.look.exportFormat] + " and show the file (Ctrl+S)"
        onClicked: editor.save()
    }
    BarButton {
        objectName: "copyButton"
        text: "Copy"
        prominent: true
        tip: "Export and copy the video, ready to paste (Ctrl+C)"
        onClicked: editor.copy()
    }
}
