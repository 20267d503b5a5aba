import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// A labelled text field of the account pages: the label right above its field, both at the
// start edge. Left-to-right content (addresses, keys, e-mail) stays left-aligned inside.
ColumnLayout {
    id: root

    property string label
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias placeholderText: input.placeholderText
    property alias input: input
    signal submitted

    spacing: 6

    Text {
        Layout.fillWidth: true
        text: root.label
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.text
        horizontalAlignment: Text.AlignLeft
        Accessible.ignored: true
    }
    TextField {
        id: input
        objectName: root.objectName + "Input"
        Layout.fillWidth: true
        selectByMouse: true
        horizontalAlignment: TextInput.AlignLeft
        LayoutMirroring.enabled: false
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        leftPadding: 14
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        Accessible.name: root.label
        onAccepted: root.submitted()
        background: Rectangle {
            implicitHeight: 48
            radius: 8
            color: Theme.transparent
            border.width: input.activeFocus ? 2 : 1
            border.color: input.activeFocus ? Theme.primary : Theme.black54
        }
    }
}
