import QtQuick

// Rounds the corners of the picture it is laid over: a frame in the colour around the
// picture, whose inner edge is the rounded outline, covers the square corners. Plain
// rectangles, no mask effect (which would load the effects module and draw each picture on its
// own); only for a picture on a plain background. The frame reaches `cover` pixels beyond the
// picture's edges.
Item {
    id: corners

    // Corner radius of the rounded picture.
    property real radius
    // The colour around the picture.
    property color background
    // Enough to reach a square corner from the rounded one: radius × (√2 − 1), and a pixel.
    readonly property real cover: Math.ceil(radius * (Math.SQRT2 - 1)) + 1

    Rectangle {
        anchors.fill: parent
        anchors.margins: -corners.cover
        radius: corners.radius + corners.cover
        color: "transparent"
        border.width: corners.cover
        border.color: corners.background
        antialiasing: true
    }
}
