import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// The menu page: categories at the start side, the selected category's items as cards.
Item {
    id: page
    objectName: "adminMenuScreen"

    readonly property AdminMenuScreenState state: menuState

    AdminMenuScreenState { id: menuState }

    function openEditor(editor) {
        if (!editor)
            return null;
        const dialog = editorDialog.createObject(page, { editor: editor });
        dialog.open();
        return dialog;
    }
    function editItem(itemId) { return openEditor(menuState.editItem(itemId)) }
    function addItem() { return openEditor(menuState.addItem()) }
    function confirmDelete(itemId) {
        const dialog = deleteDialog.createObject(page, { itemId: itemId });
        dialog.open();
        return dialog;
    }

    Component { id: editorDialog; ItemEditorDialog {} }
    Component {
        id: deleteDialog
        DeleteItemDialog { onConfirmed: itemId => menuState.deleteItem(itemId) }
    }

    // Categories: fixed 240 wide at the start side.
    Rectangle {
        id: categoryColumn
        objectName: "categoryColumn"
        width: 240
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        radius: 12
        color: Theme.surface

        ListView {
            id: categoryList
            objectName: "categoryList"
            anchors.fill: parent
            anchors.margins: 10
            spacing: 4
            interactive: false
            model: menuState.categories
            Accessible.role: Accessible.List
            Accessible.name: "الأقسام"
            delegate: Rectangle {
                id: categoryEntry
                required property var modelData
                required property int index
                readonly property bool selected: modelData.key === menuState.selectedCategory
                objectName: "category_" + modelData.key
                width: ListView.view.width
                height: 48
                radius: 10
                color: selected ? Theme.primary10 : "transparent"
                Behavior on color { ColorAnimation { duration: 150 } }
                activeFocusOnTab: true
                Keys.onReturnPressed: menuState.selectCategory(modelData.key)
                Keys.onSpacePressed: menuState.selectCategory(modelData.key)
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.label
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.onPressAction: menuState.selectCategory(modelData.key)

                Text {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignLeft
                    text: categoryEntry.modelData.label
                    font.pixelSize: 15
                    font.weight: categoryEntry.selected ? Font.Bold : Font.Normal
                    color: categoryEntry.selected ? Theme.primary : Theme.menuLabel
                }
                TapHandler { onTapped: menuState.selectCategory(categoryEntry.modelData.key) }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }

    // Items of the selected category.
    ColumnLayout {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: categoryColumn.right
        anchors.right: parent.right
        anchors.leftMargin: 20
        spacing: 16

        Row {
            Layout.fillWidth: true
            spacing: 12
            AppButton {
                objectName: "addItemButton"
                iconName: "add"
                text: "إضافة صنف"
                onClicked: page.addItem()
            }
            AppButton {
                objectName: "syncButton"
                outlined: true
                iconName: "sync"
                text: "مزامنة من القاعدة"
                onClicked: menuState.sync()
            }
        }

        ListView {
            id: itemList
            objectName: "itemList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            model: menuState.items
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { Accessible.name: "تمرير الأصناف" }
            Accessible.role: Accessible.List
            Accessible.name: "الأصناف"
            delegate: MenuItemCard {
                id: card
                objectName: "item_" + itemId
                width: ListView.view.width
                onAvailabilityToggled: value => menuState.setAvailability(card.itemId, value)
                onEditRequested: page.editItem(card.itemId)
                onDeleteRequested: page.confirmDelete(card.itemId)
            }
        }
    }
}
