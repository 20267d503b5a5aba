pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import TaveloAdmin

// The active orders page: every active order as a ticket in a grid that follows the live feed.
Item {
    id: page
    objectName: "adminHomeScreen"

    readonly property AdminHomeScreenState state: homeState
    readonly property int margin: 16
    readonly property int gap: 16

    AdminHomeScreenState { id: homeState }

    function showDetails(ticket) {
        const dialog = detailsDialog.createObject(page, {
            orderId: ticket.orderId,
            number: ticket.number,
            customerName: ticket.customerName,
            phone: ticket.phone,
            address: ticket.address
        });
        dialog.open();
        return dialog;
    }

    Component {
        id: detailsDialog
        OrderDetailsDialog { onPrintRequested: orderId => homeState.print(orderId) }
    }

    // Rejecting deletes the order and leaves no record: only the dialog's "رفض" does it.
    function confirmReject(orderId, number) {
        const dialog = rejectDialog.createObject(page, { orderId: orderId, number: number }) as RejectOrderDialog;
        dialog.open();
        return dialog;
    }

    Component {
        id: rejectDialog
        RejectOrderDialog { onConfirmed: orderId => homeState.cancel(orderId) }
    }

    // Under the top bar while the live feed cannot be trusted.
    ConnectionBanner {
        id: banner
        objectName: "connectionBanner"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        connection: homeState.connection
    }

    // No orders, or none delivered yet.
    Column {
        objectName: "emptyState"
        visible: homeState.empty && !homeState.unknown
        anchors.centerIn: parent
        spacing: 20
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "check_circle"
            size: 80
            color: Theme.grey300
        }
        Text {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "لا توجد طلبات نشطة حالياً"
            color: Theme.grey
            font.pixelSize: 18
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // No list could be read yet: the page does not know whether orders are waiting, so it says
    // so rather than claim there are none. The feed keeps trying (every change, every 4 s).
    Column {
        objectName: "unknownState"
        visible: homeState.empty && homeState.unknown
        anchors.centerIn: parent
        spacing: 20
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "cloud_off"
            size: 80
            color: Theme.grey
        }
        Text {
            objectName: "unknownText"
            anchors.horizontalCenter: parent.horizontalCenter
            // A refused key or session is not an outage: waiting will not mend it.
            text: homeState.refused ? "رفض الخادم المفتاح أو الجلسة: راجع إعدادات الاتصال أو سجّل الدخول من جديد"
                                    : "تعذر تحميل الطلبات، جاري إعادة المحاولة…"
            color: Theme.grey
            font.pixelSize: 18
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Tickets never move under a moving pointer: while it moves over the grid (or its scroll
    // bar), new orders wait (the marker says how many) until it leaves or has lain still for
    // 1.5 s. Only motion counts, a change of the pointer's place on the screen: the hover
    // events that come when tickets move under a still pointer, or when it passes from one
    // ticket to another as they move, are no motion and hold nothing.
    property bool pointerMoving: false
    property point pointerOnScreen: Qt.point(NaN, NaN)
    Timer {
        id: holdTimer
        objectName: "holdTimer"
        interval: 1500
        onTriggered: page.pointerMoving = false
    }
    function pointerAt(item: Item, position: point) {
        const onScreen = item.mapToGlobal(position.x, position.y);
        if (onScreen.x === page.pointerOnScreen.x && onScreen.y === page.pointerOnScreen.y)
            return;
        // The first place seen is where the pointer was, not a move.
        const seenBefore = !isNaN(page.pointerOnScreen.x);
        page.pointerOnScreen = onScreen;
        if (!seenBefore)
            return;
        page.pointerMoving = true;
        holdTimer.restart();
    }
    Binding {
        target: homeState
        property: "holdLayout"
        value: (gridHover.hovered || scrollBarHover.hovered) && page.pointerMoving
    }
    // Wherever the pointer is on the page, so that the grid appearing under a still pointer
    // finds its place already known.
    HoverHandler {
        id: pageHover
        onPointChanged: page.pointerAt(page, point.position)
    }

    // The grid: each cell is a ticket plus the gap beside it and below it, so the cells of a
    // row fill the available width plus one gap, which lies in the margin. GridView puts a
    // ticket at the physical left of its cell in either direction (it mirrors the order of the
    // cells, not their insides), so that gap is always on the right: the grid is placed by x
    // and width, which mirroring leaves alone, rather than by anchors, which it would swap.
    GridView {
        id: grid
        objectName: "ticketGrid"

        readonly property real availableWidth: page.width - 2 * page.margin
        readonly property int columns: homeState.columnsFor(availableWidth)
        readonly property real ticketWidth: (availableWidth - (columns - 1) * page.gap) / columns
        // 3 wide for 4 high, or taller where a narrow ticket would leave its items no room:
        // every cell keeps one height, so it is the height the fullest ticket needs.
        readonly property real ticketHeight: Math.max(ticketWidth / 0.75, ticketProbe.implicitHeight)

        visible: !homeState.empty
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: page.margin + banner.height
        x: page.margin
        width: availableWidth + page.gap
        cellWidth: ticketWidth + page.gap
        cellHeight: ticketHeight + page.gap
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: homeState.orders
        ScrollBar.vertical: ticketScrollBar
        Accessible.role: Accessible.List
        Accessible.name: "الطلبات الحالية"

        // Measures that fullest ticket (route button, two actions, three item lines); never shown.
        OrderTicket {
            id: ticketProbe
            objectName: "ticketProbe"
            visible: false
            width: grid.ticketWidth
            orderId: ""
            number: "000000"
            typeLabel: "توصيل"
            typeColor: Theme.grey
            customerName: ""
            items: []
            totalText: "0 IQD"
            location: TicketLocation.Route
            cooking: false
            statusSpoken: ""
            spokenName: ""
            readError: ""
            ageText: ""
            ageLevel: TicketAge.Normal
        }

        HoverHandler {
            id: gridHover
            objectName: "gridHover"
            onPointChanged: page.pointerAt(grid, point.position)
        }

        // Each ticket takes the model's roles by name.
        delegate: OrderTicket {
            id: cellTicket
            // For the details dialog.
            required property string phone
            required property string address
            objectName: "ticket_" + orderId
            width: grid.ticketWidth
            height: grid.ticketHeight
            onDetailsRequested: page.showDetails(cellTicket)
            onTrackRequested: homeState.track(orderId)
            onApproveRequested: homeState.approve(orderId)
            onCompleteRequested: homeState.complete(orderId)
            onCancelRequested: page.confirmReject(orderId, number)
            // Through page.state, the same object: qmllint 6.4 misses the method print when it
            // is reached through the id.
            onPrintRequested: page.state.print(orderId)
        }
    }

    // The grid's scroll bar, at the page's end edge beside the last column, clear of the tickets.
    ScrollBar {
        id: ticketScrollBar
        objectName: "ticketScrollBar"
        visible: grid.visible
        anchors.top: grid.top
        anchors.bottom: grid.bottom
        anchors.right: parent.right
        Accessible.ignored: true
        HoverHandler {
            id: scrollBarHover
            onPointChanged: page.pointerAt(ticketScrollBar, point.position)
        }
    }

    // New orders waiting while the layout is held; a press shows them at once.
    Rectangle {
        id: waitingMarker
        objectName: "waitingMarker"
        visible: homeState.waitingCount > 0
        anchors.top: parent.top
        anchors.topMargin: banner.height + 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: waitingText.implicitWidth + 32
        height: 36
        radius: 18
        color: Theme.primary
        Text {
            id: waitingText
            objectName: "waitingText"
            anchors.centerIn: parent
            text: "طلبات جديدة: " + homeState.waitingCount
            color: Theme.textOnPrimary
            font.bold: true
            font.pixelSize: 14
        }
        TapHandler { onTapped: page.pointerMoving = false }
        Accessible.role: Accessible.Button
        Accessible.name: waitingText.text
        Accessible.onPressAction: page.pointerMoving = false
    }
}
