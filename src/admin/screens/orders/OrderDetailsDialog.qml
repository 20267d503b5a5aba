import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// The customer's name, phone and address as they were when the ticket was built (as the
// ticket list hands them over: set apart from the surrounding direction); not refreshed
// while open. "طباعة" asks for the order's ticket on paper; "إغلاق", Escape or a click
// outside close it.
AppDialog {
    id: dialog

    required property string orderId
    required property string number
    required property string customerName
    required property string phone
    required property string address
    signal printRequested(string orderId)

    objectName: "orderDetailsDialog"
    title: "تفاصيل الطلب"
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

    // "إغلاق" is a bold text button: no pill around it, and no focus ring until the keyboard
    // moves to it.
    footer: Item {
        implicitHeight: actions.implicitHeight + 24
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppButton {
                objectName: "printButton"
                outlined: true
                iconName: "print"
                text: "طباعة"
                // qmllint disable type
                // (The id list reaches QML as a JavaScript array; qmllint 6.4 does not know its
                // methods.)
                enabled: Printing.printingOrders.indexOf(dialog.orderId) < 0
                // qmllint enable type
                Accessible.name: "طباعة #" + dialog.number
                onClicked: dialog.printRequested(dialog.orderId)
            }
            AbstractButton {
                id: closeButton
                objectName: "closeButton"
                text: "إغلاق"
                implicitHeight: 40
                implicitWidth: implicitContentWidth + 24
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: text
                // Qt 6.4 offers "Press" on a plain AbstractButton but does nothing with it.
                Accessible.onPressAction: closeButton.clicked()
                onClicked: dialog.reject()
                contentItem: Text {
                    text: closeButton.text
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    objectName: "closeHighlight"
                    radius: 8
                    color: closeButton.down ? Theme.primary20 : closeButton.hovered ? Theme.primary10 : Theme.transparent
                    border.width: closeButton.visualFocus ? 2 : 0
                    border.color: Theme.primary
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }
}
