import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// The edit and add dialogs of the menu page: one form over an ItemEditor. A click outside or
// "إلغاء" closes it without saving; "حفظ" saves and the editor closes it on success.
AppDialog {
    id: dialog

    required property ItemEditor editor

    objectName: "itemEditorDialog"
    title: editor.title
    rejectText: "إلغاء"
    rejectObjectName: "cancelButton"
    acceptText: "حفظ"
    acceptObjectName: "saveButton"
    closeOnAccept: false
    onAcceptClicked: dialog.editor.save()
    onClosed: editor.close()

    Connections {
        target: dialog.editor
        function onCloseRequested() { dialog.close() }
    }

    contentItem: ScrollView {
        id: scroll
        implicitWidth: 520
        implicitHeight: Math.min(form.implicitHeight, (Overlay.overlay ? Overlay.overlay.height : 800) - 220)
        contentWidth: 520
        clip: true

        ColumnLayout {
            id: form
            width: 520
            spacing: 6

            ComboBox {
                objectName: "categoryField"
                visible: dialog.editor.isAdd
                Layout.fillWidth: true
                model: dialog.editor.categories
                textRole: "label"
                valueRole: "key"
                currentIndex: dialog.editor.categories.findIndex(c => c.key === dialog.editor.category)
                onActivated: dialog.editor.category = currentValue
                Accessible.name: "القسم"
            }

            Label { text: "الاسم"; color: Theme.grey }
            TextField {
                objectName: "nameField"
                Layout.fillWidth: true
                text: dialog.editor.name
                onTextEdited: dialog.editor.name = text
                Accessible.name: "الاسم"
            }

            Label { text: "السعر"; color: Theme.grey }
            TextField {
                objectName: "priceField"
                Layout.fillWidth: true
                text: dialog.editor.priceText
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: dialog.editor.priceText = text
                Accessible.name: "السعر"
            }

            Label { text: "الوصف"; color: Theme.grey }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(description.implicitHeight, description.font.pixelSize * 4.8 + 24)
                TextArea {
                    id: description
                    objectName: "descriptionField"
                    text: dialog.editor.description
                    wrapMode: TextArea.Wrap
                    onTextChanged: if (text !== dialog.editor.description) dialog.editor.description = text
                    Accessible.name: "الوصف"
                }
            }

            Label { text: "رابط الصورة"; color: Theme.grey }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TextField {
                    objectName: "imageUrlField"
                    Layout.fillWidth: true
                    text: dialog.editor.imageUrl
                    onTextEdited: dialog.editor.imageUrl = text
                    Accessible.name: "رابط الصورة"
                }
                AppButton {
                    objectName: "uploadButton"
                    outlined: true
                    iconName: "cloud_upload"
                    text: dialog.editor.busy ? "جارٍ الرفع..." : "رفع صورة"
                    enabled: !dialog.editor.busy
                    onClicked: dialog.editor.pickAndUpload()
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: "متاح؟"
                    font.pixelSize: 15
                    color: Theme.text
                    Accessible.ignored: true
                }
                Switch {
                    objectName: "availableField"
                    checked: dialog.editor.available
                    onToggled: dialog.editor.available = checked
                    Accessible.name: "متاح؟"
                }
            }
        }
    }
}
