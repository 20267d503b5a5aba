import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// "إعدادات الاتصال": the project's address and anonymous key, a test of both, and saving,
// which connects anew at once. Shown at first start when nothing is configured.
Rectangle {
    id: page
    objectName: "connectionSettingsPage"
    color: Theme.background

    // Whether there is somewhere to go back to (a configured connection).
    property bool canClose: true
    signal closeRequested

    Component.onCompleted: {
        ConnectionSettings.clearResult();
        urlField.text = ConnectionSettings.url;
        keyField.text = ConnectionSettings.anonKey;
    }

    Connections {
        target: ConnectionSettings
        function onSaved() { page.closeRequested() }
    }

    AccountCard {
        anchors.centerIn: parent
        title: "إعدادات الاتصال"

        Text {
            Layout.fillWidth: true
            text: "من لوحة مشروعك في Supabase: الإعدادات ثم API."
            wrapMode: Text.Wrap
            color: Theme.grey
            font.pixelSize: 13
            horizontalAlignment: Text.AlignLeft
        }
        // How the console reaches customer data when it is not through staff accounts.
        Text {
            objectName: "connectionWarning"
            Layout.fillWidth: true
            visible: text !== ""
            text: Account.state === Account.ServiceKey
                  ? "هذا الحاسوب يعمل بمفتاح الخدمة، وهو يتجاوز صلاحيات الطاقم وأمان الصفوف: من يصل إلى مخزن كلمات المرور فيه يملك قاعدة البيانات كلها. الأسلم أن يسجّل كل موظف دخوله بحسابه."
                  : Account.warning
            wrapMode: Text.Wrap
            color: Theme.orange700
            font.pixelSize: 13
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.StaticText
            Accessible.name: "تحذير: " + text
        }
        FormField {
            id: urlField
            objectName: "urlField"
            Layout.fillWidth: true
            label: "عنوان المشروع"
            placeholderText: "https://xxxx.supabase.co"
            input.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onSubmitted: keyField.input.forceActiveFocus()
        }
        FormField {
            id: keyField
            objectName: "keyField"
            Layout.fillWidth: true
            label: "المفتاح العام"
            placeholderText: "eyJ…"
        }

        Text {
            objectName: "connectionResult"
            Layout.fillWidth: true
            visible: text !== ""
            text: ConnectionSettings.resultText
            wrapMode: Text.Wrap
            color: ConnectionSettings.outcome === ConnectionSettings.Passed ? Theme.primary : Theme.error
            font.pixelSize: 14
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            AppButton {
                objectName: "saveConnection"
                text: "حفظ"
                enabled: !ConnectionSettings.working
                onClicked: ConnectionSettings.save(urlField.text, keyField.text)
            }
            AppButton {
                objectName: "testConnection"
                text: "اختبار الاتصال"
                outlined: true
                enabled: !ConnectionSettings.working
                onClicked: ConnectionSettings.test(urlField.text, keyField.text)
            }
            BusyIndicator {
                visible: ConnectionSettings.working
                running: visible
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "closeConnectionSettings"
                visible: page.canClose
                text: "رجوع"
                outlined: true
                onClicked: {
                    ConnectionSettings.clearResult();
                    page.closeRequested();
                }
            }
        }
    }
}
