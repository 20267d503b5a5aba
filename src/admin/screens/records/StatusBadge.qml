import QtQuick
import TaveloAdmin

// The status of a record as a pill: "ملغي" in red for a cancelled record, "مكتمل" in green
// for every other status.
Rectangle {
    id: badge

    property string label
    property bool cancelled: false
    property bool isSmall: false

    readonly property int horizontalInset: isSmall ? 8 : 12
    readonly property int verticalInset: isSmall ? 4 : 6

    implicitWidth: text.implicitWidth + 2 * horizontalInset
    implicitHeight: text.implicitHeight + 2 * verticalInset
    radius: 20
    color: cancelled ? Theme.red50 : Theme.green50
    Accessible.ignored: true

    Text {
        id: text
        objectName: "statusLabel"
        anchors.centerIn: parent
        text: badge.label
        font.pixelSize: badge.isSmall ? 10 : 12
        font.bold: true
        color: badge.cancelled ? Theme.red : Theme.green
    }
}
