import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TaveloAdmin

// Asks before an item is deleted for good. Only "حذف" says yes; any other way out says no.
Dialog {
    id: dialog

    required property string itemId
    signal confirmed(string itemId)

    objectName: "deleteItemDialog"
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    title: "حذف الصنف"
    padding: 20
    Material.background: Theme.surface
    onClosed: dialog.destroy()

    contentItem: Label {
        text: "هل تريد حذف هذا الصنف بشكل نهائي؟"
        wrapMode: Text.Wrap
        LayoutMirroring.enabled: true
    }

    footer: Item {
        implicitHeight: 64
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppButton {
                objectName: "cancelButton"
                outlined: true
                text: "إلغاء"
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "confirmDeleteButton"
                text: "حذف"
                tint: Theme.error
                onClicked: {
                    dialog.confirmed(dialog.itemId);
                    dialog.close();
                }
            }
        }
    }
}
