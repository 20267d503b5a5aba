import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import TaveloAdmin

// Below the last record read: a small indicator while the next page is read or, when that read
// failed, the failure and a retry (the records read so far stay above). Nothing otherwise.
Item {
    id: footer

    property bool loading: false
    property bool failed: false
    signal retryRequested()

    implicitHeight: loading || failed ? 72 : 0

    BusyIndicator {
        objectName: "pageLoadingIndicator"
        anchors.centerIn: parent
        width: 36
        height: 36
        running: footer.loading
        visible: running
        Material.accent: Theme.primary
        Accessible.name: "جاري التحميل"
    }

    Row {
        objectName: "pageFailedState"
        anchors.centerIn: parent
        spacing: 16
        visible: footer.failed && !footer.loading
        Text {
            objectName: "pageFailedText"
            anchors.verticalCenter: parent.verticalCenter
            text: "تعذر تحميل المزيد من السجلات"
            font.pixelSize: 14
            color: Theme.grey
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AppButton {
            objectName: "pageRetryButton"
            anchors.verticalCenter: parent.verticalCenter
            outlined: true
            text: "إعادة المحاولة"
            onClicked: footer.retryRequested()
        }
    }
}
