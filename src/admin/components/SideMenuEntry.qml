import QtQuick
import QtQuick.Layouts

// One entry of the side menu. Selected: tinted background, thin border, primary colours, bold
// label and a forward arrow; colour changes animate over 200 ms.
Rectangle {
    id: entry

    property string label
    property string iconName
    property bool selected: false
    signal activated

    implicitHeight: 52
    radius: 12
    color: selected ? Theme.primary10 : "transparent"
    // Keyboard focus: a thicker border in the primary colour.
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? Theme.primary : selected ? Theme.primary20 : "transparent"
    Behavior on color { ColorAnimation { duration: 200 } }
    Behavior on border.color { ColorAnimation { duration: 200 } }

    activeFocusOnTab: true
    Keys.onReturnPressed: entry.activated()
    Keys.onEnterPressed: entry.activated()
    Keys.onSpacePressed: entry.activated()

    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.focusable: true
    Accessible.onPressAction: entry.activated()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14

        Icon {
            objectName: "entryIcon"
            name: entry.iconName
            size: 22
            color: entry.selected ? Theme.primary : Theme.menuIcon
            Behavior on color { ColorAnimation { duration: 200 } }
        }
        Text {
            objectName: "entryLabel"
            Layout.fillWidth: true
            text: entry.label
            font.pixelSize: 15
            font.weight: entry.selected ? Font.Bold : Font.Medium
            color: entry.selected ? Theme.primary : Theme.menuLabel
            elide: Text.ElideRight
            Accessible.ignored: true
            Behavior on color { ColorAnimation { duration: 200 } }
        }
        Icon {
            objectName: "entryArrow"
            name: "arrow_forward_ios"
            size: 12
            color: Theme.primary
            mirrorInRtl: true
            visible: entry.selected
        }
    }

    TapHandler {
        onTapped: entry.activated()
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
