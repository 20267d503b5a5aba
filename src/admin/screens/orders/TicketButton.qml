import QtQuick
import QtQuick.Controls
import TaveloAdmin

// A ticket's button: filled, rounded, with an optional leading icon and shadow; icon only when
// it has no text. Clicks and the screen reader's press both end in `clicked`: Qt 6.4's
// AbstractButton gives the press action no behaviour of its own.
AbstractButton {
    id: button

    property string iconName
    property int iconSize: 18
    property color fill: Theme.primary
    property color textColor: Theme.textOnPrimary
    property real radius: 10
    property color shadowColor: Theme.transparent

    implicitHeight: 44
    implicitWidth: content.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (button.enabled) button.clicked()

    // qmllint disable deferred-property-id
    // (The button's own content, set when it is made: no style replaces it later.)
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName !== ""
                name: button.iconName
                size: button.iconSize
                color: button.textColor
            }
            Text {
                objectName: "buttonText"
                visible: button.text !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: 14
                font.weight: Font.Bold
                color: button.textColor
                Accessible.ignored: true
            }
        }
    }

    background: Item {
        SoftShadow {
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            visible: button.shadowColor.a > 0
            radius: button.radius
            blur: 6
            color: button.shadowColor
        }
        Rectangle {
            anchors.fill: parent
            radius: button.radius
            color: button.fill.a === 0
                   ? (button.down ? Theme.alpha(button.textColor, 0.18) : button.hovered ? Theme.alpha(button.textColor, 0.10) : Theme.transparent)
                   : (button.down ? Qt.darker(button.fill, 1.12) : button.hovered ? Qt.darker(button.fill, 1.05) : button.fill)
            border.width: button.visualFocus ? 2 : 0
            border.color: button.fill.a === 0 ? Theme.primary : Qt.darker(button.fill, 1.6)
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
