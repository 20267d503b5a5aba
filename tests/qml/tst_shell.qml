import QtQuick
import QtTest
import TaveloAdmin
import TaveloTest

// The shell: first page, entry marking, page switching and lifetime, the fixed side menu.
TestCase {
    id: testCase
    name: "Shell"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    property Item oldPage: null

    Component {
        id: shellComponent
        AdminRoot {
            width: testCase.width
            height: testCase.height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }

    function createShell() {
        const shell = createTemporaryObject(shellComponent, testCase);
        verify(shell);
        return shell;
    }

    function entry(shell, index) {
        const item = findChild(shell, "menuEntry" + index);
        verify(item, "menu entry " + index);
        return item;
    }

    function test_startsOnCurrentOrders() {
        const shell = createShell();
        compare(findChild(shell, "pageTitle").text, "الطلبات الحالية");
        compare(shell.currentPage.objectName, "adminHomeScreen");
        const labels = ["الطلبات الحالية", "إدارة المنيو", "سجل الطلبات", "العروضات"];
        for (let i = 0; i < 4; ++i) {
            const e = entry(shell, i);
            checkMarking(e, i === 0, "entry " + i);
            compare(e.Accessible.name, labels[i]);
            compare(e.Accessible.role, Accessible.PageTab);
        }
    }

    // What a sighted user sees of the selection: tinted background and border, primary colours,
    // bold label and the arrow; none of it on the other entries.
    function checkMarking(e, selected, what) {
        const label = findChild(e, "entryLabel");
        tryCompare(e, "color", selected ? Theme.primary10 : Qt.rgba(0, 0, 0, 0), 1000, "background of " + what);
        const border = e.activeFocus ? Theme.primary : selected ? Theme.primary20 : Qt.rgba(0, 0, 0, 0);
        tryCompare(e.border, "color", border, 1000, "border of " + what);
        tryCompare(label, "color", selected ? Theme.primary : Theme.menuLabel, 1000, "label colour of " + what);
        compare(label.font.weight, selected ? Font.Bold : Font.Medium, "weight of " + what);
        tryCompare(findChild(e, "entryIcon"), "color", selected ? Theme.primary : Theme.menuIcon, 1000, "icon of " + what);
        compare(findChild(e, "entryArrow").visible, selected, "arrow of " + what);
        compare(e.Accessible.selected, selected, "accessible selection of " + what);
    }

    function test_markingFollowsTheSelection() {
        const shell = createShell();
        mouseClick(entry(shell, 2));
        for (let i = 0; i < 4; ++i)
            checkMarking(entry(shell, i), i === 2, "entry " + i);
    }

    // The side-menu entries through Qt's accessibility interface, as a screen reader presses
    // them, and by keyboard: each does what a click does.
    function test_entryActions_data() {
        return [
            { tag: "Press", index: 1 }, { tag: "Press, last", index: 3 },
            { tag: "Return", index: 2, key: Qt.Key_Return }, { tag: "Enter", index: 1, key: Qt.Key_Enter }
        ];
    }
    function test_entryActions(data) {
        const shell = createShell();
        const e = entry(shell, data.index);
        if (data.key) {
            compare(e.border.width, 1);
            e.forceActiveFocus();
            compare(e.border.width, 2, "focus mark");
            tryCompare(e.border, "color", Theme.primary, 1000);
            keyClick(data.key);
        } else {
            verify(TestBackend.doAccessibleAction(e, "Press"), JSON.stringify(TestBackend.accessibleActions(e)));
        }
        compare(shell.selectedIndex, data.index);
        compare(findChild(shell, "pageTitle").text, shell.entries[data.index].label);
        compare(shell.currentPage.objectName, ["adminHomeScreen", "adminMenuScreen", "adminRecordsScreen", "adminOffersScreen"][data.index]);
        checkMarking(e, true, "pressed entry");
    }

    // Static texts a sighted user reads are readable by a screen reader too.
    function test_staticTextsReadable_data() {
        return [
            { tag: "brand", name: "brandName", text: "تافيلو" },
            { tag: "subtitle", name: "brandSubtitle", text: "لوحة التحكم" },
            { tag: "version", name: "versionText", text: "Admin Panel v1.0" },
            { tag: "page title", name: "pageTitle", text: "الطلبات الحالية" }
        ];
    }
    function test_staticTextsReadable(data) {
        const shell = createShell();
        const item = findChild(shell, data.name);
        verify(item, data.name);
        compare(item.text, data.text);
        verify(item.visible);
        compare(TestBackend.accessibleName(item), data.text);
    }

    // The notice bar: the text as given, shown for its time (4 s for the console's notices),
    // then gone; a new notice replaces the shown one and starts its time anew.
    function test_noticeBar_data() {
        return [
            { tag: "one notice", texts: ["تعذر حفظ التغيير"] },
            { tag: "a second replaces the first", texts: ["تعذر حفظ التغيير", "تم الحفظ"] }
        ];
    }
    function test_noticeBar(data) {
        const shell = createShell();
        const bar = findChild(shell, "messageBar");
        verify(!bar.visible);
        for (const text of data.texts) {
            Notices.show(text, 4000);
            tryCompare(bar, "opacity", 1, 1000);
            compare(findChild(bar, "messageBarText").text, text);
            compare(bar.Accessible.name, text);
            compare(bar.Accessible.role, Accessible.AlertMessage);
            wait(1500); // time passes with the notice shown (part of the 3.5 s below)
        }
        wait(2000); // a negative check: 3.5 s since the last notice, not yet gone
        verify(bar.visible && bar.shown, "still shown before 4 s");
        tryCompare(bar, "visible", false, 1500);
    }

    function test_switchingRecreatesPages() {
        const shell = createShell();
        oldPage = shell.currentPage;
        verify(oldPage);
        mouseClick(entry(shell, 3));
        compare(findChild(shell, "pageTitle").text, "العروضات");
        compare(shell.currentPage.objectName, "adminOffersScreen");
        tryCompare(testCase, "oldPage", null); // the home page was destroyed
        mouseClick(entry(shell, 0));
        compare(findChild(shell, "pageTitle").text, "الطلبات الحالية");
        compare(shell.currentPage.objectName, "adminHomeScreen");
        verify(shell.currentPage !== null);
    }

    function test_tappingSelectedEntryKeepsThePage() {
        const shell = createShell();
        const page = shell.currentPage;
        mouseClick(entry(shell, 0));
        wait(50); // a negative check: the page is not made anew a little later either
        verify(shell.currentPage === page);
        compare(shell.selectedIndex, 0);
    }

    function test_pressThroughAccessibility() {
        const shell = createShell();
        const e = entry(shell, 1);
        e.Accessible.pressAction();
        compare(shell.selectedIndex, 1);
        compare(findChild(shell, "pageTitle").text, "إدارة المنيو");
    }

    function test_menuStaysAtTheRightAt260_data() {
        return [{ tag: "wide", width: 1200 }, { tag: "narrow", width: 400 }, { tag: "narrower than the menu", width: 200 }];
    }

    function test_entriesTopToBottomFiveApart() {
        const shell = createShell();
        for (let i = 1; i < 4; ++i) {
            const above = entry(shell, i - 1), below = entry(shell, i);
            compare(below.mapToItem(shell, 0, 0).y - (above.mapToItem(shell, 0, 0).y + above.height), 5);
        }
    }

    function test_menuStaysAtTheRightAt260(data) {
        const shell = createShell();
        shell.width = data.width;
        const menu = findChild(shell, "sideMenu");
        compare(menu.width, 260);
        verify(menu.visible);
        const right = menu.mapToItem(shell, menu.width, 0).x;
        compare(right, data.width, "the menu's right edge is the window's right edge");
        const area = findChild(shell, "pageArea");
        verify(area.mapToItem(shell, 0, 0).x + area.width <= menu.mapToItem(shell, 0, 0).x + 0.5,
               "the page area lies left of the menu");
    }
}
