import QtQuick
import QtQuick.Controls
import QtTest
import TaveloAdmin

// The active orders page as staff see it and as a screen reader reads it, against the local
// backend.
TestCase {
    id: testCase
    name: "HomePage"
    width: 1300
    height: 900
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        AdminHomeScreen {
            height: testCase.height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }

    SignalSpy { id: notices; target: Notices; signalName: "requested" }
    SignalSpy { id: shownSpy; signalName: "ordersShown" }

    function insertOrder(id, name, type, status, age, lat, lng) {
        testBackend.exec("INSERT INTO orders (id, customer_name, phone, address, order_type, status, customer_lat, "
                         + "customer_long, total_price, created_at) VALUES ($1, $2, '0770 123 4567', $3, $4, $5, "
                         + "$6::float8, $7::float8, 0, now() - make_interval(secs => $8::int))",
                         [id, name, "حي الجامعة، شارع 14، قرب المخبز الكبير، الطابق الثاني", type, status,
                          lat === undefined ? null : lat, lng === undefined ? null : lng, String(age)]);
    }
    function insertLine(orderId, name, price, quantity) {
        testBackend.exec("INSERT INTO order_items (order_id, food_id, name, price, quantity) VALUES ($1, $2, $2, $3::numeric, $4::int)",
                         [orderId, name, price, String(quantity)]);
    }
    function status(id) {
        return testBackend.scalar("SELECT coalesce((SELECT status FROM orders WHERE id = $1), 'gone')", [id]);
    }

    function init() {
        verify(testBackend.isRunning(), "local backend");
        testBackend.reset();
        testBackend.connectConsole(true);
        notices.clear();
    }

    function shownPage(count, width) {
        const page = createTemporaryObject(pageComponent, testCase, { width: width === undefined ? testCase.width : width });
        verify(page);
        tryCompare(findChild(page, "ticketGrid"), "count", count, 10000);
        return page;
    }

    function cellOf(page, id) {
        const grid = findChild(page, "ticketGrid");
        grid.forceLayout();
        for (let i = 0; i < grid.count; ++i) {
            const cell = grid.itemAtIndex(i);
            if (cell && cell.model.orderId === id)
                return cell;
        }
        return null;
    }
    function ticket(page, id) {
        const cell = cellOf(page, id);
        return cell ? findChild(cell, "ticket_" + id) : null;
    }

    function test_emptyState() {
        const page = createTemporaryObject(pageComponent, testCase, { width: 1000 });
        const text = findChild(page, "emptyText");
        verify(text.visible, "before the first list");
        wait(1500); // the first (empty) list has come by now
        verify(text.visible);
        verify(!findChild(page, "ticketGrid").visible);
        compare(text.text, "لا توجد طلبات نشطة حالياً");
        compare(accessibility.name(text), "لا توجد طلبات نشطة حالياً");
        insertOrder("abcdef01", "سارة", "takeaway", "pending", 10);
        tryVerify(() => !text.visible, 10000);
    }

    function test_columns_data() {
        return [
            { tag: "500", available: 500, columns: 1 }, { tag: "501", available: 501, columns: 2 },
            { tag: "800", available: 800, columns: 2 }, { tag: "801", available: 801, columns: 3 },
            { tag: "1100", available: 1100, columns: 3 }, { tag: "1101", available: 1101, columns: 4 }
        ];
    }
    function test_columns(data) {
        for (let i = 0; i < 5; ++i)
            insertOrder("order" + i, "زبون " + i, "dinein", "pending", 100 - i);
        const page = shownPage(5, data.available + 32);
        const grid = findChild(page, "ticketGrid");
        compare(grid.columns, data.columns);
        const width = (data.available - (data.columns - 1) * 16) / data.columns;
        // Newest first, filled right to left along the first row.
        const first = ticket(page, "order4");
        fuzzyCompare(first.width, width, 0.01);
        fuzzyCompare(first.height, width / 0.75, 0.01);
        fuzzyCompare(first.mapToItem(page, first.width, 0).x, page.width - 16, 0.01);
        fuzzyCompare(first.mapToItem(page, 0, 0).y, 16, 0.01);
        const ids = ["order4", "order3", "order2", "order1", "order0"];
        for (let i = 1; i < ids.length; ++i) {
            const prev = ticket(page, ids[i - 1]), cur = ticket(page, ids[i]);
            if (!cur)
                continue; // not scrolled into view: not built
            if (i % data.columns !== 0) {
                fuzzyCompare(prev.mapToItem(page, 0, 0).x - cur.mapToItem(page, cur.width, 0).x, 16, 0.01, "gap " + i);
                fuzzyCompare(cur.mapToItem(page, 0, 0).y, prev.mapToItem(page, 0, 0).y, 0.01);
            } else {
                fuzzyCompare(cur.mapToItem(page, 0, 0).y - prev.mapToItem(page, 0, prev.height).y, 16, 0.01, "row gap");
            }
        }
    }

    function test_typeLabelColourAndNumber_data() {
        return [
            { tag: "takeaway", type: "takeaway", label: "سفري", colour: "#ff9800" },
            { tag: "dinein", type: "dinein", label: "صالة", colour: "#2196f3" },
            { tag: "delivery", type: "delivery", label: "توصيل", colour: "#23aa49" },
            { tag: "Delivery", type: "Delivery", label: "Delivery", colour: "#9e9e9e" },
            { tag: "leading space", type: " delivery", label: " delivery", colour: "#9e9e9e" },
            { tag: "absent", type: null, label: "عام", colour: "#9e9e9e" }
        ];
    }
    function test_typeLabelColourAndNumber(data) {
        insertOrder("a1b2c3d4-e5f6", "أحمد", data.type, "pending", 10);
        insertOrder("42", "قصير", data.type, "pending", 20);
        const page = shownPage(2);
        const t = ticket(page, "a1b2c3d4-e5f6");
        compare(findChild(t, "typeLabel").text, data.label);
        compare(String(findChild(t, "typeBadge").color), data.colour);
        compare(findChild(t, "orderNumber").text, "#a1b2c3");
        compare(String(findChild(t, "orderNumber").color), data.colour);
        const band = findChild(t, "headerBackground").color;
        fuzzyCompare(band.a, 0.10, 0.01);
        compare(findChild(ticket(page, "42"), "orderNumber").text, "#42");
        // The number stands at the far end (left), the badge at the start (right).
        verify(findChild(t, "typeBadge").mapToItem(t, 0, 0).x > findChild(t, "orderNumber").mapToItem(t, 0, 0).x);
    }

    function test_totalsAndItems() {
        insertOrder("frac0001", "أ", "dinein", "pending", 30);
        insertLine("frac0001", "شاي", "12.5", 1);
        insertOrder("whole001", "ب", "dinein", "pending", 20);
        insertLine("whole001", "بيتزا", "250", 3);
        insertOrder("empty001", "ج", "dinein", "pending", 10);
        insertOrder("many0001", "د", "dinein", "pending", 5);
        for (let i = 0; i < 25; ++i)
            insertLine("many0001", "صنف طويل الاسم جداً جداً رقم " + i, "1000", i + 1);
        const page = shownPage(4);
        compare(findChild(ticket(page, "frac0001"), "totalText").text, "12.5 IQD");
        compare(findChild(ticket(page, "whole001"), "totalText").text, "750 IQD");
        compare(findChild(ticket(page, "empty001"), "totalText").text, "0 IQD");
        const whole = ticket(page, "whole001");
        const list = findChild(whole, "itemList");
        compare(list.count, 1);
        compare(findChild(list.itemAtIndex(0), "quantityText").text, "3x");
        compare(findChild(list.itemAtIndex(0), "itemName").text, "بيتزا");
        // Many items keep the ticket's shape and scroll inside it.
        const many = ticket(page, "many0001");
        fuzzyCompare(many.height, many.width / 0.75, 0.01);
        const manyList = findChild(many, "itemList");
        verify(manyList.contentHeight > manyList.height, "items overflow and scroll");
        compare(accessibility.name(manyList.itemAtIndex(0)), "1x صنف طويل الاسم جداً جداً رقم 0");
    }

    function test_locationElement_data() {
        return [
            { tag: "takeaway with both", type: "takeaway", lat: 33.3, lng: 44.4, route: true, notice: false },
            { tag: "delivery with latitude only", type: "delivery", lat: 33.3, lng: undefined, route: false, notice: true },
            { tag: "delivery with neither", type: "delivery", lat: undefined, lng: undefined, route: false, notice: true },
            { tag: "Delivery with neither", type: "Delivery", lat: undefined, lng: undefined, route: false, notice: false },
            { tag: "dinein with neither", type: "dinein", lat: undefined, lng: undefined, route: false, notice: false }
        ];
    }
    function test_locationElement(data) {
        insertOrder("loc00001", "علي", data.type, "pending", 10, data.lat, data.lng);
        const page = shownPage(1);
        const t = ticket(page, "loc00001");
        compare(findChild(t, "trackButton").visible, data.route);
        compare(findChild(t, "missingLocation").visible, data.notice);
        if (data.route)
            compare(accessibility.name(findChild(t, "trackButton")), "🗺️ تتبع موقع الزبون #loc000");
        if (data.notice) {
            compare(findChild(t, "missingLocationText").text, "لا يوجد موقع لهذا الطلب");
            compare(accessibility.name(findChild(t, "missingLocation")), "لا يوجد موقع لهذا الطلب");
        }
    }

    function test_borderAndActionsByStatus() {
        insertOrder("cook0001", "منى", "takeaway", "cooking", 20);
        insertOrder("pend0001", "زيد", "takeaway", "pending", 10);
        const page = shownPage(2);
        const cooking = ticket(page, "cook0001"), pending = ticket(page, "pend0001");
        verify(findChild(cooking, "cookingBorder").visible);
        compare(findChild(cooking, "cookingBorder").border.width, 2);
        compare(String(findChild(cooking, "cookingBorder").border.color), "#23aa49");
        verify(!findChild(pending, "cookingBorder").visible);
        verify(findChild(cooking, "completeButton").visible);
        verify(!findChild(cooking, "approveButton").visible);
        verify(!findChild(cooking, "rejectButton").visible);
        verify(!findChild(pending, "completeButton").visible);
        const reject = findChild(pending, "rejectButton"), approve = findChild(pending, "approveButton");
        verify(reject.visible && approve.visible);
        fuzzyCompare(reject.width, approve.width, 1);
        verify(reject.mapToItem(pending, 0, 0).x > approve.mapToItem(pending, 0, 0).x, "reject at the right");
        compare(findChild(findChild(cooking, "completeButton"), "buttonText").text, "إكمال الطلب");
    }

    function test_screenReaderNames() {
        insertOrder("a1b2c3d4", "أحمد", "takeaway", "pending", 20);
        insertLine("a1b2c3d4", "بيتزا", "2500", 2);
        insertOrder("b2c3d4e5", "ليلى", null, "cooking", 10);
        const page = shownPage(2);
        const pending = ticket(page, "a1b2c3d4"), cooking = ticket(page, "b2c3d4e5");
        compare(accessibility.role(pending), 0x22); // QAccessible::ListItem
        compare(accessibility.name(pending), "#a1b2c3، سفري، الآن، أحمد، المجموع 5000 IQD، بانتظار القبول");
        compare(accessibility.name(cooking), "#b2c3d4، عام، الآن، ليلى، المجموع 0 IQD، قيد التحضير");
        compare(accessibility.name(findChild(pending, "approveButton")), "قبول وبدء #a1b2c3");
        compare(accessibility.name(findChild(pending, "rejectButton")), "رفض #a1b2c3");
        compare(accessibility.name(findChild(cooking, "completeButton")), "إكمال الطلب #b2c3d4");
        compare(accessibility.name(findChild(pending, "detailsButton")), "تفاصيل الزبون #a1b2c3");
        compare(findChild(pending, "detailsButton").ToolTip.text, "تفاصيل الزبون");
        for (const name of ["approveButton", "rejectButton", "detailsButton"])
            verify(accessibility.actions(findChild(pending, name)).indexOf("Press") >= 0, name + " can be pressed");
    }

    // Accept, complete and reject, each through the screen reader's press action.
    function test_actionsThroughAccessibility() {
        insertOrder("flow0001", "هدى", "delivery", "pending", 10);
        insertOrder("drop0001", "سامي", "dinein", "pending", 20);
        const page = shownPage(2);
        verify(accessibility.press(findChild(ticket(page, "flow0001"), "approveButton")));
        tryCompare(notices, "count", 1, 5000);
        compare(notices.signalArguments[0][0], "جاري التحضير 👨🍳");
        compare(notices.signalArguments[0][1], 4000);
        compare(status("flow0001"), "cooking");
        tryVerify(() => findChild(ticket(page, "flow0001"), "completeButton").visible, 5000);

        verify(accessibility.press(findChild(ticket(page, "flow0001"), "completeButton")));
        tryCompare(notices, "count", 2, 5000);
        compare(notices.signalArguments[1][0], "تم تسليم الطلب ✅");
        tryCompare(findChild(page, "ticketGrid"), "count", 1, 5000);
        compare(status("flow0001"), "gone");
        compare(testBackend.scalar("SELECT status FROM order_records WHERE id = 'flow0001'"), "completed");

        verify(accessibility.press(findChild(ticket(page, "drop0001"), "rejectButton")));
        tryCompare(notices, "count", 3, 5000);
        compare(notices.signalArguments[2][0], "تم الإلغاء ❌");
        tryVerify(() => findChild(page, "emptyText").visible, 5000);
        compare(testBackend.scalar("SELECT count(*) FROM order_records WHERE id = 'drop0001'"), "0");
    }

    function test_acceptByMouse() {
        insertOrder("click001", "هدى", "delivery", "pending", 10);
        const page = shownPage(1);
        mouseClick(findChild(ticket(page, "click001"), "approveButton"));
        tryCompare(notices, "count", 1, 5000);
        compare(status("click001"), "cooking");
    }

    function test_detailsDialog_data() {
        // The close button is AppDialog's (an AppButton), whose screen reader press is not ours
        // to route; the tickets' buttons are all pressed that way above.
        return [{ tag: "close button", way: "mouse" }, { tag: "Escape", way: "escape" },
                { tag: "click outside", way: "outside" }];
    }
    function test_detailsDialog(data) {
        insertOrder("info0001", "أحمد محمود", "delivery", "pending", 10);
        const page = shownPage(1);
        verify(accessibility.press(findChild(ticket(page, "info0001"), "detailsButton")));
        const dialog = findChild(page, "orderDetailsDialog");
        verify(dialog);
        tryCompare(dialog, "opened", true);
        compare(dialog.header.text, "تفاصيل الطلب");
        compare(String(dialog.header.color), "#23aa49");
        verify(dialog.header.font.bold);
        const rows = dialog.contentItem;
        compare(rows.objectName, "detailRows");
        compare(rows.width, 400);
        const expected = [["nameRow", "الاسم", "أحمد محمود"], ["phoneRow", "الهاتف", "0770 123 4567"],
                          ["addressRow", "العنوان", "حي الجامعة، شارع 14، قرب المخبز الكبير، الطابق الثاني"]];
        let lastY = -1;
        for (const [objectName, label, value] of expected) {
            const row = findChild(rows, objectName);
            compare(findChild(row, "detailLabel").text, label + ": ");
            compare(findChild(row, "detailValue").text, value);
            compare(accessibility.name(row), label + ": " + value);
            verify(row.mapToItem(null, 0, 0).y > lastY, objectName + " below the previous row");
            lastY = row.mapToItem(null, 0, 0).y;
        }
        // The label stands right of its value (right to left).
        const nameRow = findChild(rows, "nameRow");
        verify(findChild(nameRow, "detailLabel").mapToItem(null, 0, 0).x > findChild(nameRow, "detailValue").mapToItem(null, 0, 0).x);
        const close = findChild(dialog.footer, "closeButton");
        compare(accessibility.name(close), "إغلاق");
        if (data.way === "mouse")
            mouseClick(close);
        else if (data.way === "escape")
            keyClick(Qt.Key_Escape);
        else
            mouseClick(testCase, 5, 5);
        tryVerify(() => !dialog || !dialog.visible);
    }

    // The 4-second refreshes leave the grid where it was: same tickets, same scroll position.
    function test_refreshKeepsScrollAndTickets() {
        for (let i = 0; i < 14; ++i)
            insertOrder("scroll" + (i < 10 ? "0" : "") + i, "زبون " + i, "dinein", "pending", 100 - i);
        const page = shownPage(14, 700);
        const grid = findChild(page, "ticketGrid");
        grid.contentY = 900;
        const kept = ticket(page, "scroll08");
        verify(kept);
        shownSpy.target = page.state;
        shownSpy.clear();
        shownSpy.wait(6000);
        shownSpy.target = null;
        compare(grid.contentY, 900);
        verify(ticket(page, "scroll08") === kept, "the same ticket, not rebuilt");
    }
}
