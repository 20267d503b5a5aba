pragma Singleton
import QtQuick

// The console's colours and type, in one place.
QtObject {
    readonly property color primary: "#23AA49"
    readonly property color textOnPrimary: "#FFFFFF"
    readonly property color textOnSecondary: "#000000"
    readonly property color primary10: Qt.rgba(0x23 / 255, 0xAA / 255, 0x49 / 255, 0.10)
    readonly property color primary20: Qt.rgba(0x23 / 255, 0xAA / 255, 0x49 / 255, 0.20)
    readonly property color background: "#F6F7F9"
    readonly property color surface: "#FFFFFF"
    readonly property color textOnSurface: "#1B1B1B"
    readonly property color error: "#B00020"
    readonly property color textOnError: "#FFFFFF"
    readonly property color text: Qt.rgba(0, 0, 0, 0.87)
    readonly property color grey: "#9E9E9E"
    readonly property color menuIcon: "#757575"
    readonly property color menuLabel: "#616161"
    readonly property color lightGrey: "#BDBDBD"
    readonly property color divider: "#EEEEEE"

    readonly property string iconFont: "Material Icons Round"

    function alpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }
}
