import QtQuick
import QtTest
import TaveloAdmin
import TaveloTest

// The sign-in page and the connection settings page against the local backend: what a click
// does, a screen reader's press does too, and each verdict is shown as it is.
TestCase {
    id: testCase
    name: "AccountPages"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component {
        id: signInComponent
        SignInPage {
            width: testCase.width
            height: testCase.height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }
    Component {
        id: settingsComponent
        ConnectionSettingsPage {
            width: testCase.width
            height: testCase.height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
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
        verify(TestBackend.isRunning(), "local backend");
        TestBackend.connectSignedOut();
        compare(Account.state, Account.SignedOut);
    }

    // A click, or the accessibility Press a screen reader sends.
    function use(button, how) {
        if (how === "press")
            verify(TestBackend.doAccessibleAction(button, "Press"), "Press on " + button.objectName);
        else
            mouseClick(button);
    }

    function fill(page, name, text) {
        const field = findChild(page, name + "Input");
        verify(field, name);
        field.text = text;
    }

    function test_signIn_data() {
        return [
            { tag: "wrong password, click", how: "click", good: false },
            { tag: "wrong password, press", how: "press", good: false },
            { tag: "staff, click", how: "click", good: true },
            { tag: "staff, press", how: "press", good: true }
        ];
    }
    function test_signIn(data) {
        const page = createTemporaryObject(signInComponent, testCase);
        compare(findChild(page, "accountCardTitle").text, "تسجيل الدخول");
        fill(page, "emailField", TestBackend.staffEmail());
        fill(page, "passwordField", data.good ? TestBackend.staffPassword() : "not-the-password");
        use(findChild(page, "signInButton"), data.how);
        const problem = findChild(page, "signInProblem");
        if (data.good) {
            tryCompare(Account, "state", Account.SignedIn, 10000);
            compare(Account.email, TestBackend.staffEmail());
        } else {
            tryCompare(problem, "text", "البريد الإلكتروني أو كلمة المرور غير صحيحة", 10000);
            verify(problem.visible);
            compare(Account.state, Account.SignedOut);
            compare(findChild(page, "passwordFieldInput").text, "", "the password is not kept");
        }
    }

    function test_connectionTest_data() {
        return [
            { tag: "ready, click", how: "click", key: "", text: "الاتصال ناجح: المشروع جاهز" },
            { tag: "refused key, press", how: "press",
              key: "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmVkLWVsc2V3aGVyZQ",
              text: "المفتاح العام مرفوض من المشروع" },
            { tag: "nothing there, press", how: "press", url: "http://127.0.0.1:1", key: "",
              text: "تعذر الوصول إلى العنوان، تحقق من العنوان ومن الاتصال" },
            { tag: "plain http elsewhere, click", how: "click", url: "http://192.0.2.1", key: "",
              text: "العنوان يجب أن يبدأ بـ https://" }
        ];
    }
    function test_connectionTest(data) {
        const page = createTemporaryObject(settingsComponent, testCase);
        compare(findChild(page, "accountCardTitle").text, "إعدادات الاتصال");
        // The stored settings are what the page opens with.
        compare(findChild(page, "urlFieldInput").text, TestBackend.url());
        compare(findChild(page, "keyFieldInput").text, TestBackend.anonKey());
        if (data.url)
            fill(page, "urlField", data.url);
        if (data.key)
            fill(page, "keyField", data.key);
        use(findChild(page, "testConnection"), data.how);
        tryCompare(findChild(page, "connectionResult"), "text", data.text, 15000);
        // A test changes no setting.
        compare(ConnectionSettings.url, TestBackend.url());
    }

    // The shell names who is signed in, and its sign-out (clicked or pressed) ends the session.
    function test_shellShowsWhoAndSignsOut_data() {
        return [ { tag: "click", how: "click" }, { tag: "press", how: "press" } ];
    }
    function test_shellShowsWhoAndSignsOut(data) {
        const page = createTemporaryObject(signInComponent, testCase);
        fill(page, "emailField", TestBackend.staffEmail());
        fill(page, "passwordField", TestBackend.staffPassword());
        mouseClick(findChild(page, "signInButton"));
        tryCompare(Account, "state", Account.SignedIn, 10000);
        page.destroy();
        const shell = createTemporaryObject(shellComponent, testCase);
        const who = findChild(shell, "signedInAs");
        verify(who.visible);
        compare(who.text, TestBackend.staffEmail());
        compare(TestBackend.accessibleName(who), "مسجل الدخول باسم " + TestBackend.staffEmail());
        use(findChild(shell, "signOutEntry"), data.how);
        tryCompare(Account, "state", Account.SignedOut, 10000);
        verify(!who.visible);
    }

    // A service key bypasses row security: the side menu and the connection settings say so,
    // and a screen reader reads it as a warning. Signed in as staff, neither says anything.
    function test_serviceKeyModeIsShown() {
        const quiet = createTemporaryObject(shellComponent, testCase);
        verify(!findChild(quiet, "accountWarning").visible);
        quiet.destroy();

        TestBackend.connectWithServiceKey();
        compare(Account.state, Account.ServiceKey);
        const shell = createTemporaryObject(shellComponent, testCase);
        const warning = findChild(shell, "accountWarning");
        verify(warning.visible);
        const text = findChild(shell, "accountWarningText");
        compare(text.text, "يعمل بمفتاح الخدمة: يتجاوز صلاحيات الطاقم");
        compare(TestBackend.accessibleName(text), "تحذير: يعمل بمفتاح الخدمة: يتجاوز صلاحيات الطاقم");
        verify(!findChild(shell, "signOutEntry").visible);

        const page = createTemporaryObject(settingsComponent, testCase);
        const sentence = findChild(page, "connectionWarning");
        verify(sentence.visible);
        verify(sentence.text.indexOf("مفتاح الخدمة") >= 0, sentence.text);
    }
}
