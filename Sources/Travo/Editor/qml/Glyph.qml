// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// Small line icons drawn here (SVG), so the editor looks the same with any icon theme.
Image {
    id: glyph
    property string kind: "play"
    property color color: "white"
    width: 16
    height: 16
    sourceSize: Qt.size(Math.max(16, width) * 2, Math.max(16, height) * 2)
    fillMode: Image.PreserveAspectFit
    smooth: true

    readonly property string ink: "" + color
    readonly property string dark: "#1c1c1e"
    readonly property string line: "fill='none' stroke='" + ink + "' stroke-width='1.5' stroke-linecap='round' stroke-linejoin='round'"
    readonly property var paths: ({
        "play": "<path d='M4 2.5 L13.5 8 L4 13.5 Z' fill='" + ink + "'/>",
        "pause": "<rect x='3.5' y='2.5' width='3' height='11' fill='" + ink + "'/><rect x='9.5' y='2.5' width='3' height='11' fill='" + ink + "'/>",
        "scissors": "<g " + line + "><circle cx='4.5' cy='12' r='2.2'/><circle cx='11.5' cy='12' r='2.2'/><path d='M6 10.3 L12 1.5 M10 10.3 L4 1.5'/></g>",
        "scissorsFilled": "<circle cx='8' cy='8' r='7.6' fill='" + ink + "'/><g fill='none' stroke='" + dark + "' stroke-width='1.2' stroke-linecap='round'><circle cx='5.6' cy='10.6' r='1.5'/><circle cx='10.4' cy='10.6' r='1.5'/><path d='M6.6 9.4 L10.7 3.4 M9.4 9.4 L5.3 3.4'/></g>",
        "more": "<circle cx='8' cy='8' r='7' " + line + "/><circle cx='4.8' cy='8' r='1' fill='" + ink + "'/><circle cx='8' cy='8' r='1' fill='" + ink + "'/><circle cx='11.2' cy='8' r='1' fill='" + ink + "'/>",
        "check": "<circle cx='8' cy='8' r='7.5' fill='" + ink + "'/><path d='M4.5 8.3 L7 10.8 L11.5 5.5' fill='none' stroke='" + dark + "' stroke-width='1.8' stroke-linecap='round' stroke-linejoin='round'/>",
        "warning": "<path d='M8 1 L15.5 14.5 L0.5 14.5 Z' fill='" + ink + "' stroke='" + ink + "' stroke-linejoin='round'/><rect x='7.2' y='5.5' width='1.6' height='5' fill='" + dark + "'/><rect x='7.2' y='11.6' width='1.6' height='1.6' fill='" + dark + "'/>",
        "person": "<circle cx='8' cy='8' r='7.2' " + line + "/><circle cx='8' cy='6.3' r='2.4' fill='" + ink + "'/><path d='M3.6 12.8 Q8 8.6 12.4 12.8' " + line + "/>",
        "personFilled": "<circle cx='8' cy='8' r='7.6' fill='" + ink + "'/><circle cx='8' cy='6.3' r='2.4' fill='" + dark + "'/><path d='M3.6 12.8 Q8 8.6 12.4 12.8 Z' fill='" + dark + "'/>",
        "magnifier": "<g " + line + "><circle cx='6.5' cy='6.5' r='4.5'/><path d='M10 10 L14.5 14.5 M4.5 6.5 L8.5 6.5 M6.5 4.5 L6.5 8.5'/></g>",
        "fullscreen": "<path d='M2 6 V2 H6 M10 2 H14 V6 M14 10 V14 H10 M6 14 H2 V10' " + line + "/>",
        "fastForward": "<g " + line + "><path d='M2 3.5 L7.5 8 L2 12.5 Z M8.5 3.5 L14 8 L8.5 12.5 Z'/></g>",
        "fastForwardFilled": "<circle cx='8' cy='8' r='7.6' fill='" + ink + "'/><path d='M3.6 5 L7.6 8 L3.6 11 Z M8.2 5 L12.2 8 L8.2 11 Z' fill='" + dark + "'/>",
        "lock": "<g " + line + "><rect x='3.5' y='7' width='9' height='7' rx='1.5'/><path d='M5.5 7 V5 Q5.5 2 8 2 Q10.5 2 10.5 5 V7'/></g>",
        "voice": "<g " + line + "><rect x='5.8' y='1.5' width='4.4' height='8' rx='2.2'/><path d='M3.5 7.5 Q3.5 12 8 12 Q12.5 12 12.5 7.5 M8 12 V14.5'/></g>",
        "voiceFilled": "<circle cx='8' cy='8' r='7.6' fill='" + ink + "'/><rect x='6.4' y='3' width='3.2' height='6' rx='1.6' fill='" + dark + "'/><path d='M4.6 7.6 Q4.6 11 8 11 Q11.4 11 11.4 7.6 M8 11 V13' fill='none' stroke='" + dark + "' stroke-width='1.2' stroke-linecap='round'/>",
        "chevron": "<path d='M4.5 6.5 L8 10 L11.5 6.5' " + line + "/>"
    })
    source: "data:image/svg+xml;utf8," + encodeURIComponent(
                "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>" +
                (paths[kind] || "") + "</svg>")
}
