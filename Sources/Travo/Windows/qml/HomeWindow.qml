// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The home window: the first-run flow until it is done, then the record panel beside the
// library grid. `home` (HomeModel), `dark` and `mainMenuUrl` come from the controller.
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

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: menu
            Layout.fillWidth: true
            active: mainMenuUrl !== ""
            source: mainMenuUrl
            visible: status === Loader.Ready
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            RowLayout {
                anchors.fill: parent
                spacing: 0
                opacity: home.onboarding.active ? 0 : 1
                visible: opacity > 0
                enabled: !home.onboarding.active
                Behavior on opacity { enabled: animationsOn; NumberAnimation { duration: 250 } }
                RecordPanel {
                    Layout.preferredWidth: 292
                    Layout.fillHeight: true
                    model: home
                    colors: pal
                }
                LibraryGrid {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: home
                    colors: pal
                }
            }

            Onboarding {
                anchors.fill: parent
                model: home
                colors: pal
                opacity: home.onboarding.active ? 1 : 0
                visible: opacity > 0
                enabled: home.onboarding.active
                focus: home.onboarding.active
                Behavior on opacity { enabled: animationsOn; NumberAnimation { duration: 250 } }
            }
        }
    }
}
