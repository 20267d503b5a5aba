import QtQuick

// A glyph of the rounded Material icon font, named by its ligature ("receipt_long").
// Decoration only: screen readers get the name of the control that holds it.
Text {
    id: icon

    property string name
    property int size: 24
    // Directional glyphs (arrows) point the other way in a right-to-left layout.
    property bool mirrorInRtl: false

    text: name
    textFormat: Text.PlainText
    font.family: Theme.iconFont
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
    transform: Scale {
        origin.x: icon.width / 2
        xScale: icon.mirrorInRtl && icon.LayoutMirroring.enabled ? -1 : 1
    }
}
