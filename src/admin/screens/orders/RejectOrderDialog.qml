import QtQuick
import QtQuick.Controls
import TaveloAdmin

// Asks before an order is rejected: rejecting deletes it with its lines and leaves no record.
// Only "رفض" says yes (confirmed); "إلغاء", Escape or a click outside say no.
AppDialog {
    id: dialog

    required property string orderId
    // What follows "#" on the order's ticket.
    required property string number
    signal confirmed(string orderId)

    objectName: "rejectOrderDialog"
    title: "رفض الطلب #" + number + "؟"
    rejectText: "إلغاء"
    rejectObjectName: "cancelRejectButton"
    acceptText: "رفض"
    acceptObjectName: "confirmRejectButton"
    destructive: true
    // A fixed width for the wrapped text: its height follows from it, not the other way round.
    contentWidth: 360
    onAccepted: dialog.confirmed(dialog.orderId)

    contentItem: Label {
        objectName: "rejectOrderText"
        text: "سيُحذف الطلب نهائياً دون سجل."
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
