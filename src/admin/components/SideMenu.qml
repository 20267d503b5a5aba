pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// The fixed side menu: brand header, the page entries, and a footer with who is signed in,
// sign-out, the printer and connection settings and the version.
Rectangle {
    id: menu

    property var entries: []
    property int selectedIndex: 0
    signal entryActivated(int index)
    signal connectionSettingsRequested
    signal printSettingsRequested

    color: Theme.surface
    Accessible.role: Accessible.PageTabList
    Accessible.name: "القائمة الجانبية"

    // Soft shadow cast on the page side of the menu.
    Rectangle {
        width: 12
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.right
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: menu.LayoutMirroring.enabled ? "transparent" : Qt.rgba(0, 0, 0, 0.07) }
            GradientStop { position: 1; color: menu.LayoutMirroring.enabled ? Qt.rgba(0, 0, 0, 0.07) : "transparent" }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "menuHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 180

            Column {
                anchors.centerIn: parent
                spacing: 8
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 72
                    height: 72
                    radius: 36
                    color: Theme.primary10
                    Icon {
                        anchors.centerIn: parent
                        name: "storefront"
                        size: 35
                        color: Theme.primary
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    objectName: "brandName"
                    text: "تافيلو"
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    objectName: "brandSubtitle"
                    text: "لوحة التحكم"
                    font.pixelSize: 12
                    color: Theme.grey
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }

        // Four fixed entries: a plain column is all they need.
        Flickable {
            objectName: "menuEntriesArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 12
            clip: true
            contentHeight: entryColumn.height
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            Column {
                id: entryColumn
                objectName: "menuEntries"
                x: 12
                width: parent.width - 24
                spacing: 5
                Repeater {
                    model: menu.entries
                    delegate: SideMenuEntry {
                        required property int index
                        required property var modelData
                        objectName: "menuEntry" + index
                        width: entryColumn.width
                        label: modelData.label
                        iconName: modelData.icon
                        selected: index === menu.selectedIndex
                        onActivated: menu.entryActivated(index)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        ColumnLayout {
            objectName: "accountArea"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 4

            // How this console reaches customer data, when it is not a staff member's own
            // account: a service key, or a project without staff accounts.
            RowLayout {
                objectName: "accountWarning"
                Layout.fillWidth: true
                visible: Account.warning !== ""
                spacing: 6
                Icon {
                    Layout.alignment: Qt.AlignTop
                    name: "warning"
                    size: 18
                    color: Theme.orange
                }
                Text {
                    objectName: "accountWarningText"
                    Layout.fillWidth: true
                    text: Account.warning
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.orange700
                    horizontalAlignment: Text.AlignLeft
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "تحذير: " + text
                }
            }
            Text {
                objectName: "signedInAs"
                Layout.fillWidth: true
                visible: Account.state === Account.SignedIn
                text: Account.email
                elide: Text.ElideMiddle
                font.pixelSize: 13
                color: Theme.menuLabel
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: "مسجل الدخول باسم " + Account.email
            }
            SideMenuEntry {
                objectName: "signOutEntry"
                Layout.fillWidth: true
                implicitHeight: 44
                Accessible.role: Accessible.Button
                Accessible.selectable: false
                visible: Account.state === Account.SignedIn
                label: "تسجيل الخروج"
                iconName: "logout"
                onActivated: Account.signOut()
            }
            SideMenuEntry {
                objectName: "printSettingsEntry"
                Layout.fillWidth: true
                implicitHeight: 44
                Accessible.role: Accessible.Button
                Accessible.selectable: false
                label: "إعدادات الطباعة"
                iconName: "print"
                onActivated: menu.printSettingsRequested()
            }
            SideMenuEntry {
                objectName: "connectionSettingsEntry"
                Layout.fillWidth: true
                implicitHeight: 44
                Accessible.role: Accessible.Button
                Accessible.selectable: false
                label: "إعدادات الاتصال"
                iconName: "settings"
                onActivated: menu.connectionSettingsRequested()
            }
        }

        Row {
            objectName: "menuFooter"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            Layout.topMargin: 4
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "admin_panel_settings"
                size: 16
                color: Theme.lightGrey
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                objectName: "versionText"
                text: "Admin Panel v1.0"
                font.pixelSize: 12
                color: Theme.lightGrey
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
