import QtQuick
import TaveloAdmin

// The application root: title, Arabic right-to-left layout, light Material theme (colours in
// qtquickcontrols2.conf, so the Controls style loads only when a page first uses a control).
// The pages exist only while someone may work: a signed-in staff member, or an installation
// with a service key. Signing out or a session that ends takes them down with the live feed.
Window {
    id: app

    width: 1280
    height: 820
    visible: true
    title: "لوحة الإدارة"
    color: Theme.background

    property bool settingsOpen: false
    readonly property bool working: Account.state === Account.SignedIn || Account.state === Account.ServiceKey

    Loader {
        id: shell
        objectName: "shellLoader"
        anchors.fill: parent
        active: app.working
        visible: !app.settingsOpen
        sourceComponent: AdminRoot {
            objectName: "adminRoot"
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }
    Connections {
        target: shell.item
        function onConnectionSettingsRequested() { app.settingsOpen = true }
    }

    Loader {
        id: signIn
        objectName: "signInLoader"
        anchors.fill: parent
        active: Account.state === Account.SignedOut && !app.settingsOpen
        sourceComponent: SignInPage {
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }
    Connections {
        target: signIn.item
        function onConnectionSettingsRequested() { app.settingsOpen = true }
    }

    Loader {
        id: settings
        objectName: "connectionSettingsLoader"
        anchors.fill: parent
        active: Account.state === Account.NotConfigured || app.settingsOpen
        sourceComponent: ConnectionSettingsPage {
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
            canClose: Account.state !== Account.NotConfigured
        }
    }
    Connections {
        target: settings.item
        function onCloseRequested() { app.settingsOpen = false }
    }

    Text {
        objectName: "startingText"
        anchors.centerIn: parent
        visible: Account.state === Account.Starting
        text: "جاري الاتصال…"
        font.pixelSize: 16
        color: Theme.grey
    }
}
