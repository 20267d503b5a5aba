import QtQuick
import TaveloAdmin

// The application root: title, Arabic right-to-left layout, light Material theme (colours in
// qtquickcontrols2.conf, so the Controls style loads only when a page first uses a control).
Window {
    id: app

    width: 1280
    height: 820
    visible: true
    title: "لوحة الإدارة"
    color: Theme.background

    AdminRoot {
        objectName: "adminRoot"
        anchors.fill: parent
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
    }
}
