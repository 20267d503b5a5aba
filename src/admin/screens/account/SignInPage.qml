import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// "تسجيل الدخول": each staff member signs in with an account of their own.
Rectangle {
    id: page
    objectName: "signInPage"
    color: Theme.background

    signal connectionSettingsRequested

    function submit() {
        if (Account.busy)
            return;
        const password = passwordField.text;
        // The password is not kept on the page once it has been sent.
        passwordField.text = "";
        Account.signIn(emailField.text, password);
    }

    AccountCard {
        anchors.centerIn: parent
        title: "تسجيل الدخول"

        FormField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            label: "البريد الإلكتروني"
            input.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            onSubmitted: passwordField.input.forceActiveFocus()
            Component.onCompleted: input.forceActiveFocus()
        }
        FormField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            label: "كلمة المرور"
            echoMode: TextInput.Password
            onSubmitted: page.submit()
        }

        Text {
            objectName: "signInProblem"
            Layout.fillWidth: true
            visible: text !== ""
            text: Account.problem
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: 14
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            AppButton {
                objectName: "signInButton"
                text: "دخول"
                enabled: !Account.busy
                onClicked: page.submit()
            }
            BusyIndicator {
                objectName: "signInBusy"
                visible: Account.busy
                running: visible
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "openConnectionSettings"
                text: "إعدادات الاتصال"
                outlined: true
                enabled: !Account.busy
                onClicked: page.connectionSettingsRequested()
            }
        }
    }
}
