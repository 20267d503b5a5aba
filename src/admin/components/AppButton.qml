import QtQuick
import QtQuick.Controls

// A pill button with an optional leading icon: filled in the primary colour, or outlined.
AbstractButton {
    id: button

    property string iconName
    property bool outlined: false
    property color tint: Theme.primary

    implicitHeight: 40
    implicitWidth: content.implicitWidth + 40
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45
    Accessible.name: text
    // Qt 6.4 offers "Press" on a plain AbstractButton but does nothing with it: run the click.
    Accessible.onPressAction: if (enabled) button.clicked()

    // qmllint disable deferred-property-id
    // (The button's own content, set when it is made: no style replaces it later.)
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName !== ""
                name: button.iconName
                size: 18
                color: button.outlined ? button.tint : Theme.textOnPrimary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: button.outlined ? button.tint : Theme.textOnPrimary
                Accessible.ignored: true
            }
        }
    }

    background: Rectangle {
        radius: height / 2
        color: button.outlined
               ? (button.down ? Theme.alpha(button.tint, 0.16) : button.hovered ? Theme.alpha(button.tint, 0.08) : "transparent")
               : (button.down ? Qt.darker(button.tint, 1.15) : button.hovered ? Qt.darker(button.tint, 1.06) : button.tint)
        border.width: button.outlined ? 1 : 0
        border.color: Theme.alpha(button.tint, 0.6)
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.primary
            visible: button.visualFocus
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
