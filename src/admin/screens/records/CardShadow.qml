import QtQuick
import TaveloAdmin

// A faint, soft shadow under a rounded card, drawn as a few widening translucent outlines
// instead of a blur, so that list delegates stay cheap to create while scrolling.
Item {
    id: shadow

    property real radius: 16
    property real offsetY: 2
    property real blur: 8
    property real opacityTotal: 0.05

    Repeater {
        model: 4
        // qmllint disable unqualified
        // The outlines read their card's measures through its id; Qt 6.4's qmllint cannot see
        // an outer id from a delegate.
        Rectangle {
            required property int index
            readonly property real spread: shadow.blur * (index + 1) / 8
            x: -spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: shadow.radius + spread
            color: Theme.alpha(Theme.shadowBase, shadow.opacityTotal / 2.2)
            opacity: 1 - index / 4
        }
        // qmllint enable unqualified
    }
}
