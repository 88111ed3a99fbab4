import QtQuick

// What the grid shows before the first recording.
Item {
    id: empty
    property Theme colors
    property var keys: []

    function cap(k) {
        return "<span style=\"background-color:" + colors.faint + ";\">&#8201;" + k + "&#8201;</span>"
    }
    readonly property string caps: keys.map(cap).join("&#8202;")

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
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Your recordings live here"
            color: empty.colors.text
            font.pixelSize: 17
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.RichText
            lineHeight: 1.25
            text: "Click the red button or press " + empty.caps
                  + ". Each recording saves itself and shows up here, ready to copy and share."
            color: empty.colors.secondaryText
            font.pixelSize: 13
            Accessible.name: "Click the red button or press " + empty.keys.join("")
                             + ". Each recording saves itself and shows up here, ready to copy and share."
        }
    }
}
