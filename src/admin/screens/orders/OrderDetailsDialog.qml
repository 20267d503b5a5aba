import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// The customer's name, phone and address as they were when the ticket was built; not
// refreshed while open. "إغلاق", Escape or a click outside close it.
AppDialog {
    id: dialog

    required property string customerName
    required property string phone
    required property string address

    objectName: "orderDetailsDialog"
    title: "تفاصيل الطلب"
    rejectText: "إغلاق"
    rejectObjectName: "closeButton"
    topPadding: 8
    contentWidth: 400
    background: Rectangle { radius: 20; color: Theme.surface }

    header: Label {
        objectName: "dialogTitle"
        text: dialog.title
        padding: 20
        bottomPadding: 12
        color: Theme.primary
        font.pixelSize: 20
        font.bold: true
        horizontalAlignment: Text.AlignLeft
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    contentItem: ColumnLayout {
        objectName: "detailRows"
        implicitWidth: 400
        spacing: 12
        DetailRow { objectName: "nameRow"; Layout.fillWidth: true; iconName: "person"; label: "الاسم"; value: dialog.customerName }
        DetailRow { objectName: "phoneRow"; Layout.fillWidth: true; iconName: "phone"; label: "الهاتف"; value: dialog.phone }
        DetailRow { objectName: "addressRow"; Layout.fillWidth: true; iconName: "location_on"; label: "العنوان"; value: dialog.address }
        Item { Layout.preferredHeight: 0 }
    }
}
