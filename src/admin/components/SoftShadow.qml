pragma ComponentBehavior: Bound

import QtQuick

// A soft shadow for a rounded card: rings of the shadow colour, each a little wider and as
// faint, so the colour fades from half its strength at the card's edge (as a blurred edge
// does) to nothing `blur` pixels past it. Plain rectangles
// batch with the rest of the scene; a blur effect would load the effects module and its shader
// tools at start and draw every card on its own.
Item {
    id: shadow

    // Corner radius of the card the shadow is under.
    property real radius
    // How far the shadow reaches beyond the card.
    property real blur: 8
    property color color: Theme.cardShadow
    readonly property int rings: Math.max(1, Math.round(blur / 2))

    Repeater {
        model: shadow.rings
        Rectangle {
            required property int index
            readonly property real grow: shadow.blur * (index + 1) / shadow.rings
            x: -grow
            y: -grow
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            antialiasing: true
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / (2 * shadow.rings))
        }
    }
}
