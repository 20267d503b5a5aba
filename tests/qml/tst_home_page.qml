import QtQuick
import QtQuick.Controls
import QtTest
import TaveloAdmin
import TaveloTest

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
    SignalSpy { id: confirmedSpy; signalName: "confirmed" }

    function insertOrder(id, name, type, status, age, lat, lng) {
        TestBackend.exec("INSERT INTO orders (id, customer_name, phone, address, order_type, status, customer_lat, "
                         + "customer_long, total_price, created_at) VALUES ($1, $2, '0770 123 4567', $3, $4, $5, "
                         + "$6::float8, $7::float8, 0, now() - make_interval(secs => $8::int))",
                         [id, name, "حي الجامعة، شارع 14، قرب المخبز الكبير، الطابق الثاني", type, status,
                          lat === undefined ? null : lat, lng === undefined ? null : lng, String(age)]);
    }
    function insertLine(orderId, name, price, quantity) {
        TestBackend.exec("INSERT INTO order_items (order_id, food_id, name, price, quantity) VALUES ($1, $2, $2, $3::numeric, $4::int)",
                         [orderId, name, price, String(quantity)]);
    }
    function insertRaw(id, name, phone, address, type, lat, lng) {
        TestBackend.exec("INSERT INTO orders (id, customer_name, phone, address, order_type, status, customer_lat, "
                         + "customer_long, total_price, created_at) VALUES ($1, $2, $3, $4, $5, 'pending', $6::float8, "
                         + "$7::float8, 0, now())",
                         [id, name, phone, address, type, lat === undefined ? null : lat, lng === undefined ? null : lng]);
    }
    // Customer texts reach the views set apart from the surrounding direction (FSI … PDI); a
    // phone left to right (LRI … PDI).
    function isolated(text) { return "\u2068" + text + "\u2069"; }
    function ltr(text) { return "\u2066" + text + "\u2069"; }
    function status(id) {
        return TestBackend.scalar("SELECT coalesce((SELECT status FROM orders WHERE id = $1), 'gone')", [id]);
    }

    function init() {
        verify(TestBackend.isRunning(), "local backend");
        TestBackend.reset();
        TestBackend.connectConsole(true);
        notices.clear();
        // The console's clock at the database's: orders placed "now" are "الآن".
        TestBackend.setClockMs(Number(TestBackend.scalar("SELECT (extract(epoch FROM now()) * 1000)::bigint")));
    }
    function cleanup() {
        TestBackend.setClockMs(1700000000000);
    }

    function shownPage(count, width) {
        const page = createTemporaryObject(pageComponent, testCase, { width: width === undefined ? testCase.width : width });
        verify(page);
        tryCompare(findChild(page, "ticketGrid"), "count", count, 10000);
        return page;
    }

    // The grid's cell of an order: the ticket itself.
    function cellOf(page, id) {
        const grid = findChild(page, "ticketGrid");
        grid.forceLayout();
        for (let i = 0; i < grid.count; ++i) {
            const cell = grid.itemAtIndex(i);
            if (cell && cell.orderId === id)
                return cell;
        }
        return null;
    }
    function ticket(page, id) {
        const cell = cellOf(page, id);
        return cell && cell.objectName === "ticket_" + id ? cell : null;
    }

    function test_emptyState() {
        const page = createTemporaryObject(pageComponent, testCase, { width: 1000 });
        shownSpy.target = page.state;
        shownSpy.clear();
        const text = findChild(page, "emptyText");
        verify(text.visible, "before the first list");
        shownSpy.wait(10000); // the first (empty) list has come
        verify(text.visible);
        verify(!findChild(page, "unknownState").visible);
        verify(!findChild(page, "ticketGrid").visible);
        compare(text.text, "لا توجد طلبات نشطة حالياً");
        compare(Accessibility.name(text), "لا توجد طلبات نشطة حالياً");
        insertOrder("abcdef01", "سارة", "takeaway", "pending", 10);
        tryVerify(() => !text.visible, 10000);
    }

    // An outage before the first list: never "no orders" with its check mark while orders wait.
    function test_unknownUntilAListArrives() {
        insertOrder("wait0001", "سارة", "takeaway", "pending", 10);
        insertOrder("wait0002", "علي", "delivery", "pending", 20);
        TestBackend.fault('{"table":"rpc/active_orders_snapshot","status":503}');
        const page = createTemporaryObject(pageComponent, testCase, { width: 1000 });
        const unknown = findChild(page, "unknownState");
        tryVerify(() => unknown.visible, 10000);
        verify(!findChild(page, "emptyState").visible);
        compare(findChild(page, "unknownText").text, "تعذر تحميل الطلبات، جاري إعادة المحاولة…");
        compare(Accessibility.name(findChild(page, "unknownText")), "تعذر تحميل الطلبات، جاري إعادة المحاولة…");
        TestBackend.clearFaults();
        tryCompare(findChild(page, "ticketGrid"), "count", 2, 10000);
        verify(!unknown.visible);
    }

    // Tickets never move under the pointer: new ones wait while it rests on the grid.
    function test_newTicketsWaitUnderThePointer_data() {
        return [{ tag: "pointer leaves", way: "leave" }, { tag: "pointer rests 1.5 s", way: "rest" },
                { tag: "marker pressed", way: "press" }, { tag: "marker pressed by a screen reader", way: "reader" }];
    }
    function test_newTicketsWaitUnderThePointer(data) {
        insertOrder("hold0001", "سارة", "takeaway", "pending", 30);
        insertOrder("hold0002", "علي", "delivery", "pending", 20);
        const page = shownPage(2, 1000);
        const grid = findChild(page, "ticketGrid");
        const first = ticket(page, "hold0002");
        const aimed = first.mapToItem(grid, first.width / 2, first.height / 2);
        mouseMove(grid, aimed.x - 10, aimed.y - 10);
        mouseMove(grid, aimed.x, aimed.y);
        tryVerify(() => page.state.holdLayout, 2000);
        insertOrder("hold0003", "هدى", "dinein", "pending", 0);
        const marker = findChild(page, "waitingMarker");
        // A hand on the mouse: small moves keep the hold until the order arrives (through the
        // channel, or the 4-second read if the channel is still joining).
        let nudge = 0;
        tryVerify(() => {
            mouseMove(grid, aimed.x + (++nudge % 2), aimed.y);
            return marker.visible;
        }, 10000);
        compare(findChild(marker, "waitingText").text, "طلبات جديدة: 1");
        compare(grid.count, 2);
        // The ticket under the pointer is still the one aimed at.
        compare(grid.itemAt(aimed.x, aimed.y + grid.contentY).orderId, "hold0002");
        if (data.way === "leave")
            mouseMove(testCase, testCase.width - 20, 400); // beside the 1000-wide page
        else if (data.way === "press")
            mouseClick(marker);
        else if (data.way === "reader")
            verify(Accessibility.press(marker));
        else
            tryVerify(() => !page.state.holdLayout, 3000, "a pointer at rest lets go");
        tryCompare(grid, "count", 3, data.way === "rest" ? 1000 : 2000);
        verify(!marker.visible);
        grid.forceLayout();
        compare(grid.itemAtIndex(0).orderId, "hold0003");
    }

    // A pointer lying still over the grid holds nothing: new tickets come at once, wherever it
    // rests, though the tickets move under it and its hover changes from one ticket to another.
    function test_pointerAtRestHoldsNothing_data() {
        return [{ tag: "ticket middle", at: "middle" }, { tag: "accept button", at: "button" },
                { tag: "gap between tickets", at: "gap" }, { tag: "ticket of the second row", at: "row2" }];
    }
    function test_pointerAtRestHoldsNothing(data) {
        for (let i = 0; i < 5; ++i)
            insertOrder("rest000" + i, "زبون " + i, "dinein", "pending", 50 - 10 * i);
        const page = shownPage(5, 1000);
        const grid = findChild(page, "ticketGrid");
        grid.forceLayout();
        let spot;
        if (data.at === "middle") {
            const t = grid.itemAtIndex(0);
            spot = t.mapToItem(grid, t.width / 2, t.height / 2);
        } else if (data.at === "button") {
            const b = findChild(grid.itemAtIndex(1), "approveButton");
            spot = b.mapToItem(grid, b.width / 2, b.height / 2);
        } else if (data.at === "gap") {
            const t = grid.itemAtIndex(0);
            spot = t.mapToItem(grid, -8, t.height / 2);
        } else {
            const t = grid.itemAtIndex(3);
            spot = t.mapToItem(grid, t.width / 3, t.height / 3);
        }
        // Moved there, then left at rest: once it has lain still for 1.5 s, nothing is held.
        mouseMove(grid, spot.x - 20, spot.y - 20);
        mouseMove(grid, spot.x, spot.y);
        verify(page.state.holdLayout, "a moving pointer holds the layout");
        tryVerify(() => !page.state.holdLayout, 2000);
        const marker = findChild(page, "waitingMarker");
        for (let n = 0; n < 3; ++n) {
            insertOrder("restnew" + n, "جديد " + n, "takeaway", "pending", 0);
            // Through the change feed: well within a second, never the hold's 1.5 s or more.
            tryCompare(grid, "count", 6 + n, 1000);
            verify(!page.state.holdLayout, "arrival " + n + " re-armed the hold");
            verify(!marker.visible);
            wait(200); // a negative check: nothing re-arms the hold afterwards
            verify(!page.state.holdLayout, "the scene's change re-armed the hold after arrival " + n);
        }
    }

    // Right to left: the first ticket 16 from the right edge, 16 between tickets, the row
    // ending 16 from the left edge, where the scroll bar stands clear of the tickets.
    function test_gridMarginsRightToLeft_data() {
        return [{ tag: "2 columns", width: 700 }, { tag: "4 columns", width: 1300 }];
    }
    function test_gridMarginsRightToLeft(data) {
        for (let i = 0; i < 4; ++i)
            insertOrder("edge000" + i, "زبون " + i, "dinein", "pending", 40 - 10 * i);
        const page = shownPage(4, data.width);
        const grid = findChild(page, "ticketGrid");
        grid.forceLayout();
        const left = item => item.mapToItem(page, 0, 0).x;
        const first = grid.itemAtIndex(0), second = grid.itemAtIndex(1), rowEnd = grid.itemAtIndex(grid.columns - 1);
        compare(first.orderId, "edge0003");
        fuzzyCompare(left(first) + first.width, page.width - 16, 0.5);
        fuzzyCompare(left(first) - (left(second) + second.width), 16, 0.5);
        fuzzyCompare(left(rowEnd), 16, 0.5);
        const bar = findChild(page, "ticketScrollBar");
        compare(left(bar), 0);
        verify(left(bar) + bar.width <= left(rowEnd), "scroll bar clear of the tickets");
    }

    // The details dialog shows the order as it was when it opened, whatever the feed brings.
    function test_detailsUnchangedWhileOpen() {
        insertOrder("keep0001", "أحمد", "delivery", "pending", 10);
        const page = shownPage(1);
        shownSpy.target = page.state;
        verify(Accessibility.press(findChild(ticket(page, "keep0001"), "detailsButton")));
        const dialog = findChild(page, "orderDetailsDialog");
        tryCompare(dialog, "opened", true);
        const value = findChild(findChild(dialog.contentItem, "nameRow"), "detailValue");
        compare(value.text, isolated("أحمد"));
        shownSpy.clear();
        TestBackend.exec("UPDATE orders SET customer_name = 'محمود' WHERE id = 'keep0001'");
        shownSpy.wait(10000);
        tryVerify(() => findChild(ticket(page, "keep0001"), "customerName").text === isolated("محمود"), 5000);
        compare(value.text, isolated("أحمد"));
        dialog.close();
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
        verify(Accessibility.press(findChild(ticket(page, "info0001"), "detailsButton")));
        const dialog = findChild(page, "orderDetailsDialog");
        verify(dialog);
        tryCompare(dialog, "opened", true);
        compare(dialog.header.text, "تفاصيل الطلب");
        compare(String(dialog.header.color), "#23aa49");
        verify(dialog.header.font.bold);
        const rows = findChild(dialog.contentItem, "detailRows");
        compare(rows.width, 400);
        const expected = [["nameRow", "الاسم", isolated("أحمد محمود")], ["phoneRow", "الهاتف", ltr("0770 123 4567")],
                          ["addressRow", "العنوان", isolated("حي الجامعة، شارع 14، قرب المخبز الكبير، الطابق الثاني")]];
        let lastY = -1;
        for (const [objectName, label, value] of expected) {
            const row = findChild(rows, objectName);
            compare(findChild(row, "detailLabel").text, label + ": ");
            compare(findChild(row, "detailValue").text, value);
            compare(Accessibility.name(row), label + ": " + value);
            verify(row.mapToItem(null, 0, 0).y > lastY, objectName + " below the previous row");
            lastY = row.mapToItem(null, 0, 0).y;
        }
        // The label stands right of its value (right to left).
        const nameRow = findChild(rows, "nameRow");
        verify(findChild(nameRow, "detailLabel").mapToItem(null, 0, 0).x > findChild(nameRow, "detailValue").mapToItem(null, 0, 0).x);
        const close = findChild(dialog.footer, "closeButton");
        compare(Accessibility.name(close), "إغلاق");
        if (data.way === "mouse")
            mouseClick(close);
        else if (data.way === "escape")
            keyClick(Qt.Key_Escape);
        else
            mouseClick(testCase, 5, 5);
        tryVerify(() => !dialog || !dialog.visible);
    }

    // A refresh that brings the same list leaves the grid where it was: same tickets, same
    // scroll position.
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
        // A change to another order, far from the one in view: that ticket alone is redone.
        TestBackend.exec("UPDATE orders SET customer_name = 'تغيّر' WHERE id = 'scroll00'");
        shownSpy.wait(6000);
        shownSpy.target = null;
        compare(grid.contentY, 900);
        verify(ticket(page, "scroll08") === kept, "the same ticket, not rebuilt");
    }

    // A direction control in a customer field changes nothing that staff read: the ticket, the
    // details and the spoken name show the text set apart, the phone left to right without it.
    function test_customerTextShownSafely() {
        insertRaw("bidi0001", "\u202Eأحمد", "\u202E07701234567", "شارع \u202E14\u202C، بغداد", "dinein");
        const page = shownPage(1);
        const t = ticket(page, "bidi0001");
        compare(findChild(t, "customerName").text, isolated("أحمد"));
        compare(Accessibility.name(t), "#bidi00، صالة، الآن، أحمد، المجموع 0 IQD، بانتظار القبول");
        mouseClick(findChild(t, "detailsButton"));
        const dialog = findChild(page, "orderDetailsDialog");
        tryCompare(dialog, "opened", true);
        compare(findChild(findChild(dialog.contentItem, "nameRow"), "detailValue").text, isolated("أحمد"));
        compare(findChild(findChild(dialog.contentItem, "phoneRow"), "detailValue").text, ltr("07701234567"));
        compare(findChild(findChild(dialog.contentItem, "addressRow"), "detailValue").text, isolated("شارع 14، بغداد"));
        keyClick(Qt.Key_Escape);
        tryVerify(() => !dialog || !dialog.visible);
    }

    // A 5,000-character name wraps inside a body that scrolls; the dialog stays inside the
    // window and "إغلاق" can be reached and clicked.
    function test_longTextsInDetails() {
        insertRaw("long0001", "م".repeat(5000), "0770", "ع ".repeat(2500), "takeaway");
        const page = shownPage(1);
        mouseClick(findChild(ticket(page, "long0001"), "detailsButton"));
        const dialog = findChild(page, "orderDetailsDialog");
        tryCompare(dialog, "opened", true);
        const top = dialog.contentItem.mapToItem(null, 0, 0).y - dialog.topPadding - dialog.header.height;
        verify(top >= 0, "top inside the window: " + top);
        verify(dialog.height <= testCase.height, "dialog " + dialog.height + " in a window of " + testCase.height);
        const body = findChild(dialog.contentItem.parent, "detailBody");
        verify(body.contentHeight > body.height, "the body scrolls");
        const value = findChild(findChild(body, "nameRow"), "detailValue");
        verify(value.lineCount > 10, "the name wraps");
        verify(value.mapToItem(body, value.width, 0).x <= body.width + 0.5, "within the body's width");
        const close = findChild(dialog.footer, "closeButton");
        const corner = close.mapToItem(null, 0, close.height);
        verify(corner.y <= testCase.height && close.mapToItem(null, 0, 0).y >= 0, "close button in the window");
        verify(close.mapToItem(null, 0, 0).y >= body.mapToItem(null, 0, body.height).y, "close button below the text");
        mouseClick(close);
        tryVerify(() => !dialog || !dialog.visible);
    }

    // The narrowest grids: every ticket keeps three item lines in view, and a sign that more
    // scroll; tickets with room keep the 3:4 shape.
    function test_itemsStayInView_data() {
        return [{ tag: "2 columns, 501", available: 501 }, { tag: "3 columns, 801", available: 801 },
                { tag: "4 columns, 1101", available: 1101 }, { tag: "1 column, 500", available: 500 }];
    }
    function test_itemsStayInView(data) {
        insertOrder("rout0001", "هدى", "delivery", "pending", 10, 33.3, 44.4);
        for (let i = 0; i < 12; ++i)
            insertLine("rout0001", "صنف " + i, "1000", 1);
        insertOrder("shor0001", "علي", "dinein", "cooking", 20);
        insertLine("shor0001", "شاي", "250", 1);
        const page = shownPage(2, data.available + 32);
        const grid = findChild(page, "ticketGrid");
        const t = ticket(page, "rout0001");
        verify(findChild(t, "trackButton").visible);
        const list = findChild(t, "itemList");
        tryCompare(list, "count", 12);
        // The grid settles its ticket height once the measuring ticket has laid out.
        tryVerify(() => { list.forceLayout(); return list.itemAtIndex(2) !== null; }, 2000, "third line built");
        const third = list.itemAtIndex(2);
        verify(third.y + third.height <= list.height + 0.5,
               "third line in view: " + (third.y + third.height) + " of " + list.height);
        verify(t.height >= grid.ticketWidth / 0.75 - 0.01);
        fuzzyCompare(ticket(page, "shor0001").height, t.height, 0.01);
        // 3:4 wherever that leaves the fullest ticket (route button, two actions, three lines)
        // its room; taller otherwise.
        const needed = findChild(page, "ticketProbe").implicitHeight;
        fuzzyCompare(t.height, Math.max(grid.ticketWidth / 0.75, needed), 0.01);
        // More below: the scroll bar stays shown and the last line fades; gone at the end.
        verify(list.contentHeight > list.height);
        verify(findChild(t, "moreItemsFade").visible);
        compare(list.ScrollBar.vertical.policy, ScrollBar.AlwaysOn);
        list.positionViewAtEnd();
        tryVerify(() => !findChild(t, "moreItemsFade").visible);
        const shortList = findChild(ticket(page, "shor0001"), "itemList");
        verify(!findChild(ticket(page, "shor0001"), "moreItemsFade").visible);
        verify(shortList.ScrollBar.vertical.policy !== ScrollBar.AlwaysOn);
    }

    // A negative quantity keeps its sign in the badge and the total; a price too large for a
    // number (1e400) shows no total.
    function test_signsAndNonFiniteTotals() {
        insertOrder("nega0001", "أ", "dinein", "pending", 20);
        insertLine("nega0001", "بيتزا", "2500", -2);
        insertOrder("huge0001", "ب", "dinein", "pending", 10);
        insertLine("huge0001", "ذهب", "1e400", 1);
        const page = shownPage(2);
        const neg = ticket(page, "nega0001");
        compare(findChild(findChild(neg, "itemList").itemAtIndex(0), "quantityText").text, "-2x");
        compare(findChild(neg, "totalText").text, "-5000 IQD");
        compare(findChild(ticket(page, "huge0001"), "totalText").text, "-");
    }

    // An order placed far ahead of the console's clock shows its time, not "الآن" for ever.
    function test_futureOrderShowsItsTime() {
        TestBackend.exec("INSERT INTO orders (id, customer_name, phone, address, order_type, status, total_price, created_at) "
                         + "VALUES ('futu0001', 'ف', '0770', 'شارع', 'dinein', 'pending', 0, now() + interval '3 days')");
        insertOrder("near0001", "ن", "dinein", "pending", -120);
        const page = shownPage(2);
        const placed = new Date(Number(TestBackend.scalar(
            "SELECT (extract(epoch FROM created_at) * 1000)::bigint FROM orders WHERE id = 'futu0001'")));
        const pad = n => (n < 10 ? "0" : "") + n;
        const expected = placed.getFullYear() + "-" + pad(placed.getMonth() + 1) + "-" + pad(placed.getDate()) + " "
                         + pad(placed.getHours()) + ":" + pad(placed.getMinutes());
        compare(findChild(ticket(page, "futu0001"), "ageText").text, expected);
        compare(findChild(ticket(page, "near0001"), "ageText").text, "الآن"); // 2 minutes ahead: the clocks disagree
    }

    // A row the reading rules refuse is a ticket of its own: its number, that it cannot be
    // read and why, the details and the reject button; nothing else. The others stay.
    function test_unreadableOrder() {
        insertRaw("bad00001", "سيء", "0770", "GPS(1.2.3,44.4)", "delivery");
        insertOrder("good0001", "جيد", "dinein", "pending", 30);
        const page = shownPage(2);
        const t = ticket(page, "bad00001");
        compare(findChild(t, "orderNumber").text, "#bad000");
        compare(findChild(t, "unreadableTitle").text, "تعذر قراءة هذا الطلب");
        verify(findChild(t, "unreadableTitle").visible);
        const reason = findChild(t, "readError");
        verify(reason.visible);
        compare(reason.text, isolated("GPS tag: '1.2.3' is not a decimal number"));
        compare(String(reason.color), "#9e9e9e");
        compare(reason.wrapMode, Text.Wrap);
        verify(reason.font.pixelSize < findChild(t, "unreadableTitle").font.pixelSize);
        for (const name of ["customerName", "itemList", "totalText", "approveButton", "completeButton", "trackButton",
                            "missingLocation", "typeBadge"])
            verify(!findChild(t, name).visible, name + " hidden");
        verify(findChild(t, "detailsButton").visible);
        verify(findChild(t, "rejectButton").visible);
        compare(Accessibility.name(t), "#bad000، تعذر قراءة هذا الطلب، GPS tag: '1.2.3' is not a decimal number");
        compare(Accessibility.name(findChild(t, "rejectButton")), "رفض #bad000");
        verify(findChild(ticket(page, "good0001"), "approveButton").visible);

        verify(Accessibility.press(findChild(t, "detailsButton")));
        const details = findChild(page, "orderDetailsDialog");
        tryCompare(details, "opened", true);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !details || !details.visible);

        mouseClick(findChild(t, "rejectButton"));
        const confirm = findChild(page, "rejectOrderDialog");
        tryCompare(confirm, "opened", true);
        compare(confirm.title, "رفض الطلب #bad000؟");
        mouseClick(findChild(confirm.footer, "confirmRejectButton"));
        tryCompare(findChild(page, "ticketGrid"), "count", 1, 5000);
        compare(status("bad00001"), "gone");
    }

    // "رفض" deletes for good: it asks first, naming the order, and only "رفض" in the dialog,
    // clicked or pressed by a screen reader, deletes.
    function test_rejectAsksFirst_data() {
        return [{ tag: "confirm by mouse", way: "confirm-mouse", deleted: true },
                { tag: "confirm by screen reader", way: "confirm-reader", deleted: true },
                { tag: "cancel by mouse", way: "cancel-mouse", deleted: false },
                { tag: "cancel by screen reader", way: "cancel-reader", deleted: false },
                { tag: "Escape", way: "escape", deleted: false },
                { tag: "click outside", way: "outside", deleted: false }];
    }
    function test_rejectAsksFirst(data) {
        insertOrder("drop0001", "سامي", "dinein", "pending", 20);
        insertOrder("keep0001", "ليلى", "dinein", "pending", 10);
        const page = shownPage(2);
        mouseClick(findChild(ticket(page, "drop0001"), "rejectButton"));
        const dialog = findChild(page, "rejectOrderDialog");
        verify(dialog);
        tryCompare(dialog, "opened", true);
        compare(status("drop0001"), "pending", "nothing deleted before the answer");
        compare(dialog.title, "رفض الطلب #drop00؟");
        compare(findChild(dialog.contentItem.parent, "rejectOrderText").text, "سيُحذف الطلب نهائياً دون سجل.");
        const confirm = findChild(dialog.footer, "confirmRejectButton"), cancel = findChild(dialog.footer, "cancelRejectButton");
        compare(confirm.text, "رفض");
        compare(cancel.text, "إلغاء");
        compare(Accessibility.name(confirm), "رفض");
        compare(Accessibility.name(cancel), "إلغاء");
        compare(String(confirm.tint), String(Theme.error));
        confirmedSpy.target = dialog;
        confirmedSpy.clear();
        if (data.way === "confirm-mouse")
            mouseClick(confirm);
        else if (data.way === "confirm-reader")
            verify(Accessibility.press(confirm));
        else if (data.way === "cancel-mouse")
            mouseClick(cancel);
        else if (data.way === "cancel-reader")
            verify(Accessibility.press(cancel));
        else if (data.way === "escape")
            keyClick(Qt.Key_Escape);
        else
            mouseClick(testCase, 5, 5);
        tryVerify(() => !dialog || !dialog.visible);
        compare(confirmedSpy.count, data.deleted ? 1 : 0, "only the dialog's رفض deletes");
        if (data.deleted) {
            compare(confirmedSpy.signalArguments[0][0], "drop0001");
            tryCompare(notices, "count", 1, 5000);
            compare(notices.signalArguments[0][0], "تم الإلغاء ❌");
            tryCompare(findChild(page, "ticketGrid"), "count", 1, 5000);
            compare(status("drop0001"), "gone");
        } else {
            compare(notices.count, 0);
            compare(status("drop0001"), "pending");
        }
        compare(status("keep0001"), "pending");
    }
}
