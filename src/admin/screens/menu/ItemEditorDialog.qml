pragma ComponentBehavior: Bound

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

    // qmllint disable deferred-property-id
    // (The dialog's own content, set when it is made: no style replaces it later.)
    contentItem: ScrollView {
        id: scroll
        // 520 wide; less only when the window itself is narrower than the dialog would be.
        readonly property real bodyWidth: Math.min(520, (Overlay.overlay ? Overlay.overlay.width : 600) - 2 * dialog.padding - 16)
        implicitWidth: bodyWidth
        implicitHeight: Math.min(form.implicitHeight, (Overlay.overlay ? Overlay.overlay.height : 800) - 220)
        contentWidth: bodyWidth
        clip: true

        ColumnLayout {
            id: form
            width: scroll.bodyWidth
            spacing: 16

            ComboBox {
                id: categoryField
                objectName: "categoryField"
                visible: dialog.editor.isAdd
                Layout.fillWidth: true
                model: dialog.editor.categories
                textRole: "label"
                valueRole: "key"
                currentIndex: {
                    const list = dialog.editor.categories;
                    for (let i = 0; i < list.length; ++i)
                        if (list[i].key === dialog.editor.category)
                            return i;
                    return -1;
                }
                onActivated: dialog.editor.category = currentValue
                Accessible.name: "القسم"
                // The entries of the open list: a screen reader's Press chooses as a click does
                // (Qt 6.4 does nothing with it on an ItemDelegate).
                delegate: ItemDelegate {
                    id: choice
                    required property var modelData
                    required property int index
                    width: ListView.view ? ListView.view.width : implicitWidth
                    text: modelData.label
                    highlighted: categoryField.highlightedIndex === index
                    onClicked: categoryField.choose(index)
                    Accessible.onPressAction: categoryField.choose(index)
                }
                function choose(index) {
                    currentIndex = index;
                    activated(index);
                    popup.close();
                }
            }

            // Each label sits right above its field; the space goes between the pairs. Every
            // field starts at the right, the side of its label, whatever it holds (a price or
            // an address would otherwise go to the left); mirrored or not, as the popup's
            // mirroring reaches the fields only once it is complete.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label { text: "الاسم"; color: Theme.grey }
                TextField {
                    objectName: "nameField"
                    Layout.fillWidth: true
                    topPadding: 4
                    horizontalAlignment: LayoutMirroring.enabled ? Text.AlignLeft : Text.AlignRight
                    text: dialog.editor.name
                    onTextEdited: dialog.editor.name = text
                    Accessible.name: "الاسم"
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label { text: "السعر"; color: Theme.grey }
                TextField {
                    objectName: "priceField"
                    Layout.fillWidth: true
                    topPadding: 4
                    horizontalAlignment: LayoutMirroring.enabled ? Text.AlignLeft : Text.AlignRight
                    text: dialog.editor.priceText
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    onTextEdited: dialog.editor.priceText = text
                    Accessible.name: "السعر"
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label { text: "الوصف"; color: Theme.grey }
                ScrollView {
                    Layout.fillWidth: true
                    contentWidth: availableWidth // wraps; never wider than the form
                    Layout.preferredHeight: Math.min(description.implicitHeight, description.font.pixelSize * 4.8 + 24)
                    TextArea {
                        id: description
                        objectName: "descriptionField"
                        topPadding: 4
                        horizontalAlignment: LayoutMirroring.enabled ? Text.AlignLeft : Text.AlignRight
                        text: dialog.editor.description
                        wrapMode: TextArea.Wrap
                        onTextChanged: if (text !== dialog.editor.description) dialog.editor.description = text
                        Accessible.name: "الوصف"
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label { text: "رابط الصورة"; color: Theme.grey }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    // What the address shows: the uploaded picture, or the item's own.
                    Rectangle {
                        objectName: "thumbnail"
                        Layout.preferredWidth: 56
                        Layout.preferredHeight: 56
                        Layout.alignment: Qt.AlignVCenter
                        radius: 8
                        color: Theme.black12
                        clip: true
                        Image {
                            id: thumbnail
                            objectName: "thumbnailImage"
                            anchors.fill: parent
                            source: dialog.editor.imageUrl
                            sourceSize.width: 112
                            sourceSize.height: 112
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            Accessible.role: Accessible.Graphic
                            Accessible.name: "صورة الصنف"
                            Accessible.ignored: status !== Image.Ready
                        }
                        Icon {
                            anchors.centerIn: parent
                            name: thumbnail.status === Image.Error ? "broken_image" : "image"
                            size: 24
                            color: Theme.black54
                            visible: thumbnail.status !== Image.Ready && thumbnail.status !== Image.Loading
                        }
                    }
                    TextField {
                        objectName: "imageUrlField"
                        Layout.fillWidth: true
                        topPadding: 4
                        horizontalAlignment: LayoutMirroring.enabled ? Text.AlignLeft : Text.AlignRight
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
                StateSwitch {
                    objectName: "availableField"
                    value: dialog.editor.available
                    onRequested: value => dialog.editor.available = value
                    Accessible.name: "متاح؟"
                }
            }
        }
    }
}
