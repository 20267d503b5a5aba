import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// A slim strip that tells staff the order list may be out of date. Each message is its own
// alert item, so a screen reader announces it when it appears: the outage, and the return.
Item {
    id: banner

    // The page state's connection (an AdminHomeScreenState.Connection value).
    property int connection: AdminHomeScreenState.ConnectionOk

    implicitHeight: connection === AdminHomeScreenState.ConnectionOk ? 0 : 36
    height: implicitHeight
    clip: true

    Rectangle {
        objectName: "bannerDown"
        anchors.fill: parent
        visible: banner.connection === AdminHomeScreenState.ConnectionDown
                 || banner.connection === AdminHomeScreenState.NoConnection
        color: Theme.orange50
        radius: 8
        Accessible.role: Accessible.AlertMessage
        Accessible.name: downText.text
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            Icon { name: "cloud_off"; size: 18; color: Theme.orange700 }
            Text {
                id: downText
                objectName: "bannerText"
                Layout.fillWidth: true
                text: banner.connection === AdminHomeScreenState.NoConnection ? "لا يوجد اتصال بالخادم" : "انقطع الاتصال بالخادم، تجري إعادة المحاولة…"
                color: Theme.orange700
                font.pixelSize: 14
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                Accessible.ignored: true
            }
        }
    }

    Rectangle {
        objectName: "bannerBack"
        anchors.fill: parent
        visible: banner.connection === AdminHomeScreenState.ConnectionBack
        color: Theme.primary10
        radius: 8
        Accessible.role: Accessible.AlertMessage
        Accessible.name: backText.text
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            Icon { name: "cloud_done"; size: 18; color: Theme.primary }
            Text {
                id: backText
                objectName: "bannerBackText"
                Layout.fillWidth: true
                text: "عاد الاتصال"
                color: Theme.primary
                font.pixelSize: 14
                horizontalAlignment: Text.AlignLeft
                Accessible.ignored: true
            }
        }
    }
}
