import QtQuick
import QtTest
import TaveloAdmin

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
            compare(e.selected, i === 0, "selected marking of entry " + i);
            compare(findChild(e, "entryArrow").visible, i === 0, "arrow of entry " + i);
            compare(e.Accessible.name, labels[i]);
            compare(e.Accessible.role, Accessible.PageTab);
        }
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
        wait(50);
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
