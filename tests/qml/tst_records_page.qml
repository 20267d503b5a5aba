import QtQuick
import QtQuick.Controls
import QtTest
import TaveloAdmin
import TaveloTest

// The order records page as staff see it, against the local backend: loading, empty state,
// cards at 600 wide or less, the table when wider, only the rows in view built and the next
// page read as a list scrolls to its end, the filters and the summary.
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
        verify(TestBackend.isRunning(), "local backend");
        TestBackend.reset();
        TestBackend.connectConsole(true);
        // "Today" is the database's today, where the records are placed.
        TestBackend.setClockLocal(Number(TestBackend.scalar("SELECT (extract(epoch FROM now()) * 1000)::bigint")));
    }

    function insertRecord(id, createdAt, total, status) {
        TestBackend.exec("INSERT INTO order_records (id, status, total_price, created_at) "
                         + "VALUES ($1, $2, $3::numeric, $4::timestamptz)", [id, status, total, createdAt]);
    }
    function insertSome() {
        insertRecord("3f2a9c1e-77b0", "2024-03-05T17:07:09.123456+03:00", "12.5", "cancelled");
        insertRecord("b71c", "2024-03-04T09:00:00+00:00", "750", "completed");
        insertRecord("c9d0e1f2a3b4", null, null, null);
    }

    // Every record, not only today's.
    function loadedPage(width) {
        const page = createTemporaryObject(pageComponent, testCase, { width: width });
        verify(page);
        page.state.period = AdminRecordsScreenState.AllTime;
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
        TestBackend.exec("INSERT INTO order_records (id, status, total_price, created_at) VALUES "
                         + "('retry001', 'completed', 750, now())");
        TestBackend.fault('{"table":"rpc/order_records_page","status":503}');
        const page = createTemporaryObject(pageComponent, testCase, { width: 900 });
        tryCompare(page.state, "loading", false, 10000);
        const failed = findChild(page, "failedState");
        verify(failed.visible);
        verify(!findChild(page, "loadingIndicator").visible);
        verify(!findChild(page, "emptyState").visible);
        compare(findChild(page, "failedText").text, "تعذر تحميل سجل الطلبات");
        const retry = findChild(page, "retryButton");
        compare(Accessibility.name(retry), "إعادة المحاولة");
        TestBackend.clearFaults();
        if (data.way === "mouse")
            mouseClick(retry);
        else
            verify(Accessibility.press(retry));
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

    // The filters and the summary take the top of the page: bring the row into view first.
    function visibleDelegate(list, index) {
        list.forceLayout();
        list.positionViewAtIndex(index, ListView.Contain);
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
        TestBackend.exec("INSERT INTO order_records (id, status, total_price, created_at) "
                         + "SELECT 'rec-' || g, 'completed', g, now() - g * interval '1 minute' "
                         + "FROM generate_series(1, 5000) g");
        const page = loadedPage(data.width);
        const list = findChild(page, data.list);
        // A page at a time: the view asks for the next as it reaches the end.
        verify(list.count < 5000, "read " + list.count);
        let turns = 0;
        while (!page.state.complete && turns++ < 200) {
            const before = list.count;
            list.positionViewAtEnd();
            tryVerify(() => list.count > before || page.state.complete, 10000);
        }
        compare(list.count, 5000);
        list.positionViewAtBeginning();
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

    // A later page that fails: the rows stay, and the retry below them reads it, by mouse or
    // by a screen reader's press.
    function test_failedPageThenRetry_data() {
        return [{ tag: "mouse", way: "mouse" }, { tag: "screen reader", way: "reader" }];
    }
    function test_failedPageThenRetry(data) {
        TestBackend.exec("INSERT INTO order_records (id, status, total_price, created_at) "
                         + "SELECT 'pg-' || g, 'completed', g, now() - g * interval '1 minute' "
                         + "FROM generate_series(1, 250) g");
        const page = loadedPage(500);
        const list = findChild(page, "recordCards");
        // The view may have read one page ahead as it was laid out.
        tryVerify(() => !page.state.pageLoading, 10000);
        const read = list.count;
        verify(read === 100 || read === 200, "read " + read);
        TestBackend.fault('{"table":"rpc/order_records_page","status":503,"count":1}');
        list.positionViewAtEnd();
        tryVerify(() => page.state.pageFailed, 10000);
        compare(list.count, read);
        list.positionViewAtEnd();
        const footer = list.footerItem;
        verify(findChild(footer, "pageFailedState").visible);
        compare(findChild(footer, "pageFailedText").text, "تعذر تحميل المزيد من السجلات");
        const retry = findChild(footer, "pageRetryButton");
        compare(Accessibility.name(retry), "إعادة المحاولة");
        if (data.way === "mouse")
            mouseClick(retry);
        else
            verify(Accessibility.press(retry));
        tryVerify(() => list.count > read, 10000);
        verify(!page.state.pageFailed);
    }

    // Each filter control chooses what a click chooses, by mouse or by a screen reader's press
    // or toggle; the choice reads the list anew.
    function test_filterControls_data() {
        return [
            { tag: "yesterday by mouse", name: "period" + AdminRecordsScreenState.Yesterday, way: "mouse",
              property: "period", value: AdminRecordsScreenState.Yesterday, label: "أمس" },
            { tag: "week by press", name: "period" + AdminRecordsScreenState.ThisWeek, way: "Press",
              property: "period", value: AdminRecordsScreenState.ThisWeek, label: "هذا الأسبوع" },
            { tag: "month by toggle", name: "period" + AdminRecordsScreenState.ThisMonth, way: "Toggle",
              property: "period", value: AdminRecordsScreenState.ThisMonth, label: "هذا الشهر" },
            { tag: "today by press", name: "period" + AdminRecordsScreenState.Today, way: "Press",
              property: "period", value: AdminRecordsScreenState.Today, label: "اليوم" },
            { tag: "custom by mouse", name: "period" + AdminRecordsScreenState.CustomRange, way: "mouse",
              property: "period", value: AdminRecordsScreenState.CustomRange, label: "فترة محددة" },
            { tag: "takeaway by press", name: "kind_takeaway", way: "Press", property: "kind", value: "takeaway",
              label: "سفري" },
            { tag: "unknown by toggle", name: "kind_unknown", way: "Toggle", property: "kind", value: "unknown",
              label: "غير محدد" },
            { tag: "cancelled by mouse", name: "status_cancelled", way: "mouse", property: "status",
              value: "cancelled", label: "ملغي" },
            { tag: "completed by press", name: "status_completed", way: "Press", property: "status",
              value: "completed", label: "مكتمل" }
        ];
    }
    function test_filterControls(data) {
        const page = loadedPage(1000);
        const chip = findChild(page, data.name);
        compare(chip.text, data.label);
        compare(Accessibility.name(chip), data.label);
        verify(!chip.chosen);
        if (data.way === "mouse")
            mouseClick(chip);
        else
            verify(TestBackend.doAccessibleAction(chip, data.way));
        compare(page.state[data.property], data.value);
        verify(chip.chosen);
        verify(page.state.loading, "read anew");
        tryCompare(page.state, "loading", false, 10000);
    }

    function test_customRangeAndSearch() {
        insertSome();
        const page = loadedPage(1000);
        page.state.setCustomRange(new Date(2024, 2, 4), new Date(2024, 2, 4));
        compare(page.state.period, AdminRecordsScreenState.CustomRange);
        verify(findChild(page, "fromDate").visible);
        compare(findChild(page, "fromDate").text, "من 2024-03-04");
        tryCompare(page.state, "loading", false, 10000);
        compare(page.state.count, 1); // b71c, 2024-03-04 09:00 UTC
        // Another day from the calendar, by a screen reader's press on the day.
        const to = findChild(page, "toDate");
        mouseClick(to);
        const calendar = findChild(to, "calendar");
        tryCompare(calendar, "opened", true);
        const day = findChild(findChild(to, "monthGrid"), "day5");
        compare(Accessibility.name(day), "2024-03-05");
        verify(Accessibility.press(day));
        compare(Qt.formatDate(page.state.customToDate, "yyyy-MM-dd"), "2024-03-05");
        tryCompare(page.state, "loading", false, 10000);
        compare(page.state.count, 2);

        const search = findChild(page, "searchField");
        compare(Accessibility.name(search), "بحث في السجلات");
        search.forceActiveFocus();
        search.text = "b71";
        keyClick(Qt.Key_Return);
        compare(page.state.search, "b71");
        tryCompare(page.state, "loading", false, 10000);
        compare(page.state.count, 1);
    }

    // The figures and the chart: the chart reads as text, each bar has its name; a failed
    // summary shows "-" with the reason.
    function test_summary() {
        TestBackend.exec("INSERT INTO order_records (id, status, total_price, created_at, order_type) VALUES "
                         + "('s1', 'completed', 1500, now(), 'delivery'), ('s2', 'cancelled', 700, now(), 'dinein')");
        const page = createTemporaryObject(pageComponent, testCase, { width: 1000 });
        // Today's figures: the chart by hour.
        page.state.period = AdminRecordsScreenState.Today;
        tryCompare(page.state.summary, "loading", false, 10000);
        const panel = findChild(page, "recordsSummary");
        compare(findChild(findChild(panel, "completedFigure"), "value").text, "1");
        compare(findChild(findChild(panel, "cancelledFigure"), "value").text, "1");
        compare(findChild(findChild(panel, "revenueFigure"), "value").text, "1500 IQD");
        compare(Accessibility.name(findChild(panel, "revenueFigure")), "الإيرادات: 1500 IQD");
        compare(Accessibility.name(findChild(panel, "kindFigure_delivery")), "توصيل: 1، 1500 IQD");
        const chart = findChild(panel, "ordersChart");
        verify(chart.visible);
        compare(Accessibility.name(chart), "مخطط الطلبات حسب الساعة");
        compare(chart.Accessible.description, page.state.summary.description);
        verify(chart.Accessible.description.startsWith("عدد الطلبات في كل ساعة: "));
        const hour = Qt.formatTime(new Date(), "hh") + ":00";
        const bar = findChild(chart, "bar" + new Date().getHours());
        compare(Accessibility.name(bar), hour + "، المجموع 2، توصيل 1، سفري 0، صالة 1، غير محدد 0");

        TestBackend.fault('{"table":"rpc/order_records_summary","status":503}');
        page.state.period = AdminRecordsScreenState.Yesterday;
        tryCompare(page.state.summary, "failed", true, 10000);
        compare(findChild(findChild(panel, "completedFigure"), "value").text, "-");
        compare(findChild(findChild(panel, "revenueFigure"), "value").text, "-");
        verify(findChild(panel, "summaryFailedText").visible);
        verify(findChild(panel, "summaryFailedText").text.startsWith("تعذر حساب الملخص: "));
        verify(!chart.visible);
    }

    // Export by mouse or a screen reader's press: the file named in the save dialog is
    // written, and the page says how many records went in; cancel while it runs stops it.
    function test_export_data() {
        return [{ tag: "mouse", way: "mouse" }, { tag: "screen reader", way: "reader" }];
    }
    function test_export(data) {
        insertSome();
        const page = loadedPage(1000);
        const click = item => data.way === "mouse" ? mouseClick(item) : verify(Accessibility.press(item));
        const button = findChild(page, "exportButton");
        compare(Accessibility.name(button), "تصدير");
        TestBackend.setSaveFile("records-" + data.tag + ".csv");
        click(button);
        tryCompare(page.state, "exportMessage", "تم تصدير 3 سجل", 10000);
        verify(findChild(page, "exportMessage").visible);
        verify(!findChild(page, "exportProgress").visible);

        TestBackend.fault('{"table":"rpc/order_records_page","delay_ms":2000,"count":1}');
        click(button);
        tryCompare(page.state, "exporting", true, 10000);
        verify(findChild(page, "exportProgress").visible);
        compare(page.state.exportTotal, 3);
        const cancel = findChild(page, "cancelExportButton");
        compare(Accessibility.name(cancel), "إلغاء");
        click(cancel);
        tryCompare(page.state, "exportMessage", "أُلغي التصدير", 10000);
        TestBackend.setSaveFile("");
    }
}
