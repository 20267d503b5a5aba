import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// Asks before an item is deleted for good. Only "حذف" says yes; any other way out says no.
AppDialog {
    id: dialog

    required property string itemId
    // Said in the dialog, which covers the item's card.
    property string itemName
    signal confirmed(string itemId)

    objectName: "deleteItemDialog"
    title: "حذف الصنف"
    rejectText: "إلغاء"
    rejectObjectName: "cancelButton"
    acceptText: "حذف"
    acceptObjectName: "confirmDeleteButton"
    destructive: true
    onAccepted: dialog.confirmed(dialog.itemId)

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            objectName: "deleteItemName"
            Layout.fillWidth: true
            visible: dialog.itemName !== ""
            text: dialog.itemName
            font.bold: true
            wrapMode: Text.Wrap
            horizontalAlignment: LayoutMirroring.enabled ? Text.AlignLeft : Text.AlignRight
        }
        Label {
            Layout.fillWidth: true
            text: "هل تريد حذف هذا الصنف بشكل نهائي؟"
            wrapMode: Text.Wrap
            horizontalAlignment: LayoutMirroring.enabled ? Text.AlignLeft : Text.AlignRight
        }
    }
}
