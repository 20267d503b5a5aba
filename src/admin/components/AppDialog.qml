import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TaveloAdmin

// The console's dialog: modal, white, centred, right to left, with a button row at the end.
//
//   AppDialog {
//       title: "..."
//       acceptText: "حفظ"          // empty: no accept button
//       rejectText: "إلغاء"        // empty: no reject button (a details dialog: one "إغلاق")
//       destructive: true          // the accept button in the error colour ("حذف")
//       closeOnAccept: false       // false: the accept button only emits acceptClicked and the
//                                  // owner closes the dialog (e.g. once a save has succeeded)
//       acceptEnabled: ...         // e.g. false while busy
//       onAccepted: ...            // accept button with closeOnAccept (Dialog's own signal)
//       onRejected: ...            // reject button (Escape and a click outside only close)
//       contentItem: ...
//   }
//
// The buttons' objectNames default to "acceptButton" / "rejectButton"; set acceptObjectName /
// rejectObjectName where a test or a caller needs its own. The dialog destroys itself once
// closed when destroyOnClose is set (dialogs made with createObject).
Dialog {
    id: dialog

    property string acceptText
    property string rejectText
    property bool destructive: false
    property bool closeOnAccept: true
    property bool acceptEnabled: true
    property bool destroyOnClose: true
    property string acceptObjectName: "acceptButton"
    property string rejectObjectName: "rejectButton"
    signal acceptClicked

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    padding: 20
    Material.background: Theme.surface

    // A popup lives in the window's overlay, not under the page, so it does not inherit the
    // root's right-to-left mirroring; and the attached property only takes on items, not on
    // the Popup. Set it once on the popup's own item, which holds the title, content and
    // buttons (this also makes `mirrored` true).
    Component.onCompleted: {
        const popupItem = dialog.contentItem.parent;
        popupItem.LayoutMirroring.enabled = true;
        popupItem.LayoutMirroring.childrenInherit = true;
    }

    onClosed: if (destroyOnClose) dialog.destroy()

    footer: Item {
        implicitHeight: buttons.implicitHeight + 24
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppButton {
                objectName: dialog.rejectObjectName
                visible: dialog.rejectText !== ""
                outlined: true
                text: dialog.rejectText
                onClicked: dialog.reject()
            }
            AppButton {
                objectName: dialog.acceptObjectName
                visible: dialog.acceptText !== ""
                enabled: dialog.acceptEnabled
                text: dialog.acceptText
                tint: dialog.destructive ? Theme.error : Theme.primary
                onClicked: {
                    dialog.acceptClicked();
                    if (dialog.closeOnAccept)
                        dialog.accept();
                }
            }
        }
    }
}
