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
    // From the table, so that the row lines up with the heading.
    property var columnWidths: [0, 0, 0, 0]
    property int columnSpacing: 24

    implicitHeight: 52
    Accessible.role: Accessible.Row
    Accessible.name: tableNumber

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: row.columnSpacing

        Text {
            objectName: "numberCell"
            Layout.preferredWidth: row.columnWidths[0]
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
            Layout.preferredWidth: row.columnWidths[1]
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
            Layout.preferredWidth: row.columnWidths[2]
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
            Layout.preferredWidth: row.columnWidths[3]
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
        Item { Layout.fillWidth: true }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.divider
    }
}
