import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import TaveloAdmin

// One order as a ticket: header band with type and number, customer and items, then total,
// location and the actions of its status. Its size comes from the grid. It reports clicks;
// the page decides what they do.
Item {
    id: ticket

    required property string orderId
    required property string number
    required property string typeLabel
    required property color typeColor
    required property string customerName
    required property var items
    required property string totalText
    required property string location // "route", "notice" or "none"
    required property bool cooking
    required property string statusSpoken
    // How long the order has waited ("" without a time of creation) and how late that is:
    // "normal", "warning" or "late". Bound to the model, so a new age needs no new ticket.
    property string ageText: ""
    property string ageLevel: "normal"

    signal detailsRequested
    signal trackRequested
    signal approveRequested
    signal completeRequested
    signal cancelRequested

    readonly property string numberText: "#" + number

    Accessible.role: Accessible.ListItem
    Accessible.name: numberText + "، " + typeLabel + (ageText !== "" ? "، " + ageText : "") + "، " + customerName
                     + "، المجموع " + totalText + "، " + statusSpoken

    // Soft shadow: black at 8 %, 5 down, blur 15.
    RectangularGlow {
        anchors.fill: card
        anchors.topMargin: 5
        anchors.bottomMargin: -5
        glowRadius: 7.5
        cornerRadius: card.radius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.08)
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 20
        color: Theme.surface

        ColumnLayout {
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
                            color: "#FFFFFF"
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
                        color: ticket.ageLevel === "late" ? "#F44336" : ticket.ageLevel === "warning" ? "#F57C00" : Theme.menuLabel
                        font.pixelSize: 13
                        font.bold: ticket.ageLevel !== "normal"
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
                }
            }

            // Body: customer, divider, the items scrolling inside the ticket.
            ColumnLayout {
                objectName: "ticketBody"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 16
                Layout.bottomMargin: 8
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Icon { name: "person"; size: 18; color: Theme.grey }
                    Text {
                        objectName: "customerName"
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
                        fill: "transparent"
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
                ListView {
                    id: itemList
                    objectName: "itemList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 8
                    model: ticket.items
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { Accessible.ignored: true }
                    Accessible.role: Accessible.List
                    Accessible.name: "أصناف الطلب " + ticket.numberText
                    delegate: RowLayout {
                        id: line
                        required property var modelData
                        width: ListView.view.width
                        spacing: 8
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.quantityText + " " + modelData.name
                        Rectangle {
                            objectName: "quantityBadge"
                            Layout.alignment: Qt.AlignTop
                            implicitWidth: quantityText.implicitWidth + 12
                            implicitHeight: quantityText.implicitHeight + 4
                            radius: 6
                            color: "#F5F5F5"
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
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: "#F0F0F0"
            }

            // Footer: total, location element, actions.
            ColumnLayout {
                objectName: "ticketFooter"
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 0

                RowLayout {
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
                Item { Layout.preferredHeight: 12 }

                TicketButton {
                    objectName: "trackButton"
                    visible: ticket.location === "route"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    fill: "#2196F3"
                    iconName: "location_on"
                    text: "🗺️ تتبع موقع الزبون"
                    Accessible.name: text + " " + ticket.numberText
                    onClicked: ticket.trackRequested()
                }
                Rectangle {
                    objectName: "missingLocation"
                    visible: ticket.location === "notice"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    implicitHeight: noticeRow.implicitHeight + 16
                    radius: 10
                    color: "#FFF3E0"
                    border.width: 1
                    border.color: "#FFCC80"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: noticeText.text
                    RowLayout {
                        id: noticeRow
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 6
                        Icon { name: "location_off"; size: 18; color: "#FF9800" }
                        Text {
                            id: noticeText
                            objectName: "missingLocationText"
                            Layout.fillWidth: true
                            text: "لا يوجد موقع لهذا الطلب"
                            color: "#F57C00"
                            font.pixelSize: 13
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                            Accessible.ignored: true
                        }
                    }
                }

                TicketButton {
                    objectName: "completeButton"
                    visible: ticket.cooking
                    Layout.fillWidth: true
                    fill: "#448AFF"
                    radius: 12
                    shadowColor: Theme.alpha("#448AFF", 0.4)
                    iconName: "check_circle"
                    text: "إكمال الطلب"
                    Accessible.name: text + " " + ticket.numberText
                    onClicked: ticket.completeRequested()
                }
                RowLayout {
                    visible: !ticket.cooking
                    Layout.fillWidth: true
                    spacing: 8
                    TicketButton {
                        objectName: "rejectButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        fill: "#FFEBEE"
                        textColor: "#F44336"
                        text: "رفض"
                        Accessible.name: text + " " + ticket.numberText
                        onClicked: ticket.cancelRequested()
                    }
                    TicketButton {
                        objectName: "approveButton"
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
        color: "transparent"
        border.width: ticket.cooking ? 2 : 0
        border.color: Theme.primary
        visible: ticket.cooking
    }
}
