import QtQuick
import TaveloAdmin

// The shell: the side menu fixed at the start edge (the right, in Arabic) and the page area
// with its bar. One page exists at a time; choosing another entry discards the shown page with
// its state and creates the chosen one anew.
Item {
    id: root

    property int selectedIndex: 0
    readonly property var entries: [
        { label: "الطلبات الحالية", icon: "receipt_long" },
        { label: "إدارة المنيو", icon: "restaurant_menu" },
        { label: "سجل الطلبات", icon: "history" },
        { label: "العروضات", icon: "local_offer" }
    ]
    readonly property QtObject currentPage: pageLoader.item
    signal connectionSettingsRequested

    // The printer settings open over whatever page is shown, made anew each time (so they show
    // what is saved) and gone once closed.
    function openPrintSettings() {
        const component = Qt.createComponent("screens/printing/PrintSettingsDialog.qml");
        const dialog = component.createObject(root) as PrintSettingsDialog;
        dialog.closed.connect(() => dialog.destroy());
        dialog.open();
        return dialog;
    }

    function select(index) {
        // The entry already shown keeps its page as it is.
        if (index !== selectedIndex)
            selectedIndex = index;
    }

    SideMenu {
        id: sideMenu
        objectName: "sideMenu"
        z: 1
        width: 260
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        entries: root.entries
        selectedIndex: root.selectedIndex
        onEntryActivated: index => root.select(index)
        onConnectionSettingsRequested: root.connectionSettingsRequested()
        onPrintSettingsRequested: root.openPrintSettings()
    }

    Rectangle {
        id: pageArea
        objectName: "pageArea"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: sideMenu.right
        anchors.right: parent.right
        color: Theme.background

        TopBar {
            id: topBar
            objectName: "topBar"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            title: root.entries[root.selectedIndex].label
        }

        Loader {
            id: pageLoader
            objectName: "pageLoader"
            anchors.top: topBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            // By address, so that a page's imports are loaded when it is first shown, not at start.
            source: ["screens/orders/AdminHomeScreen.qml", "screens/menu/AdminMenuScreen.qml",
                     "screens/records/AdminRecordsScreen.qml", "screens/offers/AdminOffersScreen.qml"][root.selectedIndex]
        }
    }

    MessageBar {
        id: messageBar
        objectName: "messageBar"
        z: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Connections {
        target: Notices
        function onRequested(text, durationMs) { messageBar.show(text, durationMs) }
    }
}
