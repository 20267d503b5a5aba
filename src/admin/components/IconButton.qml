import QtQuick
import QtQuick.Controls

// A round icon-only button. Screen readers get `Accessible.name`, which callers must set to
// what the button does; the tooltip shows the same text.
AbstractButton {
    id: button

    property string iconName
    property color iconColor: Theme.menuIcon
    property int iconSize: 22

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    ToolTip.visible: hovered && Accessible.name !== ""
    ToolTip.text: Accessible.name
    ToolTip.delay: 600
    // Qt 6.4 offers "Press" on a plain AbstractButton but does nothing with it: run the click.
    Accessible.onPressAction: if (enabled) button.clicked()

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: button.iconSize
            color: button.iconColor
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.down ? Theme.alpha(button.iconColor, 0.18) : button.hovered ? Theme.alpha(button.iconColor, 0.10) : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.primary
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
