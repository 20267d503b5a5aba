import QtQuick
import TaveloAdmin

// The application root: title, Arabic right-to-left layout, light Material theme (colours in
// qtquickcontrols2.conf, so the Controls style loads only when a page first uses a control).
// The pages exist only while someone may work: a signed-in staff member, an installation
// with a service key, or a project without staff accounts (its public key alone). Signing out or a session that ends takes them down with the live feed.
Window {
    id: app

    width: 1280
    height: 820
    visible: true
    title: "لوحة الإدارة"
    color: Theme.background

    property bool settingsOpen: false
    readonly property bool working: Account.working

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

    // By address, so the account pages and the controls they use load only when shown, not at
    // every start of a console that is signed in.
    Loader {
        id: signIn
        objectName: "signInLoader"
        anchors.fill: parent
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        active: Account.state === Account.SignedOut && !app.settingsOpen
        source: "screens/account/SignInPage.qml"
    }
    Connections {
        target: signIn.item
        ignoreUnknownSignals: true
        function onConnectionSettingsRequested() { app.settingsOpen = true }
    }

    Loader {
        id: settings
        objectName: "connectionSettingsLoader"
        anchors.fill: parent
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        active: Account.state === Account.NotConfigured || app.settingsOpen
        source: "screens/account/ConnectionSettingsPage.qml"
    }
    Binding {
        target: settings.item
        property: "canClose"
        value: Account.state !== Account.NotConfigured
        when: settings.item !== null
    }
    Connections {
        target: settings.item
        ignoreUnknownSignals: true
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
