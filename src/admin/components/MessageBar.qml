import QtQuick

// Short notices at the bottom of the window, shown for a given time. A new notice replaces the
// one on screen.
Rectangle {
    id: bar

    property string text
    function show(message, durationMs) {
        bar.text = message;
        timer.interval = durationMs;
        timer.restart();
        bar.shown = true;
    }
    property bool shown: false

    height: 48
    color: "#323232"
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        objectName: "messageBarText"
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        text: bar.text
        color: "#FFFFFF"
        font.pixelSize: 14
        elide: Text.ElideRight
        Accessible.ignored: true // the bar's own name: spoken once
    }

    Timer {
        id: timer
        onTriggered: bar.shown = false
    }
}
