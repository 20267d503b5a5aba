import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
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

    Rectangle {
        id: cardBackground
        anchors.fill: parent
        anchors.margins: 24
        radius: 16
        color: Theme.surface
    }
    DropShadow {
        anchors.fill: cardBackground
        source: cardBackground
        verticalOffset: 4
        radius: 10
        samples: 21
        color: Theme.faintShadow
        cached: true
        z: -1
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
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 24
                Repeater {
                    model: ["رقم الطلب", "التاريخ", "المبلغ الإجمالي", "الحالة"]
                    Text {
                        required property string modelData
                        required property int index
                        objectName: "heading" + index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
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
            }
        }

        delegate: RecordsTableRow {
            width: ListView.view.width
        }
    }
}
