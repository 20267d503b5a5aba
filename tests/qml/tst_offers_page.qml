import QtQuick
import QtQuick.Controls
import QtTest
import TaveloAdmin
import TaveloTest

// The offers page as staff see it, against the local backend: layout, buttons disabled while
// busy, notices, and the preview rules.
TestCase {
    id: testCase
    name: "OffersPage"
    width: 1100
    height: 720
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        AdminOffersScreen {
            width: testCase.width
            height: testCase.height
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }

    SignalSpy {
        id: notices
        target: Notices
        signalName: "requested"
    }

    function init() {
        verify(TestBackend.isRunning(), "local backend");
        TestBackend.reset();
        TestBackend.connectConsole(true);
        notices.clear();
    }

    function storeLink(url) {
        TestBackend.exec("INSERT INTO offers (id, url) VALUES ('current', $1)", [url]);
    }

    function loadedPage() {
        const page = createTemporaryObject(pageComponent, testCase);
        verify(page);
        tryCompare(page.state, "busy", false, 10000);
        return page;
    }

    function test_layout() {
        const page = createTemporaryObject(pageComponent, testCase);
        // Loading: the three buttons are disabled, the field stays editable.
        verify(page.state.busy);
        for (const name of ["saveButton", "refreshButton", "deleteButton"])
            verify(!findChild(page, name).enabled, name + " disabled while busy");
        verify(!findChild(page, "linkField").readOnly);
        tryCompare(page.state, "busy", false, 10000);
        for (const name of ["saveButton", "refreshButton", "deleteButton"])
            verify(findChild(page, name).enabled, name);

        const card = findChild(page, "offersCard");
        compare(card.width, 560);
        compare(card.mapToItem(page, 0, 0).x, (page.width - 560) / 2);
        compare(findChild(page, "offersTitle").text, "رابط العروض");
        compare(findChild(page, "offersTitle").font.pixelSize, 18);
        compare(findChild(page, "offersTitle").font.weight, Font.DemiBold);
        const field = findChild(page, "linkField");
        verify(field.placeholderText.endsWith(".png أو رابط صفحة"), field.placeholderText);
        compare(field.Accessible.name, "رابط العروض");
        compare(findChild(page, "saveButton").text, "حفظ");
        compare(findChild(page, "saveButton").outlined, false);
        compare(findChild(page, "refreshButton").text, "تحديث");
        compare(findChild(page, "refreshButton").outlined, true);
        compare(findChild(page, "deleteButton").text, "حذف");
        compare(findChild(page, "deleteButton").outlined, true);
        // Right to left: "حفظ" at the right, then the others 12 apart.
        const save = findChild(page, "saveButton");
        const refresh = findChild(page, "refreshButton");
        compare(save.mapToItem(page, 0, 0).x - (refresh.mapToItem(page, 0, 0).x + refresh.width), 12);

        // A narrow page: the card takes the width there is.
        page.width = 400;
        compare(card.width, 400);
    }

    function test_preview_data() {
        return [
            { tag: "page address", link: "https://x.test/offers", kind: "text" },
            { tag: "gif", link: "https://x.test/banner.gif", kind: "text" },
            { tag: "picture", link: "file://" + TestBackend.writeImage("banner.png"), kind: "picture" },
            { tag: "picture, upper case with spaces", link: "  file://" + TestBackend.writeImage("BANNER2.PNG") + "  ", kind: "picture" },
            { tag: "picture that cannot be fetched", link: TestBackend.url() + "/storage/v1/object/public/food-images/missing.webp", kind: "fallback" },
            // Cut off at the download ceiling; without it the stream ends in a decodable picture.
            { tag: "picture whose answer never ends", link: TestBackend.endlessPictureUrl(), kind: "fallback" },
            { tag: "nothing", link: "", kind: "none" }
        ];
    }
    function test_preview(data) {
        storeLink(data.link);
        const page = loadedPage();
        const frame = findChild(page, "previewFrame");
        const text = findChild(page, "previewText");
        if (data.kind === "picture") {
            tryCompare(findChild(page, "previewPicture"), "status", Image.Ready, 5000);
            verify(frame.visible);
            verify(!text.visible);
            compare(frame.height, frame.width * 9 / 16);
        } else if (data.kind === "fallback") {
            tryCompare(findChild(page, "previewPicture"), "status", Image.Error, 20000);
            verify(!frame.visible);
            verify(text.visible);
            compare(text.text, data.link.trim());
            compare(text.font.weight, Font.Normal);
        } else if (data.kind === "text") {
            verify(text.visible);
            verify(!frame.visible);
            compare(text.text, data.link);
            compare(text.font.weight, Font.DemiBold);
        } else {
            verify(!text.visible);
            verify(!frame.visible);
            compare(findChild(page, "offersPreview").height, 0);
        }
    }

    function test_typingDoesNotRedrawThePreview() {
        storeLink("https://x.test/offers");
        const page = loadedPage();
        const field = findChild(page, "linkField");
        const text = findChild(page, "previewText");
        compare(field.text, "https://x.test/offers");
        field.forceActiveFocus();
        field.selectAll();
        const typed = " https://x.test/NEW.JPG ";
        for (const ch of typed)
            keyClick(ch);
        compare(field.text, typed);
        compare(page.state.link, typed);
        compare(text.text, "https://x.test/offers", "preview unchanged while typing");

        mouseClick(findChild(page, "saveButton"));
        tryCompare(notices, "count", 1);
        compare(notices.signalArguments[0][0], "تم الحفظ");
        compare(notices.signalArguments[0][1], 1000);
        compare(field.text, typed, "the field keeps what was typed");
        compare(TestBackend.scalar("SELECT url FROM offers WHERE id = 'current'"), "https://x.test/NEW.JPG");
        verify(findChild(page, "previewFrame").visible || findChild(page, "previewPicture").status === Image.Loading
               || findChild(page, "previewPicture").status === Image.Error);
        compare(page.state.previewKind, AdminOffersScreenState.PicturePreview);
    }

    function test_refreshAndDelete() {
        storeLink("https://x.test/stored");
        const page = loadedPage();
        const field = findChild(page, "linkField");
        field.forceActiveFocus();
        keyClick("x");
        mouseClick(findChild(page, "refreshButton"));
        tryCompare(field, "text", "https://x.test/stored");
        tryCompare(page.state, "busy", false);

        mouseClick(findChild(page, "deleteButton"));
        tryCompare(notices, "count", 1);
        compare(notices.signalArguments[0][0], "تم الحذف");
        compare(field.text, "");
        verify(!findChild(page, "previewText").visible);
        compare(TestBackend.scalar("SELECT count(*) FROM offers"), "0");
    }
}
