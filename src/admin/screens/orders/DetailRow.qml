import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// One row of the customer details: grey icon, "label: " in grey, the value in bold taking the
// rest of the width and wrapping when long. Read out as "label: value".
RowLayout {
    id: row

    required property string iconName
    required property string label
    required property string value

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Icon {
        Layout.alignment: Qt.AlignTop
        name: row.iconName
        size: 20
        color: Theme.grey
    }
    Text {
        objectName: "detailLabel"
        Layout.alignment: Qt.AlignTop
        text: row.label + ": "
        color: Theme.grey
        font.pixelSize: 14
        Accessible.ignored: true
    }
    Text {
        objectName: "detailValue"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: row.value
        font.pixelSize: 14
        font.bold: true
        color: Theme.text
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        Accessible.ignored: true
    }
}
