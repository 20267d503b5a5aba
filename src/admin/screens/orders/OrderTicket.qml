import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// One order as a ticket: header band with type and number, customer and items, then total,
// location and the actions of its status. Its size comes from the grid, which never makes it
// shorter than implicitHeight: room for three item lines besides everything else. An order
// whose row could not be read shows its number, why, the details and the reject button only.
// It reports clicks; the page decides what they do.
Item {
    id: ticket

    required property string orderId
    required property string number
    required property string typeLabel
    required property color typeColor
    required property string customerName
    required property var items
    required property string totalText
    required property int location // a TicketLocation value
    required property bool cooking
    required property string statusSpoken
    // The whole ticket in words, built with the list (customer texts, age, total, state).
    required property string spokenName
    // Why the order's row could not be read; "" for a normal order.
    required property string readError
    readonly property bool readable: readError === ""
    // How long the order has waited ("" without a time of creation) and how late that is (a
    // TicketAge value). Bound to the model, so a new age needs no new ticket.
    required property string ageText
    required property int ageLevel

    signal detailsRequested
    signal trackRequested
    signal approveRequested
    signal completeRequested
    signal cancelRequested
    signal printRequested

    readonly property string numberText: "#" + number
    // The last print of this order failed (the button offers a retry), or one is under way.
    // qmllint disable type
    // (The id lists reach QML as JavaScript arrays; qmllint 6.4 does not know their methods.)
    readonly property bool printFailed: Printing.failedOrders.indexOf(orderId) >= 0
    readonly property bool printing: Printing.printingOrders.indexOf(orderId) >= 0
    // qmllint enable type

    Accessible.role: Accessible.ListItem
    Accessible.name: spokenName
    implicitHeight: content.implicitHeight

    // One item line as drawn below: the taller of the quantity badge and a line of the name.
    readonly property real itemLineHeight: Math.max(quantityProbe.implicitHeight + 4, nameProbe.implicitHeight)
    Text { id: quantityProbe; visible: false; text: "2x"; font.pixelSize: 13; font.bold: true }
    Text { id: nameProbe; visible: false; text: "صنف Item"; font.pixelSize: 14 }

    // Soft shadow: black at 8 %, 5 down, blur 15.
    SoftShadow {
        anchors.fill: card
        anchors.topMargin: 5
        anchors.bottomMargin: -5
        radius: card.radius
        blur: 7.5
        color: Theme.cardShadow
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 20
        color: Theme.surface

        ColumnLayout {
            id: content
            anchors.fill: parent
            spacing: 0

            // Header band: the type colour at 10 %, rounded at the top only.
            Item {
                objectName: "headerBand"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                clip: true
                Rectangle {
                    objectName: "headerBackground"
                    width: parent.width
                    height: parent.height + 20
                    radius: 20
                    color: Theme.alpha(ticket.typeColor, 0.10)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8
                    Rectangle {
                        objectName: "typeBadge"
                        visible: ticket.readable
                        color: ticket.typeColor
                        radius: 8
                        implicitWidth: typeText.implicitWidth + 16
                        implicitHeight: typeText.implicitHeight + 8
                        Layout.maximumWidth: parent.width / 2
                        Text {
                            id: typeText
                            objectName: "typeLabel"
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 16)
                            text: ticket.typeLabel
                            color: Theme.textOnPrimary
                            font.pixelSize: 12
                            font.bold: true
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                    Text {
                        objectName: "ageText"
                        visible: ticket.ageText !== ""
                        text: ticket.ageText
                        color: ticket.ageLevel === TicketAge.Late ? Theme.red
                             : ticket.ageLevel === TicketAge.Warning ? Theme.orange700 : Theme.menuLabel
                        font.pixelSize: 13
                        font.bold: ticket.ageLevel !== TicketAge.Normal
                        Accessible.ignored: true
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "orderNumber"
                        text: ticket.numberText
                        color: ticket.typeColor
                        font.family: "monospace"
                        font.weight: Font.Black
                        font.pixelSize: 15
                        Accessible.ignored: true
                    }
                    TicketButton {
                        objectName: "printButton"
                        visible: ticket.readable
                        enabled: !ticket.printing
                        opacity: enabled ? 1 : 0.4
                        implicitWidth: 32
                        implicitHeight: 32
                        radius: 16
                        fill: ticket.printFailed ? Theme.red50 : Theme.transparent
                        textColor: ticket.printFailed ? Theme.red : Theme.menuIcon
                        iconName: "print"
                        iconSize: 20
                        Accessible.name: (ticket.printFailed ? "إعادة طباعة " : "طباعة ") + ticket.numberText
                        ToolTip.visible: hovered
                        ToolTip.text: ticket.printFailed ? "تعذرت الطباعة، اضغط لإعادة المحاولة" : "طباعة"
                        ToolTip.delay: 600
                        onClicked: ticket.printRequested()
                    }
                }
            }

            // Body: customer, divider, the items scrolling inside the ticket.
            ColumnLayout {
                objectName: "ticketBody"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 16
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Icon {
                        name: ticket.readable ? "person" : "error_outline"
                        size: 18
                        color: ticket.readable ? Theme.grey : Theme.red
                    }
                    Text {
                        objectName: "unreadableTitle"
                        visible: !ticket.readable
                        Layout.fillWidth: true
                        text: "تعذر قراءة هذا الطلب"
                        font.pixelSize: 16
                        font.bold: true
                        color: Theme.red
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "customerName"
                        visible: ticket.readable
                        Layout.fillWidth: true
                        text: ticket.customerName
                        font.pixelSize: 16
                        font.bold: true
                        color: Theme.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        horizontalAlignment: Text.AlignLeft
                        Accessible.ignored: true
                    }
                    TicketButton {
                        objectName: "detailsButton"
                        implicitWidth: 32
                        implicitHeight: 32
                        radius: 16
                        fill: Theme.transparent
                        textColor: Theme.grey
                        iconName: "info"
                        iconSize: 20
                        Accessible.name: "تفاصيل الزبون " + ticket.numberText
                        ToolTip.visible: hovered
                        ToolTip.text: "تفاصيل الزبون"
                        ToolTip.delay: 600
                        onClicked: ticket.detailsRequested()
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.divider
                }
                // Why the row was refused, for whoever fixes it; scrolls when long.
                Flickable {
                    id: reasonArea
                    objectName: "readErrorArea"
                    visible: !ticket.readable
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentHeight: reasonText.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: reasonArea.contentHeight > reasonArea.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                        Accessible.ignored: true
                    }
                    Text {
                        id: reasonText
                        objectName: "readError"
                        width: reasonArea.width
                        text: ticket.readError
                        font.pixelSize: 12
                        color: Theme.grey
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        Accessible.ignored: true
                    }
                }
                Item {
                    visible: ticket.readable
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Three lines of items stay in view however narrow the grid gets.
                    Layout.minimumHeight: 3 * ticket.itemLineHeight + 2 * itemList.spacing
                    ListView {
                        id: itemList
                        objectName: "itemList"
                        anchors.fill: parent
                        clip: true
                        spacing: 8
                        model: ticket.items
                        boundsBehavior: Flickable.StopAtBounds
                        // More items below: the scroll bar stays shown and the last line fades out.
                        readonly property bool moreBelow: contentHeight > height + 1 && !atYEnd
                        ScrollBar.vertical: ScrollBar {
                            objectName: "itemScrollBar"
                            policy: itemList.contentHeight > itemList.height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                            Accessible.ignored: true
                        }
                        Accessible.role: Accessible.List
                        Accessible.name: "أصناف الطلب " + ticket.numberText
                        delegate: RowLayout {
                            id: line
                            required property var modelData
                            width: ListView.view.width
                            spacing: 8
                            Accessible.role: Accessible.ListItem
                            Accessible.name: modelData.spoken
                            Rectangle {
                                objectName: "quantityBadge"
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: quantityText.implicitWidth + 12
                                implicitHeight: quantityText.implicitHeight + 4
                                radius: 6
                                color: Theme.grey100
                                Text {
                                    id: quantityText
                                    objectName: "quantityText"
                                    anchors.centerIn: parent
                                    text: line.modelData.quantityText
                                    color: Theme.primary
                                    font.bold: true
                                    font.pixelSize: 13
                                    Accessible.ignored: true
                                }
                            }
                            Text {
                                objectName: "itemName"
                                Layout.fillWidth: true
                                text: line.modelData.name
                                font.pixelSize: 14
                                color: Theme.text
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                                Accessible.ignored: true
                            }
                        }
                    }
                    // Over the items but clear of the scroll bar, on whichever side it stands.
                    Rectangle {
                        objectName: "moreItemsFade"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        height: Math.min(ticket.itemLineHeight, parent.height / 2)
                        visible: itemList.moreBelow
                        gradient: Gradient {
                            GradientStop { position: 0; color: Theme.alpha(Theme.surface, 0) }
                            GradientStop { position: 1; color: Theme.surface }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.ticketFooterLine
            }

            // Footer: total, location element, actions.
            ColumnLayout {
                objectName: "ticketFooter"
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 0

                RowLayout {
                    visible: ticket.readable
                    Layout.fillWidth: true
                    Text {
                        text: "المجموع"
                        font.pixelSize: 13
                        color: Theme.grey
                        Accessible.ignored: true
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "totalText"
                        text: ticket.totalText
                        color: Theme.primary
                        font.pixelSize: 18
                        font.weight: Font.Black
                        Accessible.ignored: true
                    }
                }
                Item { visible: ticket.readable; Layout.preferredHeight: 12 }

                TicketButton {
                    objectName: "trackButton"
                    visible: ticket.readable && ticket.location === TicketLocation.Route
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    fill: Theme.blue
                    iconName: "location_on"
                    text: "🗺️ تتبع موقع الزبون"
                    Accessible.name: text + " " + ticket.numberText
                    onClicked: ticket.trackRequested()
                }
                Rectangle {
                    objectName: "missingLocation"
                    visible: ticket.readable && ticket.location === TicketLocation.MissingNotice
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    implicitHeight: noticeRow.implicitHeight + 16
                    radius: 10
                    color: Theme.orange50
                    border.width: 1
                    border.color: Theme.orange200
                    Accessible.role: Accessible.StaticText
                    Accessible.name: noticeText.text
                    RowLayout {
                        id: noticeRow
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 6
                        Icon { name: "location_off"; size: 18; color: Theme.orange }
                        Text {
                            id: noticeText
                            objectName: "missingLocationText"
                            Layout.fillWidth: true
                            text: "لا يوجد موقع لهذا الطلب"
                            color: Theme.orange700
                            font.pixelSize: 13
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                            Accessible.ignored: true
                        }
                    }
                }

                TicketButton {
                    objectName: "completeButton"
                    visible: ticket.readable && ticket.cooking
                    Layout.fillWidth: true
                    fill: Theme.blueA200
                    radius: 12
                    shadowColor: Theme.alpha(Theme.blueA200, 0.4)
                    iconName: "check_circle"
                    text: "إكمال الطلب"
                    Accessible.name: text + " " + ticket.numberText
                    onClicked: ticket.completeRequested()
                }
                RowLayout {
                    visible: !ticket.readable || !ticket.cooking
                    Layout.fillWidth: true
                    spacing: 8
                    TicketButton {
                        objectName: "rejectButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        fill: Theme.red50
                        textColor: Theme.red
                        text: "رفض"
                        Accessible.name: text + " " + ticket.numberText
                        onClicked: ticket.cancelRequested()
                    }
                    TicketButton {
                        objectName: "approveButton"
                        visible: ticket.readable
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        fill: Theme.primary
                        text: "قبول وبدء"
                        Accessible.name: text + " " + ticket.numberText
                        onClicked: ticket.approveRequested()
                    }
                }
            }
        }
    }

    // The cooking border, drawn over the header band so it shows all round.
    Rectangle {
        objectName: "cookingBorder"
        anchors.fill: card
        radius: card.radius
        color: Theme.transparent
        border.width: ticket.cooking ? 2 : 0
        border.color: Theme.primary
        visible: ticket.cooking
    }
}
