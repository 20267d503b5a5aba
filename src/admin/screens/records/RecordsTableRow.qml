import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// One record as a table row: number, date, amount, status; the first column at the start edge.
Item {
    id: row

    required property string tableNumber
    required property string dateText
    required property string amountText
    required property string statusLabel
    required property bool cancelled

    implicitHeight: 52
    Accessible.role: Accessible.Row
    Accessible.name: tableNumber

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 24

        Text {
            objectName: "numberCell"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            horizontalAlignment: Text.AlignLeft
            text: row.tableNumber
            font.pixelSize: 14
            font.bold: true
            color: Theme.text
            elide: Text.ElideRight
            Accessible.role: Accessible.Cell
            Accessible.name: text
        }
        Text {
            objectName: "dateCell"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            horizontalAlignment: Text.AlignLeft
            text: row.dateText
            font.pixelSize: 14
            color: Theme.grey
            elide: Text.ElideRight
            Accessible.role: Accessible.Cell
            Accessible.name: text
        }
        Text {
            objectName: "amountCell"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            horizontalAlignment: Text.AlignLeft
            text: row.amountText
            font.pixelSize: 14
            font.bold: true
            color: Theme.primary
            elide: Text.ElideRight
            Accessible.role: Accessible.Cell
            Accessible.name: text
        }
        Item {
            objectName: "statusCell"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            Accessible.role: Accessible.Cell
            Accessible.name: row.statusLabel
            StatusBadge {
                objectName: "statusBadge"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                label: row.statusLabel
                cancelled: row.cancelled
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.divider
    }
}
