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
    readonly property color transparent: "transparent"

    // Material tones the pages draw with (states, order types, notices).
    readonly property color red: "#F44336"
    readonly property color red50: "#FFEBEE"
    readonly property color orange: "#FF9800"
    readonly property color orange700: "#F57C00"
    readonly property color orange200: "#FFCC80"
    readonly property color orange50: "#FFF3E0"
    readonly property color blue: "#2196F3"
    readonly property color blueA200: "#448AFF"
    readonly property color green: "#4CAF50"
    readonly property color green50: "#E8F5E9"
    readonly property color grey100: "#F5F5F5"
    readonly property color grey300: "#E0E0E0"
    // Black at 54 % (field outline, placeholder icon) and 12 % (a picture's empty frame).
    readonly property color black54: "#8A000000"
    readonly property color black12: "#1F000000"

    // Lines and shadows of cards.
    readonly property color cardBorder: "#EDEEF0"
    readonly property color ticketFooterLine: "#F0F0F0"
    readonly property color shadowBase: "#000000"
    readonly property color cardShadow: Qt.rgba(0, 0, 0, 0.08)
    readonly property color faintShadow: Qt.rgba(0, 0, 0, 0.05)

    readonly property string iconFont: "Material Icons Round"

    function alpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }
}
