import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TaveloAdmin

// The order records page: at the top the filters (period, type, status, search) and the
// summary of the chosen records; below, a progress indicator until the first page of records
// is read, then the empty state, the cards (600 wide or less) or the table. Either reads the
// next page as it scrolls near its end (the model's fetchMore), with a retry below the rows
// when that fails.
Item {
    id: page
    objectName: "adminRecordsScreen"

    readonly property AdminRecordsScreenState state: recordsState
    readonly property bool wide: width > 600

    AdminRecordsScreenState { id: recordsState }

    // qmllint disable unqualified
    // The filter buttons are Repeater delegates that read the page's state through its id. This
    // file cannot say "pragma ComponentBehavior: Bound", which would let qmllint see the id:
    // Qt 6.4's Loader and ListView footer cannot create a bound component (the layouts below).
    ColumnLayout {
        id: top
        objectName: "recordsHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8

        Flow {
            objectName: "periodChips"
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [
                    { label: "اليوم", period: AdminRecordsScreenState.Today },
                    { label: "أمس", period: AdminRecordsScreenState.Yesterday },
                    { label: "هذا الأسبوع", period: AdminRecordsScreenState.ThisWeek },
                    { label: "هذا الشهر", period: AdminRecordsScreenState.ThisMonth },
                    { label: "فترة محددة", period: AdminRecordsScreenState.CustomRange },
                    { label: "كل السجلات", period: AdminRecordsScreenState.AllTime }
                ]
                FilterChip {
                    required property var modelData
                    objectName: "period" + modelData.period
                    text: modelData.label
                    chosen: recordsState.period === modelData.period
                    onClicked: recordsState.period = modelData.period
                }
            }
            DateField {
                objectName: "fromDate"
                visible: recordsState.period === AdminRecordsScreenState.CustomRange
                label: "من"
                date: recordsState.customFromDate
                onPicked: date => recordsState.setCustomRange(date, recordsState.customToDate)
            }
            DateField {
                objectName: "toDate"
                visible: recordsState.period === AdminRecordsScreenState.CustomRange
                label: "إلى"
                date: recordsState.customToDate
                onPicked: date => recordsState.setCustomRange(recordsState.customFromDate, date)
            }
        }

        Flow {
            objectName: "kindChips"
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [
                    { label: "كل الأنواع", kind: "" }, { label: "توصيل", kind: "delivery" },
                    { label: "سفري", kind: "takeaway" }, { label: "صالة", kind: "dinein" },
                    { label: "غير محدد", kind: "unknown" }
                ]
                FilterChip {
                    required property var modelData
                    objectName: "kind_" + (modelData.kind || "all")
                    text: modelData.label
                    chosen: recordsState.kind === modelData.kind
                    onClicked: recordsState.kind = modelData.kind
                }
            }
            Item { width: 8; height: 1 }
            Repeater {
                model: [
                    { label: "كل الحالات", status: "" }, { label: "مكتمل", status: "completed" },
                    { label: "ملغي", status: "cancelled" }
                ]
                FilterChip {
                    required property var modelData
                    objectName: "status_" + (modelData.status || "all")
                    text: modelData.label
                    chosen: recordsState.status === modelData.status
                    onClicked: recordsState.status = modelData.status
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "بحث باسم الزبون أو الهاتف أو رقم الطلب"
                horizontalAlignment: TextInput.AlignLeft
                selectByMouse: true
                Accessible.name: "بحث في السجلات"
                Accessible.description: placeholderText
                // A pause in typing, or Enter, runs the search.
                onTextEdited: searchPause.restart()
                onAccepted: {
                    searchPause.stop();
                    recordsState.search = text;
                }
                Timer {
                    id: searchPause
                    interval: 400
                    onTriggered: recordsState.search = searchField.text
                }
            }
            AppButton {
                objectName: "exportButton"
                iconName: "download"
                text: "تصدير"
                enabled: !recordsState.exporting
                onClicked: recordsState.exportRecords()
            }
        }

        // The export under way: how far, and a way to stop it; then what came of it.
        RowLayout {
            objectName: "exportProgress"
            Layout.fillWidth: true
            visible: recordsState.exporting
            spacing: 12
            ProgressBar {
                objectName: "exportBar"
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, recordsState.exportTotal)
                value: recordsState.exportedCount
                indeterminate: recordsState.exportTotal < 0
                Material.accent: Theme.primary
                Accessible.name: "تقدم التصدير"
            }
            Text {
                objectName: "exportCount"
                text: recordsState.exportTotal < 0 ? String(recordsState.exportedCount)
                                                   : recordsState.exportedCount + " / " + recordsState.exportTotal
                color: Theme.grey
            }
            AppButton {
                objectName: "cancelExportButton"
                outlined: true
                text: "إلغاء"
                onClicked: recordsState.cancelExport()
            }
        }
        Text {
            objectName: "exportMessage"
            Layout.fillWidth: true
            visible: !recordsState.exporting && recordsState.exportMessage !== ""
            horizontalAlignment: Text.AlignLeft
            text: recordsState.exportMessage
            font.pixelSize: 12
            color: Theme.grey
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RecordsSummaryPanel {
            objectName: "recordsSummary"
            Layout.fillWidth: true
            summary: recordsState.summary
        }
    }
    // qmllint enable unqualified

    Item {
        id: listArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: listArea
        running: recordsState.loading
        visible: running
        Material.accent: Theme.primary
        Accessible.name: "جاري التحميل"
    }

    Column {
        objectName: "emptyState"
        anchors.centerIn: listArea
        spacing: 16
        visible: !recordsState.loading && !recordsState.failed && recordsState.count === 0
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "history"
            size: 80
            color: Theme.grey300
        }
        Text {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: recordsState.emptyText
            font.pixelSize: 16
            color: Theme.grey
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // The read failed: say so, and offer to read again.
    Column {
        objectName: "failedState"
        anchors.centerIn: listArea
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
        anchors.fill: listArea
        active: !recordsState.loading && recordsState.count > 0
        sourceComponent: page.wide ? tableLayout : cardLayout
    }

    // qmllint disable unqualified
    // The layouts and the footer are components that read the page's state through its id,
    // made by the Loader and the lists (which is why this file cannot be bound, see above).
    Component {
        id: tableLayout
        RecordsTable {
            model: recordsState.records
            footer: pageFooter
            onNearEnd: recordsState.loadMore()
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
            // Less than a screenful of cards left below: the next page, once this change has
            // settled (the list may be growing right now).
            function askNearEnd() {
                if (originY + contentHeight - contentY - height < height)
                    moreLater.restart();
            }
            Timer {
                id: moreLater
                interval: 0
                onTriggered: recordsState.loadMore()
            }
            onContentYChanged: askNearEnd()
            onCountChanged: askNearEnd()
            onHeightChanged: askNearEnd()
            delegate: RecordCard {
                width: ListView.view.width - 32
            }
            footer: pageFooter
        }
    }

    Component {
        id: pageFooter
        RecordsPageFooter {
            width: ListView.view.width
            loading: recordsState.pageLoading
            failed: recordsState.pageFailed
            onRetryRequested: recordsState.retry()
        }
    }
    // qmllint enable unqualified
}
