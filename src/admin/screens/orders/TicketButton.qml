import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import TaveloAdmin

// A ticket's action button: filled, rounded, with an optional leading icon and shadow.
// Clicks and the screen reader's press both end in `clicked` (AbstractButton).
AbstractButton {
    id: button

    property string iconName
    property color fill: Theme.primary
    property color textColor: Theme.textOnPrimary
    property real radius: 10
    property color shadowColor: "transparent"

    implicitHeight: 44
    implicitWidth: content.implicitWidth + 24
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button

    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName !== ""
                name: button.iconName
                size: 18
                color: button.textColor
            }
            Text {
                objectName: "buttonText"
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
        RectangularGlow {
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            visible: button.shadowColor.a > 0
            glowRadius: 6
            cornerRadius: button.radius + glowRadius
            color: button.shadowColor
        }
        Rectangle {
            anchors.fill: parent
            radius: button.radius
            color: button.down ? Qt.darker(button.fill, 1.12) : button.hovered ? Qt.darker(button.fill, 1.05) : button.fill
            border.width: button.visualFocus ? 2 : 0
            border.color: Qt.darker(button.fill, 1.6)
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
