pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// The menu page: categories at the start side, the selected category's items as cards.
Item {
    id: page
    objectName: "adminMenuScreen"

    readonly property AdminMenuScreenState state: menuState

    AdminMenuScreenState {
        id: menuState
    }
    // Too narrow for the 240-wide column beside the cards (a small window beside the side
    // menu): the categories become a strip above them.
    readonly property bool narrow: width < 520

    function openEditor(editor) {
        if (!editor)
            return null;
        // Made visible at creation: a popup opens once it is complete.
        return editorDialog.createObject(page, { editor: editor, visible: true });
    }
    function editItem(itemId) { return openEditor(menuState.editItem(itemId)) }
    function addItem() { return openEditor(menuState.addItem()) }
    function confirmDelete(itemId, itemName) {
        return deleteDialog.createObject(page, { itemId: itemId, itemName: itemName, visible: true });
    }

    Component { id: editorDialog; ItemEditorDialog {} }
    Component {
        id: deleteDialog
        DeleteItemDialog { onConfirmed: itemId => menuState.deleteItem(itemId) }
    }

    // Categories: fixed 240 wide at the start side; a strip on top when the page is narrow.
    Rectangle {
        id: categoryColumn
        objectName: "categoryColumn"
        width: page.narrow ? page.width : 240
        height: page.narrow ? 56 : page.height
        anchors.top: parent.top
        anchors.left: parent.left
        radius: 12
        color: Theme.surface

        ListView {
            id: categoryList
            objectName: "categoryList"
            anchors.fill: parent
            anchors.margins: page.narrow ? 4 : 10
            spacing: 4
            orientation: page.narrow ? ListView.Horizontal : ListView.Vertical
            interactive: page.narrow && contentWidth > width
            model: menuState.categories
            Accessible.role: Accessible.List
            Accessible.name: "الأقسام"
            delegate: Rectangle {
                id: categoryEntry
                required property var modelData
                required property int index
                readonly property bool selected: modelData.key === menuState.selectedCategory
                objectName: "category_" + modelData.key
                width: page.narrow ? categoryLabel.implicitWidth + 32 : ListView.view.width
                height: page.narrow ? ListView.view.height : 48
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
                    id: categoryLabel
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
        }
    }

    // Items of the selected category.
    ColumnLayout {
        anchors.top: page.narrow ? categoryColumn.bottom : parent.top
        anchors.bottom: parent.bottom
        anchors.left: page.narrow ? parent.left : categoryColumn.right
        anchors.right: parent.right
        anchors.topMargin: page.narrow ? 12 : 0
        anchors.leftMargin: page.narrow ? 0 : 20
        spacing: 16

        Flow {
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

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: itemList
                objectName: "itemList"
                anchors.fill: parent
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
                    onDeleteRequested: page.confirmDelete(card.itemId, card.name)
                }
            }

            // The category holds nothing: say so rather than show a blank area.
            Text {
                objectName: "emptyCategoryText"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: menuState.categoryEmpty && !menuState.readFailed
                text: "لا توجد أصناف في هذا القسم"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 16
                color: Theme.grey
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
