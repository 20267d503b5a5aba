import QtQuick
import QtQuick.Controls
import TaveloAdmin

// Asks before an item is deleted for good. Only "حذف" says yes; any other way out says no.
AppDialog {
    id: dialog

    required property string itemId
    signal confirmed(string itemId)

    objectName: "deleteItemDialog"
    title: "حذف الصنف"
    rejectText: "إلغاء"
    rejectObjectName: "cancelButton"
    acceptText: "حذف"
    acceptObjectName: "confirmDeleteButton"
    destructive: true
    onAccepted: dialog.confirmed(dialog.itemId)

    contentItem: Label {
        text: "هل تريد حذف هذا الصنف بشكل نهائي؟"
        wrapMode: Text.Wrap
    }
}
