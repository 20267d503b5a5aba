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
        // Made visible at creation: a popup opens once it is complete.
        return editorDialog.createObject(page, { editor: editor, visible: true });
    }
    function editItem(itemId) { return openEditor(menuState.editItem(itemId)) }
    function addItem() { return openEditor(menuState.addItem()) }
    function confirmDelete(itemId) {
        return deleteDialog.createObject(page, { itemId: itemId, visible: true });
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
            // qmllint disable unqualified
            // (Delegates here read ids of the view that makes them, which outlive them; Qt 6.4
            // has no "pragma ComponentBehavior: Bound" to say so.)
            delegate: Rectangle {
                id: categoryEntry
                required property var modelData
                required property int index
                readonly property bool selected: modelData.key === menuState.selectedCategory
                objectName: "category_" + modelData.key
                width: ListView.view.width
                height: 48
                radius: 10
                color: selected ? Theme.primary10 : Theme.transparent
                Behavior on color { ColorAnimation { duration: 150 } }
                // A click, Enter, Return, Space and the accessibility Press all choose it here.
                function activate() { menuState.selectCategory(modelData.key) }
                activeFocusOnTab: true
                border.width: activeFocus ? 2 : 0
                border.color: Theme.primary
                Keys.onReturnPressed: activate()
                Keys.onEnterPressed: activate()
                Keys.onSpacePressed: activate()
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.label
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.focusable: true
                Accessible.onPressAction: activate()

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
                    Accessible.ignored: true // the entry's name already
                }
                TapHandler { onTapped: categoryEntry.activate() }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            // qmllint enable unqualified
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

        // The category could not be read: its list is not what the menu holds. The sync
        // button reads it again.
        Text {
            objectName: "readFailedText"
            Layout.fillWidth: true
            visible: menuState.readFailed
            text: "تعذر تحميل أصناف هذا القسم، اضغط «مزامنة من القاعدة» لإعادة المحاولة"
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: Theme.red
            Accessible.role: Accessible.StaticText
            Accessible.name: text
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
            // qmllint disable unqualified
            // (Delegates here read ids of the view that makes them, which outlive them; Qt 6.4
            // has no "pragma ComponentBehavior: Bound" to say so.)
            delegate: MenuItemCard {
                id: card
                objectName: "item_" + itemId
                width: ListView.view.width
                onAvailabilityToggled: value => menuState.setAvailability(card.itemId, value)
                onEditRequested: page.editItem(card.itemId)
                onDeleteRequested: page.confirmDelete(card.itemId)
            }
            // qmllint enable unqualified
        }
    }
}
