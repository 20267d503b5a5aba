import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// The wide layout: a white card with a table of the records. Rows are built only while in
// view; the heading row stays at the top of the card while the rows scroll beneath it.
Item {
    id: table

    property alias model: list.model
    // Below the rows: where the next page is read (RecordsPageFooter).
    property alias footer: list.footer
    // Less than a screenful of rows is left below the view: time to read the next page.
    signal nearEnd()

    // Column widths, shared by the heading and every row so that they line up: each column
    // gets what its heading and its widest usual cell need (a date and time is never cut),
    // and what is left is shared out equally.
    readonly property int columnSpacing: 24
    readonly property var columnWidths: {
        const needed = [Math.max(numberHeading.advanceWidth, numberSample.advanceWidth),
                        Math.max(dateHeading.advanceWidth, dateSample.advanceWidth),
                        Math.max(amountHeading.advanceWidth, amountSample.advanceWidth),
                        Math.max(statusHeading.advanceWidth, 72)].map(w => Math.ceil(w) + 4);
        const inner = list.width - 48 - 3 * columnSpacing;
        const spare = Math.max(0, inner - needed.reduce((a, b) => a + b, 0)) / 4;
        return needed.map(w => w + spare);
    }
    TextMetrics { id: numberHeading; font.pixelSize: 14; font.bold: true; text: "رقم الطلب" }
    TextMetrics { id: numberSample; font.pixelSize: 14; font.bold: true; text: "#dddddddd..." }
    TextMetrics { id: dateHeading; font.pixelSize: 14; font.bold: true; text: "التاريخ" }
    TextMetrics { id: dateSample; font.pixelSize: 14; text: "0000-00-00 00:00:00" }
    TextMetrics { id: amountHeading; font.pixelSize: 14; font.bold: true; text: "المبلغ الإجمالي" }
    TextMetrics { id: amountSample; font.pixelSize: 14; font.bold: true; text: "0000000 IQD" }
    TextMetrics { id: statusHeading; font.pixelSize: 14; font.bold: true; text: "الحالة" }

    // Soft shadow, 4 down, with the look of the 10-pixel blur it replaces (measured on screen).
    SoftShadow {
        anchors.fill: cardBackground
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        radius: cardBackground.radius
        blur: 5
        color: Theme.faintShadow
    }
    // As tall as its rows, up to the page's height: no white below the last row.
    Rectangle {
        id: cardBackground
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        height: Math.max(0, Math.min(table.height - 48, Math.ceil(list.contentHeight)))
        radius: 16
        color: Theme.surface
    }

    ListView {
        id: list
        objectName: "recordsTable"
        anchors.fill: cardBackground
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        headerPositioning: ListView.OverlayHeader
        reuseItems: true
        Accessible.role: Accessible.Table
        Accessible.name: "سجل الطلبات"
        ScrollBar.vertical: ScrollBar { Accessible.name: "تمرير السجلات" }

        // Told once this change has settled (the list may be growing right now).
        function askNearEnd() {
            if (originY + contentHeight - contentY - height < height)
                nearEndLater.restart();
        }
        Timer {
            id: nearEndLater
            interval: 0
            onTriggered: table.nearEnd()
        }
        onContentYChanged: askNearEnd()
        onCountChanged: askNearEnd()
        onHeightChanged: askNearEnd()

        header: Item {
            objectName: "tableHeading"
            z: 2
            width: ListView.view.width
            height: 56
            Accessible.role: Accessible.Row
            Accessible.name: "رؤوس الأعمدة"
            // Opaque (rows pass beneath it), tinted, rounded only at the top.
            Item {
                anchors.fill: parent
                clip: true
                Rectangle {
                    width: parent.width
                    height: parent.height + 16
                    radius: 16
                    color: Theme.surface
                    Rectangle {
                        objectName: "headingTint"
                        anchors.fill: parent
                        radius: 16
                        color: Theme.primary10
                    }
                }
            }
            // qmllint disable unqualified
            // (The heading is the list's header and reads the table's column widths by its id.
            // Qt 6.4's ListView cannot create a header of a file with "pragma ComponentBehavior:
            // Bound", which would let qmllint see the id.)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: table.columnSpacing
                Repeater {
                    model: ["رقم الطلب", "التاريخ", "المبلغ الإجمالي", "الحالة"]
                    Text {
                        required property string modelData
                        required property int index
                        objectName: "heading" + index
                        Layout.preferredWidth: table.columnWidths[index]
                        horizontalAlignment: Text.AlignLeft
                        text: modelData
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.text
                        elide: Text.ElideRight
                        Accessible.role: Accessible.ColumnHeader
                        Accessible.name: text
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }

        delegate: RecordsTableRow {
            width: ListView.view.width
            columnWidths: table.columnWidths
            columnSpacing: table.columnSpacing
        }
        // qmllint enable unqualified
    }
}
