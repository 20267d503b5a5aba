import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// A date chosen from a month's calendar: a button showing the date that opens the month; each
// day is a button (reachable by a screen reader), the arrows move a month.
AppButton {
    id: field

    property date date: new Date()
    property string label
    signal picked(date date)

    outlined: true
    implicitHeight: 34
    text: label + " " + Qt.formatDate(date, "yyyy-MM-dd")
    onClicked: calendar.open()

    Popup {
        id: calendar
        objectName: "calendar"
        y: field.height + 4
        padding: 12
        modal: true
        focus: true
        property int month: field.date.getMonth()
        property int year: field.date.getFullYear()
        onAboutToShow: {
            month = field.date.getMonth();
            year = field.date.getFullYear();
        }
        function step(by) {
            const d = new Date(year, month + by, 1);
            month = d.getMonth();
            year = d.getFullYear();
        }
        background: Rectangle {
            radius: 12
            color: Theme.surface
            border.color: Theme.cardBorder
        }
        // qmllint disable deferred-property-id
        // (The popup's own content, set when it is made: no style replaces it later.)
        contentItem: ColumnLayout {
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                AppButton {
                    objectName: "previousMonth"
                    outlined: true
                    implicitHeight: 30
                    text: "الشهر السابق"
                    onClicked: calendar.step(-1)
                }
                Text {
                    objectName: "monthTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: calendar.year + "-" + String(calendar.month + 1).padStart(2, "0")
                    font.bold: true
                    color: Theme.text
                }
                AppButton {
                    objectName: "nextMonth"
                    outlined: true
                    implicitHeight: 30
                    text: "الشهر التالي"
                    onClicked: calendar.step(1)
                }
            }
            MonthGrid {
                id: grid
                objectName: "monthGrid"
                month: calendar.month
                year: calendar.year
                // qmllint disable unqualified
                // (The days are delegates that set the field through its id. This file is not
                // "pragma ComponentBehavior: Bound", which would let qmllint see the id: Qt 6.4's
                // MonthGrid gives its days their roles as context properties, which a bound
                // component refuses, with a warning for every day.)
                delegate: AbstractButton {
                    id: dayButton
                    required property var model
                    objectName: "day" + model.day
                    implicitWidth: 34
                    implicitHeight: 30
                    opacity: model.month === grid.month ? 1 : 0.35
                    text: model.day
                    Accessible.role: Accessible.Button
                    Accessible.name: Qt.formatDate(model.date, "yyyy-MM-dd")
                    Accessible.onPressAction: clicked()
                    onClicked: {
                        field.date = model.date;
                        field.picked(model.date);
                        calendar.close();
                    }
                    contentItem: Text {
                        text: dayButton.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.text
                    }
                    background: Rectangle {
                        radius: 6
                        color: dayButton.hovered ? Theme.primary10 : "transparent"
                    }
                }
                // qmllint enable unqualified
            }
        }
        // qmllint enable deferred-property-id
    }
}
