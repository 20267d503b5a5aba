import QtQuick
import QtQuick.Controls
import QtTest
import TaveloAdmin

// The menu page as staff see it, against the local backend.
TestCase {
    id: testCase
    name: "MenuPage"
    width: 1100
    height: 720
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        AdminMenuScreen {
            width: testCase.width
            height: testCase.height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }

    function init() {
        verify(testBackend.isRunning(), "local backend");
        testBackend.reset();
        testBackend.connectConsole(true);
        const insert = "INSERT INTO food_items (id, name, price, description, image_url, category, is_available) "
                     + "VALUES ($1, $2, $3::numeric, $4, $5, $6, $7::boolean)";
        testBackend.exec(insert, ["l1", "لحم بعجين حار", "2500", "حار", "", "Lahm Bi Ajeen", "true"]);
        testBackend.exec(insert, ["l2", "لحم بعجين", "12.75", "", testBackend.url() + "/storage/v1/object/public/food-images/missing.png", "Lahm Bi Ajeen", "false"]);
        testBackend.exec(insert, ["p1", "بيتزا", "3000", "", "", "Pizza", "true"]);
    }

    function loadedPage() {
        const page = createTemporaryObject(pageComponent, testCase);
        verify(page);
        const list = findChild(page, "itemList");
        tryCompare(list, "count", 2, 10000);
        return page;
    }

    function card(page, id) {
        const list = findChild(page, "itemList");
        list.forceLayout();
        for (let i = 0; i < list.count; ++i) {
            const item = list.itemAtIndex(i);
            if (item && item.itemId === id)
                return item;
        }
        return null;
    }

    function test_cardsOfTheFirstCategory() {
        const page = loadedPage();
        const first = card(page, "l1");
        verify(first);
        compare(findChild(first, "itemName").text, "لحم بعجين حار");
        compare(findChild(first, "itemPrice").text, "2500 IQD");
        compare(findChild(card(page, "l2"), "itemPrice").text, "12.75 IQD");
        compare(findChild(first, "availability").checked, true);
        compare(findChild(card(page, "l2"), "availability").checked, false);
        // Accessible names say which item a control belongs to.
        compare(findChild(first, "availability").Accessible.name, "متاح: لحم بعجين حار");
        compare(findChild(first, "editButton").Accessible.name, "تعديل لحم بعجين حار");
        compare(findChild(first, "deleteButton").Accessible.name, "حذف لحم بعجين حار");
    }

    function test_layoutRightToLeft() {
        const page = loadedPage();
        const column = findChild(page, "categoryColumn");
        compare(column.width, 240);
        compare(column.mapToItem(page, column.width, 0).x, page.width, "categories at the right edge");
        const first = card(page, "l1");
        const picture = findChild(first, "picture");
        const sw = findChild(first, "availability");
        verify(picture.mapToItem(first, 0, 0).x > sw.mapToItem(first, 0, 0).x, "picture at the start (right)");
        compare(picture.width, 56);
        compare(picture.height, 56);
    }

    function test_brokenPictureFallback() {
        const page = loadedPage();
        verify(findChild(card(page, "l1"), "brokenPicture").visible, "empty address");
        tryVerify(() => findChild(card(page, "l2"), "brokenPicture").visible, 5000, "address that does not load");
    }

    function test_selectingACategory() {
        const page = loadedPage();
        mouseClick(findChild(page, "category_Pizza"));
        compare(page.state.selectedCategory, "Pizza");
        tryCompare(findChild(page, "itemList"), "count", 1);
        verify(card(page, "p1"));
    }

    function test_deleteAsksFirst_data() {
        return [
            { tag: "cancel button", answer: "cancel", deleted: false },
            { tag: "click outside", answer: "outside", deleted: false },
            { tag: "delete button", answer: "delete", deleted: true }
        ];
    }
    function test_deleteAsksFirst(data) {
        const page = loadedPage();
        mouseClick(findChild(card(page, "l1"), "deleteButton"));
        const dialog = findChild(page, "deleteItemDialog");
        verify(dialog);
        tryCompare(dialog, "opened", true);
        compare(dialog.title, "حذف الصنف");
        verify(dialog.mirrored, "right to left, though the overlay is outside the mirrored root");
        const cancel = findChild(dialog.footer, "cancelButton");
        verify(cancel.mapToItem(null, 0, 0).x > findChild(dialog.footer, "confirmDeleteButton").mapToItem(null, 0, 0).x,
               "cancel first, at the right");
        if (data.answer === "cancel")
            mouseClick(findChild(dialog.footer, "cancelButton"));
        else if (data.answer === "delete")
            mouseClick(findChild(dialog.footer, "confirmDeleteButton"));
        else
            mouseClick(testCase, 5, 5);
        tryVerify(() => !dialog || !dialog.visible);
        if (data.deleted) {
            tryCompare(findChild(page, "itemList"), "count", 1);
            compare(testBackend.scalar("SELECT count(*) FROM food_items WHERE id = 'l1'"), "0");
        } else {
            wait(300);
            compare(findChild(page, "itemList").count, 2);
            compare(testBackend.scalar("SELECT count(*) FROM food_items WHERE id = 'l1'"), "1");
        }
    }

    function test_editDialogForm() {
        const page = loadedPage();
        mouseClick(findChild(card(page, "l1"), "editButton"));
        const dialog = findChild(page, "itemEditorDialog");
        verify(dialog);
        tryCompare(dialog, "opened", true);
        compare(dialog.title, "تعديل الصنف");
        compare(dialog.contentItem.implicitWidth, 520);
        verify(!findChild(dialog.contentItem, "categoryField").visible);
        compare(findChild(dialog.contentItem, "nameField").text, "لحم بعجين حار");
        compare(findChild(dialog.contentItem, "priceField").text, "2500.0");
        compare(findChild(dialog.contentItem, "descriptionField").text, "حار");
        compare(findChild(dialog.contentItem, "uploadButton").text, "رفع صورة");
        compare(findChild(dialog.contentItem, "availableField").Accessible.name, "متاح؟");
        // Fields in order, top to bottom.
        const order = ["nameField", "priceField", "descriptionField", "imageUrlField", "availableField"];
        for (let i = 1; i < order.length; ++i) {
            const a = findChild(dialog.contentItem, order[i - 1]);
            const b = findChild(dialog.contentItem, order[i]);
            verify(a.mapToItem(null, 0, 0).y < b.mapToItem(null, 0, 0).y, order[i - 1] + " above " + order[i]);
        }
        mouseClick(findChild(dialog.footer, "cancelButton"));
        tryVerify(() => !dialog || !dialog.visible);
    }

    function test_editSaveClosesTheDialog() {
        const page = loadedPage();
        mouseClick(findChild(card(page, "l1"), "editButton"));
        const dialog = findChild(page, "itemEditorDialog");
        tryCompare(dialog, "opened", true);
        const price = findChild(dialog.contentItem, "priceField");
        price.selectAll();
        price.forceActiveFocus();
        keyClick(Qt.Key_Backspace);
        for (const ch of "3250")
            keyClick(ch);
        mouseClick(findChild(dialog.footer, "saveButton"));
        tryVerify(() => !dialog || !dialog.visible, 5000);
        compare(testBackend.scalar("SELECT price::text FROM food_items WHERE id = 'l1'"), "3250");
        tryCompare(findChild(card(page, "l1"), "itemPrice"), "text", "3250 IQD");
    }

    function test_addDialogStartsEmptyWithTheCategory() {
        const page = loadedPage();
        mouseClick(findChild(page, "addItemButton"));
        const dialog = findChild(page, "itemEditorDialog");
        tryCompare(dialog, "opened", true);
        compare(dialog.title, "إضافة صنف جديد");
        const category = findChild(dialog.contentItem, "categoryField");
        verify(category.visible);
        compare(category.currentText, "لحم بعجين");
        verify(category.mapToItem(null, 0, 0).y < findChild(dialog.contentItem, "nameField").mapToItem(null, 0, 0).y);
        compare(findChild(dialog.contentItem, "nameField").text, "");
        compare(findChild(dialog.contentItem, "priceField").text, "");
        compare(findChild(dialog.contentItem, "availableField").checked, true);
        mouseClick(testCase, 5, 5);
        tryVerify(() => !dialog || !dialog.visible);
        compare(testBackend.scalar("SELECT count(*) FROM food_items"), "3");
    }

    function test_uploadButtonBusyText() {
        const page = loadedPage();
        mouseClick(findChild(card(page, "l1"), "editButton"));
        const dialog = findChild(page, "itemEditorDialog");
        tryCompare(dialog, "opened", true);
        testBackend.setPickedFile(testBackend.writeImage("dish 2.png"));
        testBackend.setClockMs(1733000111000);
        const button = findChild(dialog.contentItem, "uploadButton");
        mouseClick(button);
        tryCompare(findChild(dialog.contentItem, "imageUrlField"), "text",
                   testBackend.url() + "/storage/v1/object/public/food-images/items/1733000111000_dish_2.png", 5000);
        compare(button.text, "رفع صورة");
        verify(button.enabled);
        mouseClick(findChild(dialog.footer, "cancelButton"));
    }
}
