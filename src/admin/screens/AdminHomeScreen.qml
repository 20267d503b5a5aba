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
        visible: homeState.empty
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

    // The grid: each cell is a ticket plus the gap at its end and bottom, so the cells of a row
    // fill the available width plus one gap, which lies in the margin at the end.
    GridView {
        id: grid
        objectName: "ticketGrid"

        readonly property real availableWidth: page.width - 2 * page.margin
        readonly property int columns: homeState.columnsFor(availableWidth)
        readonly property real ticketWidth: (availableWidth - (columns - 1) * page.gap) / columns
        readonly property real ticketHeight: ticketWidth / 0.75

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
                ageText: cell.model.ageText
                ageLevel: cell.model.ageLevel
                readonly property string phone: cell.model.phone
                readonly property string address: cell.model.address
                onDetailsRequested: page.showDetails(ticket)
                onTrackRequested: homeState.track(cell.index)
                onApproveRequested: homeState.approve(cell.index)
                onCompleteRequested: homeState.complete(cell.index)
                onCancelRequested: homeState.cancel(cell.index)
            }
        }
        // qmllint enable unqualified
    }
}
