import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// One record in the narrow layout: receipt icon, number and date at the start, amount and
// status at the end.
Item {
    id: card

    required property string cardNumber
    required property string dateText
    required property string amountText
    required property string statusLabel
    required property bool cancelled

    implicitHeight: row.implicitHeight + 32
    Accessible.role: Accessible.ListItem
    Accessible.name: cardNumber + "، " + dateText + "، " + amountText + "، " + statusLabel

    // Soft shadow, 2 down, reaching 4 beyond the card; its colour gives the look of the
    // outlines it replaces (measured on screen).
    SoftShadow {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: 16
        blur: 4
        color: Theme.alpha(Theme.shadowBase, 0.09)
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.surface
    }

    // Too narrow for one row (a small window beside the side menu): the amount and status go
    // under the number, and the number may take two lines, rather than run over each other.
    readonly property bool narrow: width < 340

    GridLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        columns: card.narrow ? 2 : 3
        columnSpacing: 16
        rowSpacing: 8

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: card.narrow ? Qt.AlignTop : Qt.AlignVCenter
            radius: 20
            color: Theme.primary10
            Icon {
                anchors.centerIn: parent
                name: "receipt_long"
                color: Theme.primary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "recordNumber"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: card.cardNumber
                font.pixelSize: 16
                font.bold: true
                color: Theme.text
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: card.narrow ? 2 : 1
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            Text {
                objectName: "recordDate"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: card.dateText
                font.pixelSize: 12
                color: Theme.grey
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }

        ColumnLayout {
            Layout.columnSpan: card.narrow ? 2 : 1
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 4
            Text {
                objectName: "recordAmount"
                Layout.alignment: Qt.AlignRight
                text: card.amountText
                font.pixelSize: 16
                font.bold: true
                color: Theme.primary
                Accessible.ignored: true
            }
            StatusBadge {
                objectName: "statusBadge"
                Layout.alignment: Qt.AlignRight
                label: card.statusLabel
                cancelled: card.cancelled
                isSmall: true
            }
        }
    }
}
