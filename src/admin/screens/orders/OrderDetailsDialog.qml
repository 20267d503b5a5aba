import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// The customer's name, phone and address as they were when the ticket was built (as the
// ticket list hands them over: set apart from the surrounding direction); not refreshed
// while open. "إغلاق", Escape or a click outside close it.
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

    // Customer texts can be any length: the rows wrap inside a body that scrolls, and the
    // dialog never grows past the window, so "إغلاق" stays in reach.
    height: Math.min(implicitHeight, Overlay.overlay ? Overlay.overlay.height - 2 * 24 : implicitHeight)

    // qmllint disable deferred-property-id
    // (The dialog's own body, set when it is made: no style replaces it later.)
    contentItem: Flickable {
        id: body
        objectName: "detailBody"
        implicitWidth: 400
        implicitHeight: rows.implicitHeight
        contentWidth: width
        contentHeight: rows.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "detailScrollBar"
            policy: body.contentHeight > body.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            Accessible.ignored: true
        }

        ColumnLayout {
            id: rows
            objectName: "detailRows"
            width: body.width
            spacing: 12
            DetailRow { objectName: "nameRow"; Layout.fillWidth: true; iconName: "person"; label: "الاسم"; value: dialog.customerName }
            DetailRow { objectName: "phoneRow"; Layout.fillWidth: true; iconName: "phone"; label: "الهاتف"; value: dialog.phone }
            DetailRow { objectName: "addressRow"; Layout.fillWidth: true; iconName: "location_on"; label: "العنوان"; value: dialog.address }
            Item { Layout.preferredHeight: 0 }
        }
    }
}
