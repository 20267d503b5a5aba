import QtQuick
import QtTest
import TaveloAdmin
import TaveloTest

// The speaker button, the connection banner and the ticket's age, as staff see them and as a
// screen reader reads and presses them.
TestCase {
    id: testCase
    name: "OrderAlerts"
    width: 1300
    height: 900
    visible: true
    when: windowShown

    Component {
        id: barComponent
        TopBar {
            width: 800
            title: "الطلبات الحالية"
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }
    Component {
        id: bannerComponent
        ConnectionBanner { width: 800 }
    }
    Component {
        id: pageComponent
        AdminHomeScreen {
            width: 1300
            height: 900
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }

    function cleanup() {
        NewOrderSound.muted = false;
        TestBackend.setClockMs(1700000000000);
    }

    function test_speakerButtonSaysWhatAPressDoes() {
        const bar = createTemporaryObject(barComponent, testCase);
        const button = findChild(bar, "soundButton");
        verify(!NewOrderSound.muted);
        compare(Accessibility.name(button), "كتم صوت الطلبات الجديدة");
        compare(button.iconName, "volume_up");
        mouseClick(button);
        verify(NewOrderSound.muted);
        compare(Accessibility.name(button), "تشغيل صوت الطلبات الجديدة");
        compare(button.iconName, "volume_off");
        // The screen reader's press does what the click does.
        verify(Accessibility.press(button));
        verify(!NewOrderSound.muted);
        compare(Accessibility.name(button), "كتم صوت الطلبات الجديدة");
        // Beside the bell, at the end of the bar (the left, in Arabic).
        const bell = findChild(bar, "bell");
        verify(button.mapToItem(bar, 0, 0).x > bell.mapToItem(bar, 0, 0).x);
        verify(button.mapToItem(bar, 0, 0).x < findChild(bar, "pageTitle").mapToItem(bar, 0, 0).x);
    }

    function test_bannerStates_data() {
        return [
            { tag: "healthy", connection: AdminHomeScreenState.ConnectionOk, down: false, back: false, text: "" },
            { tag: "down", connection: AdminHomeScreenState.ConnectionDown, down: true, back: false,
              text: "انقطع الاتصال بالخادم، تجري إعادة المحاولة…" },
            { tag: "back", connection: AdminHomeScreenState.ConnectionBack, down: false, back: true, text: "عاد الاتصال" },
            { tag: "no client", connection: AdminHomeScreenState.NoConnection, down: true, back: false,
              text: "لا يوجد اتصال بالخادم" }
        ];
    }
    function test_bannerStates(data) {
        const banner = createTemporaryObject(bannerComponent, testCase, { connection: data.connection });
        const down = findChild(banner, "bannerDown"), back = findChild(banner, "bannerBack");
        compare(down.visible, data.down);
        compare(back.visible, data.back);
        compare(banner.height > 0, data.down || data.back);
        if (data.down) {
            compare(findChild(banner, "bannerText").text, data.text);
            compare(String(findChild(banner, "bannerText").color), "#f57c00");
            compare(String(down.color), "#fff3e0");
            compare(Accessibility.name(down), data.text);
        }
        if (data.back)
            compare(Accessibility.name(back), data.text);
        // Alerts, so a screen reader speaks each message as it appears.
        compare(Accessibility.role(down), 0x08); // QAccessible::AlertMessage
        compare(Accessibility.role(back), 0x08);
    }

    function test_ageBetweenBadgeAndNumber() {
        TestBackend.reset();
        TestBackend.connectConsole(true);
        TestBackend.exec("INSERT INTO orders (id, customer_name, order_type, status, created_at) VALUES "
                         + "('a1b2c3d4', 'أحمد', 'takeaway', 'pending', '2025-03-07 18:00:00+00'), "
                         + "('b2c3d4e5', 'ليلى', 'dinein', 'cooking', '2025-03-07 18:00:00+00'), "
                         + "('c3d4e5f6', 'سامي', 'dinein', 'pending', null)");
        TestBackend.setClockMs(Date.UTC(2025, 2, 7, 18, 6, 0)); // 6 minutes later
        const page = createTemporaryObject(pageComponent, testCase);
        const grid = findChild(page, "ticketGrid");
        tryCompare(grid, "count", 3, 10000);
        grid.forceLayout();
        const tickets = {};
        for (let i = 0; i < grid.count; ++i) {
            const cell = grid.itemAtIndex(i);
            tickets[cell.orderId] = cell.objectName === "ticket_" + cell.orderId ? cell : null;
        }
        const pending = tickets["a1b2c3d4"], cooking = tickets["b2c3d4e5"], noAge = tickets["c3d4e5f6"];
        const age = findChild(pending, "ageText");
        compare(age.text, "منذ 6 د");
        compare(String(age.color), "#f57c00"); // a pending order past 5 minutes
        compare(String(findChild(cooking, "ageText").color), "#616161"); // a cooking one not yet
        verify(!findChild(noAge, "ageText").visible);
        // Right to left: badge, then the age, then the number.
        const x = name => findChild(pending, name).mapToItem(pending, 0, 0).x;
        verify(x("typeBadge") > x("ageText"));
        verify(x("ageText") > x("orderNumber"));
        compare(Accessibility.name(pending), "#a1b2c3، سفري، منذ 6 د، أحمد، المجموع 0 IQD، بانتظار القبول");
        compare(Accessibility.name(noAge), "#c3d4e5، صالة، سامي، المجموع 0 IQD، بانتظار القبول");
    }
}
