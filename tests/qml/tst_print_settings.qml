import QtQuick
import QtTest
import TaveloAdmin
import TaveloTest

// The printer settings dialog as staff and screen readers use it: opened from the side menu,
// every control named, its actions doing what a click does, a bad address refused.
TestCase {
    id: testCase
    name: "PrintSettings"
    width: 1200
    height: 900
    visible: true
    when: windowShown

    Component {
        id: dialogComponent
        PrintSettingsDialog {}
    }
    Component {
        id: shellComponent
        AdminRoot {
            width: testCase.width
            height: testCase.height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }

    function init() {
        verify(Printing.saveSettings(Printing.NetworkPrinter, "", "", 80, Printing.AutoPrintOff, 1, false, ""));
    }

    function openDialog() {
        const dialog = createTemporaryObject(dialogComponent, testCase);
        verify(dialog);
        dialog.open();
        tryCompare(dialog, "opened", true);
        return dialog;
    }
    function control(dialog, name) {
        const item = findChild(dialog.contentItem, name) || findChild(dialog.footer, name);
        verify(item, name);
        return item;
    }
    function typeInto(field, text) {
        field.forceActiveFocus();
        field.selectAll();
        keyClick(Qt.Key_Delete);
        for (const c of text)
            keyClick(c);
    }

    function test_fromTheSideMenu() {
        const shell = createTemporaryObject(shellComponent, testCase);
        const entry = findChild(shell, "printSettingsEntry");
        compare(TestBackend.accessibleName(entry), "إعدادات الطباعة");
        verify(TestBackend.doAccessibleAction(entry, "Press"));
        const dialog = findChild(shell, "printSettingsDialog");
        verify(dialog);
        tryCompare(dialog, "opened", true);
        compare(dialog.title, "إعدادات الطباعة");
        dialog.close();
        // Closed is gone: opening it all day leaves no dialogs behind.
        tryVerify(() => findChild(shell, "printSettingsDialog") === null);
    }

    function test_names_data() {
        return [
            { tag: "system", name: "systemKind", spoken: "طابعة النظام" },
            { tag: "network", name: "networkKind", spoken: "طابعة إيصالات شبكية (ESC/POS)" },
            { tag: "address", name: "addressField", spoken: "عنوان الطابعة" },
            { tag: "58", name: "paper58", spoken: "عرض الورق 58 مم" },
            { tag: "80", name: "paper80", spoken: "عرض الورق 80 مم" },
            { tag: "auto", name: "autoPrintField", spoken: "الطباعة التلقائية" },
            { tag: "copies", name: "copiesField", spoken: "عدد النسخ" },
            { tag: "driver", name: "driverCopyField", spoken: "نسخة إضافية للسائق في طلبات التوصيل" },
            { tag: "restaurant", name: "restaurantField", spoken: "اسم المطعم" },
            { tag: "test print", name: "testPrintButton", spoken: "طباعة تجريبية" },
            { tag: "save", name: "saveButton", spoken: "حفظ" },
            { tag: "cancel", name: "cancelButton", spoken: "إلغاء" }
        ];
    }
    function test_names(data) {
        const dialog = openDialog();
        compare(TestBackend.accessibleName(control(dialog, data.name)), data.spoken);
        dialog.close();
    }

    function test_openWithWhatIsSaved() {
        verify(Printing.saveSettings(Printing.NetworkPrinter, "", "10.0.0.9:9100", 58, Printing.OnArrival, 2, true,
                                     "مطعم الريف"));
        const dialog = openDialog();
        compare(control(dialog, "addressField").text, "10.0.0.9:9100");
        compare(control(dialog, "addressField").placeholderText, "192.168.1.50:9100");
        verify(control(dialog, "paper58").checked);
        compare(control(dialog, "autoPrintField").displayText, "عند وصول الطلب");
        compare(control(dialog, "copiesField").value, 2);
        verify(control(dialog, "driverCopyField").checked);
        compare(control(dialog, "restaurantField").text, "مطعم الريف");
        dialog.close();
    }

    function test_systemPrinters() {
        const dialog = openDialog();
        verify(TestBackend.doAccessibleAction(control(dialog, "systemKind"), "Press"));
        verify(!control(dialog, "addressField").visible);
        // This session has no printers installed unless the machine shares its own.
        const none = dialog.printers.length === 0;
        compare(control(dialog, "noPrinters").visible, none);
        compare(control(dialog, "printerField").visible, !none);
        compare(control(dialog, "noPrinters").text, "لا توجد طابعات مثبتة");
        dialog.close();
    }

    function test_badAddressIsRefused() {
        const dialog = openDialog();
        typeInto(control(dialog, "addressField"), "printer:port");
        mouseClick(control(dialog, "saveButton"));
        compare(control(dialog, "settingsProblem").text, "عنوان الطابعة غير صالح، اكتبه بالشكل host:port");
        verify(control(dialog, "settingsProblem").visible);
        verify(dialog.opened);
        compare(Printing.printerAddress, "");

        typeInto(control(dialog, "addressField"), "10.0.0.7:9100");
        mouseClick(control(dialog, "saveButton"));
        tryCompare(dialog, "opened", false);
        compare(Printing.printerAddress, "10.0.0.7:9100");
    }

    // A screen reader's actions change what a click changes, and "حفظ" stores it.
    function test_accessibleActions() {
        const dialog = openDialog();
        verify(TestBackend.doAccessibleAction(control(dialog, "systemKind"), "Press"));
        compare(dialog.kind, Printing.SystemPrinter);
        verify(TestBackend.doAccessibleAction(control(dialog, "networkKind"), "Toggle"));
        compare(dialog.kind, Printing.NetworkPrinter);
        verify(TestBackend.doAccessibleAction(control(dialog, "paper58"), "Press"));
        verify(TestBackend.doAccessibleAction(control(dialog, "driverCopyField"), "Press"));
        verify(TestBackend.doAccessibleAction(control(dialog, "copiesField"), "Increase"));
        verify(TestBackend.doAccessibleAction(control(dialog, "copiesField"), "Increase"));
        verify(TestBackend.doAccessibleAction(control(dialog, "copiesField"), "Increase"));
        verify(TestBackend.doAccessibleAction(control(dialog, "saveButton"), "Press"));
        tryCompare(dialog, "opened", false);
        compare(Printing.paperWidthMm, 58);
        compare(Printing.driverCopy, true);
        compare(Printing.copies, 3);
    }

    function test_cancelKeepsWhatIsSaved() {
        const dialog = openDialog();
        verify(TestBackend.doAccessibleAction(control(dialog, "driverCopyField"), "Press"));
        verify(TestBackend.doAccessibleAction(control(dialog, "cancelButton"), "Press"));
        tryCompare(dialog, "opened", false);
        compare(Printing.driverCopy, false);
    }
}
