import QtQuick
import QtQuick.Controls
import QtTest
import TaveloAdmin
import TaveloTest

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

    SignalSpy { id: noticeSpy; target: Notices; signalName: "requested" }

    function init() {
        noticeSpy.clear();
        verify(TestBackend.isRunning(), "local backend");
        TestBackend.reset();
        TestBackend.connectConsole(true);
        const insert = "INSERT INTO food_items (id, name, price, description, image_url, category, is_available) "
                     + "VALUES ($1, $2, $3::numeric, $4, $5, $6, $7::boolean)";
        TestBackend.exec(insert, ["l1", "لحم بعجين حار", "2500", "حار", "", "Lahm Bi Ajeen", "true"]);
        TestBackend.exec(insert, ["l2", "لحم بعجين", "12.75", "", TestBackend.url() + "/storage/v1/object/public/food-images/missing.png", "Lahm Bi Ajeen", "false"]);
        TestBackend.exec(insert, ["p1", "بيتزا", "3000", "", "", "Pizza", "true"]);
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

    // A category that could not be read says so rather than look empty; sync reads it again,
    // by mouse or by a screen reader's press.
    SignalSpy { id: loadAllSpy; signalName: "loadAllFinished" }
    function test_failedReadIsShown_data() {
        return [{ tag: "mouse", way: "mouse" }, { tag: "screen reader", way: "reader" }];
    }
    function test_failedReadIsShown(data) {
        TestBackend.fault('{"table":"food_items","method":"GET","status":503,"count":1}');
        const page = createTemporaryObject(pageComponent, testCase);
        loadAllSpy.target = page.state;
        loadAllSpy.clear();
        const text = findChild(page, "readFailedText");
        loadAllSpy.wait(10000); // every category read once (a later sync is not overwritten)
        verify(text.visible);
        compare(text.text, "تعذر تحميل أصناف هذا القسم، اضغط «مزامنة من القاعدة» لإعادة المحاولة");
        compare(Accessibility.name(text), text.text);
        compare(findChild(page, "itemList").count, 0);
        const sync = findChild(page, "syncButton");
        if (data.way === "mouse")
            mouseClick(sync);
        else
            verify(Accessibility.press(sync));
        tryCompare(findChild(page, "itemList"), "count", 2, 10000);
        verify(!text.visible);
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
        verify(findChild(card(page, "l1"), "brokenIcon").visible, "empty address: the broken-picture icon");
        // The address that does not load: only once it has failed, not while it loads.
        const second = card(page, "l2");
        tryCompare(findChild(second, "pictureImage"), "status", Image.Error, 5000);
        verify(findChild(second, "brokenPicture").visible, "address that does not load");
        verify(findChild(second, "brokenIcon").visible, "address that does not load: the icon");
    }

    function test_selectingACategory() {
        const page = loadedPage();
        mouseClick(findChild(page, "category_Pizza"));
        compare(page.state.selectedCategory, "Pizza");
        tryCompare(findChild(page, "itemList"), "count", 1);
        verify(card(page, "p1"));
    }

    // A category without items says so instead of showing a blank area.
    function test_emptyCategoryText_data() {
        return [
            { tag: "with items", category: "Pizza", count: 1, empty: false },
            { tag: "without items", category: "Drinks", count: 0, empty: true }
        ];
    }
    function test_emptyCategoryText(data) {
        const page = loadedPage();
        const text = findChild(page, "emptyCategoryText");
        verify(!text.visible, "the first category has items");
        mouseClick(findChild(page, "category_" + data.category));
        tryCompare(findChild(page, "itemList"), "count", data.count);
        tryCompare(text, "visible", data.empty);
        compare(text.text, "لا توجد أصناف في هذا القسم");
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
            compare(TestBackend.scalar("SELECT count(*) FROM food_items WHERE id = 'l1'"), "0");
        } else {
            wait(300); // a negative check: no deletion comes late
            compare(findChild(page, "itemList").count, 2);
            compare(TestBackend.scalar("SELECT count(*) FROM food_items WHERE id = 'l1'"), "1");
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
        compare(TestBackend.scalar("SELECT price::text FROM food_items WHERE id = 'l1'"), "3250");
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
        compare(TestBackend.scalar("SELECT count(*) FROM food_items"), "3");
    }

    function test_uploadButtonBusyText() {
        const page = loadedPage();
        mouseClick(findChild(card(page, "l1"), "editButton"));
        const dialog = findChild(page, "itemEditorDialog");
        tryCompare(dialog, "opened", true);
        TestBackend.setPickedFile(TestBackend.writeImage("dish 2.png"));
        TestBackend.setClockMs(1733000111000);
        const button = findChild(dialog.contentItem, "uploadButton");
        // Held on the backend, so the running upload can be seen: busy text, button disabled.
        TestBackend.holdNextUpload(1500);
        mouseClick(button);
        tryCompare(button, "text", "جارٍ الرفع...", 1000);
        verify(!button.enabled);
        compare(findChild(dialog.contentItem, "imageUrlField").text, "");
        tryCompare(findChild(dialog.contentItem, "imageUrlField"), "text",
                   TestBackend.url() + "/storage/v1/object/public/food-images/items/1733000111000_dish_2.png", 5000);
        compare(button.text, "رفع صورة");
        verify(button.enabled);
        // The uploaded picture itself, not only its address.
        const thumbnail = findChild(dialog.contentItem, "thumbnailImage");
        compare(String(thumbnail.source), findChild(dialog.contentItem, "imageUrlField").text);
        tryCompare(thumbnail, "status", Image.Ready, 5000);
        mouseClick(findChild(dialog.footer, "cancelButton"));
    }

    function openedDialog(page, name) {
        const dialog = findChild(page, name);
        verify(dialog, name);
        tryCompare(dialog, "opened", true);
        return dialog;
    }
    function isAvailable(id) {
        return TestBackend.scalar("SELECT is_available::text FROM food_items WHERE id = $1", [id]) === "true";
    }

    // Every control of the page and its dialogs, driven as a screen reader drives it (Qt's
    // accessibility interface): the action does what a click does, and a switch never shows
    // what the backend does not hold.
    function test_accessibilityActions_data() {
        const sw = p => findChild(card(p, "l1"), "availability");
        const editor = p => { mouseClick(findChild(card(p, "l1"), "editButton")); openedDialog(p, "itemEditorDialog"); };
        const adder = p => { mouseClick(findChild(p, "addItemButton")); openedDialog(p, "itemEditorDialog"); };
        const deleter = p => { mouseClick(findChild(card(p, "l1"), "deleteButton")); openedDialog(p, "deleteItemDialog"); };
        const inEditor = name => p => findChild(findChild(p, "itemEditorDialog").contentItem, name);
        const editorFooter = name => p => findChild(findChild(p, "itemEditorDialog").footer, name);
        const gone = (p, name) => { const d = findChild(p, name); return !d || !d.visible; };
        const rows = [];
        for (const action of ["Toggle", "Press"]) {
            rows.push({ tag: "availability switch, " + action, action: action, control: sw,
                        done: p => !isAvailable("l1") && !sw(p).checked });
            // The page made on the anonymous key alone: the menu reads, a change is refused.
            rows.push({ tag: "availability switch refused, " + action, action: action, control: sw,
                        before: () => TestBackend.connectConsole(false),
                        done: p => noticeSpy.count === 1 && sw(p).checked && isAvailable("l1") });
            rows.push({ tag: "dialog switch, " + action, action: action, prepare: editor, control: inEditor("availableField"),
                        done: p => !findChild(p, "itemEditorDialog").editor.available && !inEditor("availableField")(p).checked });
        }
        rows.push({ tag: "edit button", action: "Press", control: p => findChild(card(p, "l1"), "editButton"),
                    done: p => { const d = findChild(p, "itemEditorDialog"); return d && d.opened && d.title === "تعديل الصنف"; } });
        rows.push({ tag: "delete button", action: "Press", control: p => findChild(card(p, "l1"), "deleteButton"),
                    done: p => { const d = findChild(p, "deleteItemDialog"); return d && d.opened; } });
        rows.push({ tag: "add button", action: "Press", control: p => findChild(p, "addItemButton"),
                    done: p => { const d = findChild(p, "itemEditorDialog"); return d && d.opened && d.title === "إضافة صنف جديد"; } });
        rows.push({ tag: "sync button", action: "Press", control: p => findChild(p, "syncButton"),
                    prepare: () => TestBackend.exec("UPDATE food_items SET name = 'مزامن' WHERE id = 'l1'"),
                    done: p => card(p, "l1") && findChild(card(p, "l1"), "itemName").text === "مزامن" });
        rows.push({ tag: "category entry", action: "Press", control: p => findChild(p, "category_Pizza"),
                    done: p => p.state.selectedCategory === "Pizza" && findChild(p, "itemList").count === 1 });
        rows.push({ tag: "delete dialog, cancel", action: "Press", prepare: deleter,
                    control: p => findChild(findChild(p, "deleteItemDialog").footer, "cancelButton"),
                    done: p => gone(p, "deleteItemDialog") && TestBackend.scalar("SELECT count(*) FROM food_items") === "3" });
        rows.push({ tag: "delete dialog, delete", action: "Press", prepare: deleter,
                    control: p => findChild(findChild(p, "deleteItemDialog").footer, "confirmDeleteButton"),
                    done: p => gone(p, "deleteItemDialog") && TestBackend.scalar("SELECT count(*) FROM food_items WHERE id = 'l1'") === "0" });
        rows.push({ tag: "editor, save", action: "Press", control: editorFooter("saveButton"),
                    prepare: p => { editor(p); findChild(p, "itemEditorDialog").editor.name = "محفوظ"; },
                    done: p => gone(p, "itemEditorDialog") && TestBackend.scalar("SELECT name FROM food_items WHERE id = 'l1'") === "محفوظ" });
        rows.push({ tag: "editor, cancel", action: "Press", prepare: editor, control: editorFooter("cancelButton"),
                    done: p => gone(p, "itemEditorDialog") });
        rows.push({ tag: "editor, upload", action: "Press", control: inEditor("uploadButton"),
                    prepare: p => { editor(p); TestBackend.setPickedFile(TestBackend.writeImage("a11y.png")); TestBackend.setClockMs(1733000222000); },
                    done: p => inEditor("imageUrlField")(p).text.endsWith("/items/1733000222000_a11y.png") });
        // The drop-down offers no Press of its own; its open list's entries do.
        rows.push({ tag: "add dialog, category entry of the drop-down", action: "Press",
                    prepare: p => { adder(p); const combo = inEditor("categoryField")(p); mouseClick(combo); tryCompare(combo.popup, "opened", true); },
                    control: p => { const list = inEditor("categoryField")(p).popup.contentItem; list.forceLayout(); return list.itemAtIndex(1); },
                    done: p => { const combo = inEditor("categoryField")(p);
                                 return combo.currentText === "بيتزا" && findChild(p, "itemEditorDialog").editor.category === "Pizza"
                                        && p.state.selectedCategory === "Pizza" && !combo.popup.visible; } });
        return rows;
    }
    function test_accessibilityActions(data) {
        if (data.before)
            data.before();
        const page = loadedPage();
        if (data.prepare)
            data.prepare(page);
        const control = data.control(page);
        verify(control, "control");
        const actions = TestBackend.accessibleActions(control);
        verify(actions.indexOf(data.action) >= 0, "offers " + data.action + ": " + JSON.stringify(actions));
        verify(TestBackend.doAccessibleAction(control, data.action));
        tryVerify(() => data.done(page), 5000, data.tag);
        // Nothing more happens afterwards (a second request, a state that drifts): a negative
        // check, over a fixed time.
        wait(200);
        verify(data.done(page), "still so: " + data.tag);
    }

    // Texts inside a control are not spoken again: each name once.
    function test_namesSpokenOnce() {
        const page = loadedPage();
        const first = card(page, "l1");
        compare(TestBackend.accessibleName(first), "لحم بعجين حار، 2500 IQD");
        for (const name of ["itemName", "itemPrice"])
            verify(findChild(first, name).Accessible.ignored, name);
        const category = findChild(page, "category_Pizza");
        compare(TestBackend.accessibleName(category), "بيتزا");
        verify(category.children[0].Accessible.ignored, "category label");
    }

    // Keyboard: a visible focus mark on category entries; Enter and Return choose them.
    function test_categoryKeyboard_data() {
        return [{ tag: "Return", key: Qt.Key_Return }, { tag: "Enter", key: Qt.Key_Enter }, { tag: "Space", key: Qt.Key_Space }];
    }
    function test_categoryKeyboard(data) {
        const page = loadedPage();
        const entry = findChild(page, "category_Pizza");
        compare(entry.border.width, 0);
        entry.forceActiveFocus();
        compare(entry.border.width, 2, "focus mark");
        keyClick(data.key);
        compare(page.state.selectedCategory, "Pizza");
    }

    // The visible texts of the page and its dialogs, as drawn (labels, buttons, titles).
    function visibleTexts(item, out) {
        if (!item || !item.visible)
            return out;
        if (item.text !== undefined && typeof item.text === "string" && item.text !== "" && item.font !== undefined)
            out.push(item.text);
        for (let i = 0; i < item.children.length; ++i)
            visibleTexts(item.children[i], out);
        return out;
    }
    function test_visibleTexts_data() {
        return [
            { tag: "page", open: null, root: p => p,
              texts: ["لحم بعجين", "بيتزا", "إضافة صنف", "مزامنة من القاعدة", "لحم بعجين حار", "2500 IQD"],
              absent: [] },
            { tag: "edit dialog", open: "editButton", dialog: "itemEditorDialog",
              texts: ["تعديل الصنف", "الاسم", "السعر", "الوصف", "رابط الصورة", "رفع صورة", "متاح؟", "إلغاء", "حفظ"],
              absent: ["القسم"] },
            { tag: "add dialog", open: "addItemButton", dialog: "itemEditorDialog",
              texts: ["إضافة صنف جديد", "الاسم", "السعر", "الوصف", "رابط الصورة", "رفع صورة", "متاح؟", "إلغاء", "حفظ"],
              absent: ["القسم"] },
            { tag: "delete dialog", open: "deleteButton", dialog: "deleteItemDialog",
              texts: ["حذف الصنف", "لحم بعجين حار", "هل تريد حذف هذا الصنف بشكل نهائي؟", "إلغاء", "حذف"],
              absent: [] }
        ];
    }
    function test_visibleTexts(data) {
        const page = loadedPage();
        let texts;
        if (data.open) {
            const button = data.open === "addItemButton" ? findChild(page, data.open) : findChild(card(page, "l1"), data.open);
            mouseClick(button);
            const dialog = openedDialog(page, data.dialog);
            texts = visibleTexts(dialog.contentItem.parent, []);
        } else {
            verify(card(page, "l1")); // the list has made its cards
            texts = visibleTexts(page, []);
        }
        for (const t of data.texts)
            verify(texts.indexOf(t) >= 0, "shows \"" + t + "\" in " + JSON.stringify(texts));
        for (const t of data.absent)
            verify(texts.indexOf(t) < 0, "no visible \"" + t + "\"");
    }
}
