import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// The page area's bar: the selected page's title at the start; at the end the new-order
// chime's speaker button and a decorative bell.
Rectangle {
    id: bar

    property string title

    implicitHeight: 64
    color: Theme.background

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 12

        Text {
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: bar.title
            font.pixelSize: 22
            font.weight: Font.ExtraBold
            // A narrow window makes the title smaller before it cuts it.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 14
            color: Theme.text
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        // Mutes and unmutes the new-order chime; the choice is kept in the settings store. Its
        // name says what a press does, not what is set now.
        IconButton {
            objectName: "soundButton"
            iconName: NewOrderSound.muted ? "volume_off" : "volume_up"
            iconColor: NewOrderSound.muted ? Theme.grey : Theme.menuIcon
            Accessible.name: NewOrderSound.muted ? "تشغيل صوت الطلبات الجديدة" : "كتم صوت الطلبات الجديدة"
            onClicked: NewOrderSound.toggle()
        }

        // Decoration: reacts to nothing, so it is not offered to screen readers as a control.
        Rectangle {
            objectName: "bell"
            width: 36
            height: 36
            radius: 18
            color: Theme.surface
            Accessible.ignored: true
            Icon {
                anchors.centerIn: parent
                name: "notifications"
                size: 20
                color: Theme.grey
            }
        }
    }
}
