import QtQuick
import QtQuick.Controls
import QtTest
import TaveloAdmin

// The order records page as staff see it, against the local backend: loading, empty state,
// cards at 600 wide or less, the table when wider, and only the rows in view built.
TestCase {
    id: testCase
    name: "RecordsPage"
    width: 1100
    height: 720
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        AdminRecordsScreen {
            height: testCase.height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }

    function init() {
        verify(testBackend.isRunning(), "local backend");
        testBackend.reset();
        testBackend.connectConsole(true);
    }

    function insertRecord(id, createdAt, total, status) {
        testBackend.exec("INSERT INTO order_records (id, status, total_price, created_at) "
                         + "VALUES ($1, $2, $3::numeric, $4::timestamptz)", [id, status, total, createdAt]);
    }
    function insertSome() {
        insertRecord("3f2a9c1e-77b0", "2024-03-05T17:07:09.123456+03:00", "12.5", "cancelled");
        insertRecord("b71c", "2024-03-04T09:00:00+00:00", "750", "completed");
        insertRecord("c9d0e1f2a3b4", null, null, null);
    }

    function loadedPage(width) {
        const page = createTemporaryObject(pageComponent, testCase, { width: width });
        verify(page);
        tryCompare(page.state, "loading", false, 10000);
        return page;
    }

    function test_loadingThenEmpty() {
        const page = createTemporaryObject(pageComponent, testCase, { width: 900 });
        // Before the read has finished: only the progress indicator.
        verify(findChild(page, "loadingIndicator").visible);
        verify(!findChild(page, "emptyState").visible);
        verify(!findChild(page, "recordsLayout").active);
        tryCompare(page.state, "loading", false, 10000);
        verify(!findChild(page, "loadingIndicator").visible);
        const empty = findChild(page, "emptyState");
        verify(empty.visible);
        compare(empty.children[1].text, "لا توجد سجلات سابقة");
        compare(empty.children[0].size, 80);
        verify(!findChild(page, "recordsLayout").active, "no empty table");
    }

    // A failed read: the failure and a retry, no spinner and no empty state; the retry works
    // by mouse and by a screen reader's press alike.
    function test_failedReadThenRetry_data() {
        return [{ tag: "mouse", way: "mouse" }, { tag: "screen reader", way: "reader" }];
    }
    function test_failedReadThenRetry(data) {
        testBackend.exec("INSERT INTO order_records (id, status, total_price, created_at) VALUES "
                         + "('retry001', 'completed', 750, now())");
        testBackend.fault('{"table":"order_records","method":"GET","status":503}');
        const page = createTemporaryObject(pageComponent, testCase, { width: 900 });
        tryCompare(page.state, "loading", false, 10000);
        const failed = findChild(page, "failedState");
        verify(failed.visible);
        verify(!findChild(page, "loadingIndicator").visible);
        verify(!findChild(page, "emptyState").visible);
        compare(findChild(page, "failedText").text, "تعذر تحميل سجل الطلبات");
        const retry = findChild(page, "retryButton");
        compare(accessibility.name(retry), "إعادة المحاولة");
        testBackend.clearFaults();
        if (data.way === "mouse")
            mouseClick(retry);
        else
            verify(accessibility.press(retry));
        tryVerify(() => findChild(page, "recordsLayout").active, 10000);
        verify(!failed.visible);
        compare(page.state.count, 1);
    }

    function test_layoutByWidth_data() {
        return [
            { tag: "600 gives cards", width: 600, cards: true },
            { tag: "601 gives the table", width: 601, cards: false }
        ];
    }
    function test_layoutByWidth(data) {
        insertSome();
        const page = loadedPage(data.width);
        const layout = findChild(page, "recordsLayout");
        verify(layout.active);
        verify(data.cards ? findChild(page, "recordCards") : findChild(page, "recordsTable"));
        verify(!(data.cards ? findChild(page, "recordsTable") : findChild(page, "recordCards")));
        // Wider and narrower again: the layout follows.
        page.width = data.cards ? 601 : 600;
        verify(data.cards ? findChild(page, "recordsTable") : findChild(page, "recordCards"));
    }

    function visibleDelegate(list, index) {
        list.forceLayout();
        return list.itemAtIndex(index);
    }

    function test_cardTexts() {
        insertSome();
        const page = loadedPage(500);
        const list = findChild(page, "recordCards");
        tryCompare(list, "count", 3);
        const first = visibleDelegate(list, 0);
        compare(findChild(first, "recordNumber").text, "طلب #3f2a9..");
        compare(findChild(first, "recordNumber").font.bold, true);
        compare(findChild(first, "recordNumber").font.pixelSize, 16);
        compare(findChild(first, "recordDate").text, "2024-03-05 14:07:09");
        compare(findChild(first, "recordDate").font.pixelSize, 12);
        compare(findChild(first, "recordAmount").text, "12.5 IQD");
        verify(Qt.colorEqual(findChild(first, "recordAmount").color, Theme.primary), "colour");
        const badge = findChild(first, "statusBadge");
        compare(badge.isSmall, true);
        compare(findChild(badge, "statusLabel").text, "ملغي");
        compare(findChild(badge, "statusLabel").font.pixelSize, 10);
        verify(Qt.colorEqual(findChild(badge, "statusLabel").color, "#f44336"), "colour");
        verify(Qt.colorEqual(badge.color, "#ffebee"), "colour");
        compare(first.Accessible.role, Accessible.ListItem);
        compare(first.Accessible.name, "طلب #3f2a9..، 2024-03-05 14:07:09، 12.5 IQD، ملغي");

        const second = visibleDelegate(list, 1);
        compare(findChild(second, "recordNumber").text, "طلب #b71c..");
        compare(findChild(findChild(second, "statusBadge"), "statusLabel").text, "مكتمل");
        verify(Qt.colorEqual(findChild(second, "statusBadge").color, "#e8f5e9"), "colour");
        const third = visibleDelegate(list, 2);
        compare(findChild(third, "recordDate").text, "-");
        compare(findChild(third, "recordAmount").text, "0 IQD");

        // Right to left: the number at the right, the amount at the left.
        const number = findChild(first, "recordNumber");
        const amount = findChild(first, "recordAmount");
        verify(number.mapToItem(first, number.width, 0).x > amount.mapToItem(first, 0, 0).x);
        compare(number.horizontalAlignment, Text.AlignLeft); // mirrored: starts at the right
        compare(number.effectiveHorizontalAlignment, Text.AlignRight);
    }

    function test_tableTexts() {
        insertSome();
        const page = loadedPage(1000);
        const table = findChild(page, "recordsTable");
        tryCompare(table, "count", 3);
        const heading = table.headerItem;
        const titles = ["رقم الطلب", "التاريخ", "المبلغ الإجمالي", "الحالة"];
        for (let i = 0; i < 4; ++i) {
            const h = findChild(heading, "heading" + i);
            compare(h.text, titles[i]);
            compare(h.font.bold, true);
            if (i > 0)
                verify(findChild(heading, "heading" + (i - 1)).mapToItem(heading, 0, 0).x
                       > h.mapToItem(heading, 0, 0).x, "column " + i + " left of column " + (i - 1));
        }
        verify(Qt.colorEqual(findChild(heading, "headingTint").color, Theme.primary10), "colour");

        const row = visibleDelegate(table, 0);
        compare(findChild(row, "numberCell").text, "#3f2a9c1e...");
        compare(findChild(row, "numberCell").font.bold, true);
        compare(findChild(row, "dateCell").text, "2024-03-05 14:07:09");
        verify(Qt.colorEqual(findChild(row, "dateCell").color, Theme.grey), "colour");
        compare(findChild(row, "amountCell").text, "12.5 IQD");
        const badge = findChild(row, "statusBadge");
        compare(badge.isSmall, false);
        compare(findChild(badge, "statusLabel").font.pixelSize, 12);
        compare(findChild(badge, "statusLabel").text, "ملغي");
        compare(findChild(visibleDelegate(table, 1), "numberCell").text, "#b71c...");
        compare(findChild(visibleDelegate(table, 2), "dateCell").text, "-");
        // Column 1 at the right edge.
        const number = findChild(row, "numberCell");
        const date = findChild(row, "dateCell");
        verify(number.mapToItem(row, 0, 0).x > date.mapToItem(row, 0, 0).x);
        compare(row.Accessible.role, Accessible.Row);
        compare(number.Accessible.role, Accessible.Cell);
        compare(findChild(row, "statusCell").Accessible.name, "ملغي");
    }

    function builtRows(list) {
        let n = 0;
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const child = list.contentItem.children[i];
            if (child.hasOwnProperty("dateText") && child.visible)
                ++n;
        }
        return n;
    }

    function test_onlyRowsInViewAreBuilt_data() {
        return [ { tag: "cards", width: 500, list: "recordCards" }, { tag: "table", width: 1000, list: "recordsTable" } ];
    }
    function test_onlyRowsInViewAreBuilt(data) {
        testBackend.exec("INSERT INTO order_records (id, status, total_price, created_at) "
                         + "SELECT 'rec-' || g, 'completed', g, now() - g * interval '1 minute' "
                         + "FROM generate_series(1, 5000) g");
        const page = loadedPage(data.width);
        const list = findChild(page, data.list);
        tryCompare(list, "count", 5000);
        waitForRendering(list);
        verify(builtRows(list) > 5, "built " + builtRows(list));
        verify(builtRows(list) < 60, "built " + builtRows(list));
        list.contentY = list.contentHeight / 2;
        list.forceLayout();
        verify(builtRows(list) < 60, "built after scrolling " + builtRows(list));
        list.positionViewAtEnd();
        list.forceLayout();
        const last = list.itemAtIndex(4999);
        verify(last);
        compare(last.dateText.length, 19);
    }
}
