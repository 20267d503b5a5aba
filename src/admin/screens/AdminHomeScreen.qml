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
            customerName: ticket.customerName,
            phone: ticket.phone,
            address: ticket.address
        });
        dialog.open();
        return dialog;
    }

    Component { id: detailsDialog; OrderDetailsDialog {} }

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
            color: "#E0E0E0"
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
            text: "تعذر تحميل الطلبات، جاري إعادة المحاولة…"
            color: Theme.grey
            font.pixelSize: 18
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Tickets never move under the pointer: while it rests on the grid, new orders wait (the
    // marker says how many) until it leaves, or 3 s after it last moved.
    // (A flag of its own rather than the timer's running: restarting the timer would let go of
    // the hold for a moment on every move.)
    property bool pointerResting: false
    Timer {
        id: holdTimer
        objectName: "holdTimer"
        interval: 3000
        onTriggered: page.pointerResting = true
    }
    Binding {
        target: homeState
        property: "holdLayout"
        value: gridHover.hovered && !page.pointerResting
    }

    // The grid: each cell is a ticket plus the gap at its end and bottom, so the cells of a row
    // fill the available width plus one gap, which lies in the margin at the end.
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
        anchors.fill: parent
        anchors.topMargin: page.margin + banner.height
        anchors.leftMargin: page.margin
        anchors.rightMargin: page.margin - page.gap
        cellWidth: ticketWidth + page.gap
        cellHeight: ticketHeight + page.gap
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: homeState.orders
        ScrollBar.vertical: ScrollBar { Accessible.ignored: true }
        Accessible.role: Accessible.List
        Accessible.name: "الطلبات الحالية"

        // Measures that fullest ticket (route button, two actions, three item lines); never shown.
        OrderTicket {
            id: ticketProbe
            visible: false
            width: grid.ticketWidth
            orderId: ""
            number: "000000"
            typeLabel: "توصيل"
            typeColor: Theme.grey
            customerName: ""
            items: []
            totalText: "0 IQD"
            location: "route"
            cooking: false
            statusSpoken: ""
        }

        HoverHandler {
            id: gridHover
            objectName: "gridHover"
            // Hover events also come when the content moves under a still pointer: only a
            // change of position counts as a move.
            property point lastPosition: Qt.point(-1, -1)
            function moved() {
                lastPosition = point.position;
                page.pointerResting = false;
                holdTimer.restart();
            }
            onPointChanged: if (point.position !== lastPosition) moved()
            onHoveredChanged: if (hovered) moved()
        }

        // qmllint disable unqualified
        // (The cells read the grid's measures and the page's state through their ids, which
        // outlive them; Qt 6.4 has no "pragma ComponentBehavior: Bound" to say so.)
        delegate: Item {
            id: cell
            required property var model
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight

            OrderTicket {
                id: ticket
                objectName: "ticket_" + cell.model.orderId
                anchors.left: parent.left
                anchors.top: parent.top
                width: grid.ticketWidth
                height: grid.ticketHeight
                orderId: cell.model.orderId
                number: cell.model.number
                typeLabel: cell.model.typeLabel
                typeColor: cell.model.typeColor
                customerName: cell.model.customerName
                items: cell.model.items
                totalText: cell.model.totalText
                location: cell.model.location
                cooking: cell.model.cooking
                statusSpoken: cell.model.statusSpoken
                spokenName: cell.model.spokenName
                readError: cell.model.readError
                ageText: cell.model.ageText
                ageLevel: cell.model.ageLevel
                readonly property string phone: cell.model.phone
                readonly property string address: cell.model.address
                onDetailsRequested: page.showDetails(ticket)
                onTrackRequested: homeState.track(cell.model.orderId)
                onApproveRequested: homeState.approve(cell.model.orderId)
                onCompleteRequested: homeState.complete(cell.model.orderId)
                onCancelRequested: page.confirmReject(cell.model.orderId, cell.model.number)
            }
        }
        // qmllint enable unqualified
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
        TapHandler { onTapped: page.pointerResting = true }
        Accessible.role: Accessible.Button
        Accessible.name: waitingText.text
        Accessible.onPressAction: page.pointerResting = true
    }
}
