import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TaveloAdmin

// The order records page: a progress indicator until the records are read, then the empty
// state, the cards (600 wide or less) or the table.
Item {
    id: page
    objectName: "adminRecordsScreen"

    readonly property AdminRecordsScreenState state: recordsState
    readonly property bool wide: width > 600

    AdminRecordsScreenState { id: recordsState }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: recordsState.loading
        visible: running
        Material.accent: Theme.primary
        Accessible.name: "جاري التحميل"
    }

    Column {
        objectName: "emptyState"
        anchors.centerIn: parent
        spacing: 16
        visible: !recordsState.loading && !recordsState.failed && recordsState.count === 0
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "history"
            size: 80
            color: Theme.grey300
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "لا توجد سجلات سابقة"
            font.pixelSize: 16
            color: Theme.grey
        }
    }

    // The read failed: say so, and offer to read again.
    Column {
        objectName: "failedState"
        anchors.centerIn: parent
        spacing: 16
        visible: recordsState.failed
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "cloud_off"
            size: 80
            color: Theme.grey300
        }
        Text {
            objectName: "failedText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "تعذر تحميل سجل الطلبات"
            font.pixelSize: 16
            color: Theme.grey
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AppButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "إعادة المحاولة"
            onClicked: recordsState.retry()
        }
    }

    Loader {
        objectName: "recordsLayout"
        anchors.fill: parent
        active: !recordsState.loading && recordsState.count > 0
        sourceComponent: page.wide ? tableLayout : cardLayout
    }

    // qmllint disable unqualified
    // The layouts are components loaded inside the page and read its state through its id;
    // Qt 6.4's qmllint cannot see an outer id from a component.
    Component {
        id: tableLayout
        RecordsTable {
            model: recordsState.records
        }
    }

    Component {
        id: cardLayout
        ListView {
            objectName: "recordCards"
            model: recordsState.records
            spacing: 12
            topMargin: 16
            bottomMargin: 16
            leftMargin: 16
            rightMargin: 16
            clip: true
            reuseItems: true
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: "سجل الطلبات"
            ScrollBar.vertical: ScrollBar { Accessible.name: "تمرير السجلات" }
            delegate: RecordCard {
                width: ListView.view.width - 32
            }
        }
    }
    // qmllint enable unqualified
}
