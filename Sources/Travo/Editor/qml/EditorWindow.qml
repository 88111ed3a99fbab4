import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Zentrope.Editor 1.0

// The editor window: the toolbar, the player (the finished video, rendered by the engine), and
// the zoom strip or, while trimming, the trim handles. Always dark.
ApplicationWindow {
    id: window
    minimumWidth: 820
    minimumHeight: 560
    color: "#1c1c1e"
    visible: false

    readonly property var aspectLabels: ({"wide": "16:9", "square": "1:1", "tall": "9:16", "source": "Fit"})
    readonly property var resolutionLabels: ({"hd": "1080p", "uhd": "4K"})
    readonly property var formatLabels: ({"mp4": "MP4", "webm": "WebM", "gif": "GIF"})
    readonly property bool gif: editor.exportFormat === "gif"
    readonly property var cornerLabels: ({"autoCorner": "Where I put it", "topLeft": "Top left", "topRight": "Top right",
                                          "bottomLeft": "Bottom left", "bottomRight": "Bottom right"})

    palette.window: "#2a2a2e"
    palette.base: "#2a2a2e"
    palette.text: "#f0f0f0"
    palette.windowText: "#f0f0f0"
    palette.buttonText: "#f0f0f0"
    palette.button: "#2c2c30"
    palette.highlight: "#6a4cf5"
    palette.highlightedText: "white"
    // A hovered menu item is drawn on `light` (pressed on `midlight`) in highlightedText.
    palette.light: "#6a4cf5"
    palette.midlight: "#5b3fd9"
    palette.toolTipBase: "#3a3a3f"
    palette.toolTipText: "#f0f0f0"
    font.family: "Inter"

    Shortcut { sequence: "Ctrl+T"; onActivated: editor.trim() }
    Shortcut { sequence: "Ctrl+S"; onActivated: editor.save() }
    Shortcut { sequence: "Ctrl+C"; onActivated: editor.copy() }
    Shortcut { sequence: "Ctrl+Shift+C"; onActivated: editor.copyAsGif() }
    Shortcut { sequence: "Space"; onActivated: editor.togglePlay() }
    Shortcut { sequence: "Left"; onActivated: editor.stepFrames(-1) }
    Shortcut { sequence: "Right"; onActivated: editor.stepFrames(1) }
    Shortcut { sequence: "Shift+Left"; onActivated: editor.stepSeconds(-1) }
    Shortcut { sequence: "Shift+Right"; onActivated: editor.stepSeconds(1) }
    Shortcut { sequence: "Ctrl+W"; onActivated: window.close() }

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

    // --- toolbar ---
    RowLayout {
        id: toolbar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: 52
        spacing: 8

        Row {
            spacing: 5
            Repeater {
                model: editor.paletteNames().length + 1
                delegate: AbstractButton {
                    id: swatch
                    required property int index
                    readonly property bool desktop: index === editor.paletteNames().length
                    readonly property bool on: desktop ? editor.backgroundIndex < 0 : editor.backgroundIndex === index
                    width: 26; height: 18
                    hoverEnabled: true
                    onClicked: editor.setBackground(desktop ? -1 : index)
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: desktop ? "Your desktop picture" : editor.paletteNames()[index]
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
            labels: editor.edited ? ["Off", "Subtle", "Auto", "Custom"] : ["Off", "Subtle", "Auto"]
            values: editor.edited ? ["off", "subtle", "normal", "custom"] : ["off", "subtle", "normal"]
            current: editor.zoomLevel
            tip: "How the camera follows what you do"
            onChosen: value => { if (value !== "custom") editor.setLevel(value); }
        }

        BarButton {
            text: window.aspectLabels[editor.aspect]
            chevron: true
            tip: "Shape"
            onClicked: shapeMenu.popup(this, 0, height + 4)
            Menu {
                id: shapeMenu
                Repeater {
                    model: ["wide", "square", "tall", "source"]
                    delegate: MenuLabel {
                        required property string modelData
                        text: window.aspectLabels[modelData]
                        checkable: true
                        checked: editor.aspect === modelData
                        onTriggered: editor.setAspect(modelData)
                    }
                }
            }
        }

        BarButton {
            text: window.resolutionLabels[editor.resolution]
            chevron: true
            tip: "Export size"
            onClicked: sizeMenu.popup(this, 0, height + 4)
            Menu {
                id: sizeMenu
                Repeater {
                    model: ["hd", "uhd"]
                    delegate: MenuLabel {
                        required property string modelData
                        text: window.resolutionLabels[modelData]
                        checkable: true
                        checked: editor.resolution === modelData
                        onTriggered: editor.setResolution(modelData)
                    }
                }
            }
        }

        BarButton {
            objectName: "exportButton"
            text: window.formatLabels[editor.exportFormat]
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
                        text: window.formatLabels[modelData]
                        checkable: true
                        checked: editor.exportFormat === modelData
                        onTriggered: editor.setExportFormat(modelData)
                    }
                }
                MenuSeparator {}
                MenuHeading { text: "Frame Rate" }
                // As many places as the longest list (a GIF's); the rest hide.
                Repeater {
                    model: 4
                    delegate: MenuLabel {
                        required property int index
                        readonly property int rate: index < editor.exportFrameRates.length ? editor.exportFrameRates[index] : 0
                        visible: rate > 0
                        text: rate + " fps"
                        checkable: true
                        checked: editor.exportFrameRate === rate
                        onTriggered: editor.setExportFrameRate(rate)
                    }
                }
                MenuSeparator {}
                MenuHeading { text: "Quality"; visible: !window.gif }
                Repeater {
                    model: [["standard", "Standard"], ["high", "High"]]
                    delegate: MenuLabel {
                        required property var modelData
                        visible: !window.gif
                        text: modelData[1]
                        checkable: true
                        checked: editor.exportQuality === modelData[0]
                        onTriggered: editor.setExportQuality(modelData[0])
                    }
                }
                MenuHeading { text: "Width"; visible: window.gif }
                Repeater {
                    model: editor.gifWidths
                    delegate: MenuLabel {
                        required property int modelData
                        visible: window.gif
                        text: modelData + " px"
                        checkable: true
                        checked: editor.gifWidth === modelData
                        onTriggered: editor.setGifWidth(modelData)
                    }
                }
                MenuSeparator {}
                MenuLabel { text: "Copy as GIF"; onTriggered: editor.copyAsGif() }
            }
        }

        BarButton {
            visible: editor.hasCamera
            glyph: editor.cameraVisible ? "personFilled" : "person"
            chevron: true
            tip: "Camera bubble"
            onClicked: cameraMenu.popup(this, 0, height + 4)
            Menu {
                id: cameraMenu
                MenuLabel { text: "Show Camera"; checkable: true; checked: editor.cameraVisible; onTriggered: editor.setCameraVisible(checked) }
                Menu {
                    title: "Corner"
                    Repeater {
                        model: ["autoCorner", "topLeft", "topRight", "bottomLeft", "bottomRight"]
                        delegate: MenuLabel {
                            required property string modelData
                            text: window.cornerLabels[modelData]
                            checkable: true
                            checked: editor.cameraCorner === modelData
                            onTriggered: editor.setCameraCorner(modelData)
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
                            checked: editor.cameraSize === modelData
                            onTriggered: editor.setCameraSize(modelData)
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
                            checked: editor.cameraShape === modelData[0]
                            onTriggered: editor.setCameraShape(modelData[0])
                        }
                    }
                }
                MenuLabel { text: "Mirror"; checkable: true; checked: editor.cameraMirror; onTriggered: editor.setCameraMirror(checked) }
                MenuLabel { text: "Smaller While Zoomed"; checkable: true; checked: editor.cameraShrink; onTriggered: editor.setCameraShrink(checked) }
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
            tip: "Export as " + window.formatLabels[editor.exportFormat] + " and show the file (Ctrl+S)"
            onClicked: editor.save()
        }
        BarButton {
            text: "Copy"
            prominent: true
            tip: "Export and copy the video, ready to paste (Ctrl+C)"
            onClicked: editor.copy()
        }
    }

    // --- player ---
    Item {
        id: stage
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        anchors.bottom: lower.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4
        anchors.bottomMargin: 16

        readonly property real aspect: editor.canvas.width > 0 ? editor.canvas.width / editor.canvas.height : 16 / 9
        Item {
            id: frame
            width: Math.min(stage.width, stage.height * stage.aspect)
            height: width / stage.aspect
            anchors.centerIn: parent

            Rectangle { anchors.fill: parent; color: "black"; radius: 10 }
            PlayerView {
                id: view
                anchors.fill: parent
                model: editor
            }
            // Rounded corners: the window's colour over the four corners of the picture.
            Repeater {
                model: 4
                delegate: Image {
                    required property int index
                    width: 10; height: 10
                    x: index % 2 === 1 ? frame.width - width : 0
                    y: index >= 2 ? frame.height - height : 0
                    rotation: [0, 90, 270, 180][index]
                    sourceSize: Qt.size(20, 20)
                    source: "data:image/svg+xml;utf8," + encodeURIComponent(
                                "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>" +
                                "<path d='M0 0 H10 A10 10 0 0 0 0 10 Z' fill='" + window.color + "'/></svg>")
                }
            }

            HoverHandler { id: over }
            TapHandler { onTapped: editor.togglePlay() }

            // Floating playback controls.
            Rectangle {
                id: controlsPill
                opacity: (over.hovered || !editor.playing) && !editor.trimming ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150 } }
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 14
                width: pillRow.implicitWidth + 20
                height: 32
                radius: 16
                color: Qt.rgba(0.11, 0.11, 0.12, 0.78)
                border.color: Qt.rgba(1, 1, 1, 0.1)
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 10
                    AbstractButton {
                        width: 20; height: 20
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: editor.togglePlay()
                        contentItem: Glyph { kind: editor.playing ? "pause" : "play"; color: "white" }
                        background: Item {}
                    }
                    Text {
                        text: Qt.formatTime(new Date(0, 0, 0, 0, 0, Math.floor(editor.time)), "m:ss") + " / " +
                              Qt.formatTime(new Date(0, 0, 0, 0, 0, Math.round(editor.length)), "m:ss")
                        color: "white"
                        font.pixelSize: 12
                        font.family: "DejaVu Sans Mono"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            AbstractButton {
                opacity: controlsPill.opacity
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 14
                width: 32; height: 32
                onClicked: window.visibility === Window.FullScreen ? window.showNormal() : window.showFullScreen()
                background: Rectangle { radius: 16; color: Qt.rgba(0.11, 0.11, 0.12, 0.78); border.color: Qt.rgba(1, 1, 1, 0.1) }
                contentItem: Item { Glyph { anchors.centerIn: parent; width: 14; height: 14; kind: "fullscreen"; color: "white" } }
            }
        }
    }

    // --- zoom strip or trim handles ---
    Item {
        id: lower
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 18
        height: 70
        ZoomStrip {
            anchors.fill: parent
            editor: window.editorModel
            visible: !editor.trimming
        }
        TrimBar {
            anchors.fill: parent
            editor: window.editorModel
            visible: editor.trimming
        }
    }
    readonly property var editorModel: editor
}
