import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// The white card of the account pages, centred in the window, its content in a column.
Item {
    id: card

    default property alias content: column.data
    property string title

    width: Math.min(460, parent ? parent.width - 32 : 460)
    height: column.implicitHeight + 56

    SoftShadow {
        anchors.fill: background
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        radius: background.radius
        blur: 12
        color: Theme.cardShadow
    }
    Rectangle {
        id: background
        anchors.fill: parent
        radius: 16
        color: Theme.surface
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 28
        spacing: 16

        Text {
            objectName: "accountCardTitle"
            Layout.fillWidth: true
            text: card.title
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.text
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
}
