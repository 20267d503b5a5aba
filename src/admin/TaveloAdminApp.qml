import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TaveloAdmin

// The application root: title, Arabic right-to-left layout, light Material theme.
ApplicationWindow {
    id: app

    width: 1280
    height: 820
    visible: true
    title: "لوحة الإدارة"
    color: Theme.background
    // An Arabic locale mirrors every control and popup; plain items follow the mirroring below.
    locale: Qt.locale("ar")

    Material.theme: Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.text

    AdminRoot {
        objectName: "adminRoot"
        anchors.fill: parent
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
    }
}
