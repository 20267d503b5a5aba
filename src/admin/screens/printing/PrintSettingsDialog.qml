pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TaveloAdmin

// The printer settings: which printer (one installed here, or a receipt printer on the
// network), the paper, when orders print by themselves, how many copies, and the restaurant's
// name on top. Opens with what is saved; "حفظ" stores the values (refused ones stay, with the
// reason, until mended), "إلغاء" or a click outside leaves everything as it was. "طباعة
// تجريبية" prints a sample on the values shown, saved or not.
AppDialog {
    id: dialog

    // The values shown; the store only hears of them on "حفظ".
    property int kind: Printing.printerKind
    property string printerName: Printing.printerName !== "" ? Printing.printerName : Printing.defaultSystemPrinter()
    property string printerAddress: Printing.printerAddress
    property int paperWidthMm: Printing.paperWidthMm
    property int autoPrint: Printing.autoPrint
    property int copies: Printing.copies
    property bool driverCopy: Printing.driverCopy
    property string restaurantName: Printing.restaurantName
    // Read once when the dialog opens.
    readonly property var printers: Printing.systemPrinters()
    property string problem

    objectName: "printSettingsDialog"
    title: "إعدادات الطباعة"
    rejectText: "إلغاء"
    rejectObjectName: "cancelButton"
    acceptText: "حفظ"
    acceptObjectName: "saveButton"
    closeOnAccept: false
    background: Rectangle { radius: 20; color: Theme.surface }
    onAcceptClicked: {
        dialog.problem = "";
        if (Printing.saveSettings(dialog.kind, dialog.printerName, dialog.printerAddress, dialog.paperWidthMm,
                                  dialog.autoPrint, dialog.copies, dialog.driverCopy, dialog.restaurantName))
            dialog.close();
    }

    Connections {
        target: Printing
        function onSettingsRefused(reason) { dialog.problem = reason }
    }

    // qmllint disable deferred-property-id
    // (The dialog's own content, set when it is made: no style replaces it later.)
    contentItem: ScrollView {
        id: scroll
        implicitWidth: 520
        implicitHeight: Math.min(form.implicitHeight, (Overlay.overlay ? Overlay.overlay.height : 800) - 220)
        contentWidth: 520
        clip: true

        ColumnLayout {
            id: form
            width: 520
            spacing: 6

            Label { text: "نوع الطابعة"; color: Theme.grey }
            RowLayout {
                spacing: 16
                RadioButton {
                    id: systemKind
                    objectName: "systemKind"
                    text: "طابعة النظام"
                    checked: dialog.kind === Printing.SystemPrinter
                    onClicked: dialog.kind = Printing.SystemPrinter
                    Accessible.name: text
                    Accessible.onPressAction: systemKind.choose()
                    Accessible.onToggleAction: systemKind.choose()
                    // What a click does: checked, then clicked.
                    function choose() { checked = true; clicked(); }
                }
                RadioButton {
                    id: networkKind
                    objectName: "networkKind"
                    text: "طابعة إيصالات شبكية (ESC/POS)"
                    checked: dialog.kind === Printing.NetworkPrinter
                    onClicked: dialog.kind = Printing.NetworkPrinter
                    Accessible.name: text
                    Accessible.onPressAction: networkKind.choose()
                    Accessible.onToggleAction: networkKind.choose()
                    // What a click does: checked, then clicked.
                    function choose() { checked = true; clicked(); }
                }
            }

            // A printer installed on this computer.
            Label {
                visible: dialog.kind === Printing.SystemPrinter
                text: "الطابعة"
                color: Theme.grey
            }
            ComboBox {
                id: printerField
                objectName: "printerField"
                visible: dialog.kind === Printing.SystemPrinter && dialog.printers.length > 0
                Layout.fillWidth: true
                model: dialog.printers
                currentIndex: dialog.printers.indexOf(dialog.printerName)
                onActivated: index => dialog.printerName = dialog.printers[index]
                Accessible.name: "الطابعة"
                Accessible.onPressAction: printerField.popup.open()
                // The entries of the open list: a screen reader's Press chooses as a click does
                // (Qt 6.4 does nothing with it on an ItemDelegate).
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: ListView.view ? ListView.view.width : implicitWidth
                    text: modelData
                    highlighted: printerField.highlightedIndex === index
                    onClicked: printerField.choose(index)
                    Accessible.onPressAction: printerField.choose(index)
                }
                function choose(index) {
                    currentIndex = index;
                    activated(index);
                    popup.close();
                }
            }
            Label {
                objectName: "noPrinters"
                visible: dialog.kind === Printing.SystemPrinter && dialog.printers.length === 0
                text: "لا توجد طابعات مثبتة"
                color: Theme.orange700
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // A receipt printer on the network.
            Label {
                visible: dialog.kind === Printing.NetworkPrinter
                text: "عنوان الطابعة"
                color: Theme.grey
            }
            TextField {
                objectName: "addressField"
                visible: dialog.kind === Printing.NetworkPrinter
                Layout.fillWidth: true
                text: dialog.printerAddress
                placeholderText: "192.168.1.50:9100"
                // An address reads left to right in any language.
                horizontalAlignment: TextInput.AlignLeft
                LayoutMirroring.enabled: false
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onTextEdited: dialog.printerAddress = text
                Accessible.name: "عنوان الطابعة"
            }

            Label { text: "عرض الورق"; color: Theme.grey }
            RowLayout {
                spacing: 16
                Repeater {
                    model: [58, 80]
                    delegate: RadioButton {
                        id: widthChoice
                        required property int modelData
                        objectName: "paper" + modelData
                        text: modelData + " مم"
                        checked: dialog.paperWidthMm === modelData
                        onClicked: dialog.paperWidthMm = modelData
                        Accessible.name: "عرض الورق " + text
                        Accessible.onPressAction: widthChoice.choose()
                        Accessible.onToggleAction: widthChoice.choose()
                        function choose() { checked = true; clicked(); }
                    }
                }
            }

            Label { text: "الطباعة التلقائية"; color: Theme.grey }
            ComboBox {
                id: autoField
                objectName: "autoPrintField"
                Layout.fillWidth: true
                readonly property var choices: [
                    { label: "إيقاف", value: Printing.AutoPrintOff },
                    { label: "عند وصول الطلب", value: Printing.OnArrival },
                    { label: "عند قبول الطلب", value: Printing.OnAccept }
                ]
                model: choices
                textRole: "label"
                valueRole: "value"
                currentIndex: choices.findIndex(choice => choice.value === dialog.autoPrint)
                onActivated: dialog.autoPrint = currentValue
                Accessible.name: "الطباعة التلقائية"
                Accessible.onPressAction: autoField.popup.open()
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: ListView.view ? ListView.view.width : implicitWidth
                    text: modelData.label
                    highlighted: autoField.highlightedIndex === index
                    onClicked: autoField.choose(index)
                    Accessible.onPressAction: autoField.choose(index)
                }
                function choose(index) {
                    currentIndex = index;
                    activated(index);
                    popup.close();
                }
            }

            Label { text: "عدد النسخ"; color: Theme.grey }
            SpinBox {
                id: copiesField
                objectName: "copiesField"
                from: 1
                to: 3
                value: dialog.copies
                onValueModified: dialog.copies = value
                // Western digits, as every number of the console (the locale would write "١").
                textFromValue: (value, locale) => String(value)
                valueFromText: (text, locale) => Number(text)
                Accessible.name: "عدد النسخ"
                Accessible.onIncreaseAction: { copiesField.increase(); copiesField.valueModified(); }
                Accessible.onDecreaseAction: { copiesField.decrease(); copiesField.valueModified(); }
            }

            CheckBox {
                id: driverField
                objectName: "driverCopyField"
                text: "نسخة إضافية للسائق في طلبات التوصيل"
                checked: dialog.driverCopy
                onClicked: dialog.driverCopy = checked
                Accessible.name: text
                Accessible.onPressAction: { driverField.toggle(); driverField.clicked(); }
                Accessible.onToggleAction: { driverField.toggle(); driverField.clicked(); }
            }

            Label { text: "اسم المطعم"; color: Theme.grey }
            TextField {
                objectName: "restaurantField"
                Layout.fillWidth: true
                text: dialog.restaurantName
                onTextEdited: dialog.restaurantName = text
                Accessible.name: "اسم المطعم"
            }

            Text {
                objectName: "settingsProblem"
                visible: dialog.problem !== ""
                Layout.fillWidth: true
                Layout.topMargin: 6
                text: dialog.problem
                color: Theme.error
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            AppButton {
                objectName: "testPrintButton"
                Layout.topMargin: 8
                outlined: true
                iconName: "print"
                text: "طباعة تجريبية"
                enabled: !Printing.testPrinting
                onClicked: Printing.testPrint(dialog.kind, dialog.printerName, dialog.printerAddress,
                                              dialog.paperWidthMm, dialog.copies, dialog.restaurantName)
            }
        }
    }
}
