// The menu page's state and its editor against the local backend: loading, category
// switches, availability with undo, delete, the add and edit saves, and picture upload.
#include "admin/screens/menu/admin_menu_screen.h"
#include "admin/screens/menu/item_editor.h"
#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/supabase_manager.h"
#include "fakes.h"
#include "model_check.h"
#include "supabase/client.h"
#include "test_env.h"

#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace tavelo;

namespace {

// Collects each item's id in list order, so one QCOMPARE checks both which items are present and
// how they are ordered; an empty list gives an empty QStringList.
QStringList ids(const QList<FoodItem>& items)
{
    QStringList out;
    for (const auto& i : items)
        out.append(i.id());
    return out;
}

// Fetches a URL and blocks on QSignalSpy's event loop for up to 10 seconds until the reply
// finishes. It writes the HTTP status through the pointer and returns the body. The tests use it
// to prove that an uploaded picture is publicly readable and holds the same bytes. If no status is
// set on the reply, the invalid attribute converts to 0.
QByteArray httpGet(const QString& url, int* status)
{
    // The manager lives only for this call, so the function waits for the reply to finish before
    // it returns.
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(10000);
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    // deleteLater rather than delete, because the reply is a QObject and may still have queued
    // events in flight.
    reply->deleteLater();
    return body;
}

} // namespace

// Each slot runs against the fixture's backend, with the fixed clock and the fake file picker
// installed for the whole case. Before every test, init reseeds four items across three
// categories, so each test starts from the same rows whatever earlier tests changed.
class TestMenuScreen : public test::BackendFixture {
    Q_OBJECT

    test::FixedClock m_clock;
    // answer is the path the picker returns, and an empty answer acts as a cancelled dialog.
    // lastFilterLabel and lastPatterns record what the editor asked for.
    test::FakeFilePicker m_picker;

    // A page whose first load has finished; its item model is under Qt's model tester.
    std::unique_ptr<AdminMenuScreenState> loadedPage()
    {
        // The constructed page starts its first load by itself; the helper only waits for
        // loadAllFinished. checkModel is attached before the wait so that Qt's model tester also
        // sees the signals of that first load.
        auto page = std::make_unique<AdminMenuScreenState>(test::context());
        test::checkModel(page->items());
        QSignalSpy done(page.get(), &AdminMenuScreenState::loadAllFinished);
        // On timeout it only warns and still returns the page, so the caller's own assertions show
        // what went wrong.
        if (!done.wait(10000))
            qWarning("first load did not finish");
        return page;
    }

    // The rows of the item model, that is, only the selected category. This is unlike loadedItems,
    // which spans every category.
    QStringList shownIds(AdminMenuScreenState& page) { return ids(page.items()->rows()); }

private slots:
    // The clock and picker are installed once for the whole case. cleanupTestCase sets them back
    // to nullptr so that Platform keeps no pointers to members of a destroyed test object.
    void initTestCase()
    {
        BackendFixture::initTestCase();
        Platform::setClock(&m_clock);
        Platform::setFilePicker(&m_picker);
    }
    void cleanupTestCase()
    {
        Platform::setClock(nullptr);
        Platform::setFilePicker(nullptr);
    }
    void init()
    {
        // Lahm Bi Ajeen gets two items, and Pizza and Drinks get one each; the first category is
        // the one selected after loading. The price 12.75 checks that decimals survive.
        BackendFixture::init();
        insertItem("l1", "Lahm A", "2500", "Lahm Bi Ajeen");
        insertItem("l2", "Lahm B", "3000", "Lahm Bi Ajeen");
        insertItem("p1", "Pizza A", "12.75", "Pizza");
        insertItem("d1", "Tea", "500", "Drinks");
    }

    void loadsAllCategoriesAndShowsTheFirst()
    {
        auto page = loadedPage();
        QCOMPARE(page->selectedCategory(), QStringLiteral("Lahm Bi Ajeen"));
        // All categories are in category order, each one's items by name from last to first: "Lahm
        // B" (l2) comes before "Lahm A" (l1).
        QCOMPARE(ids(page->loadedItems()), QStringList({"l2", "l1", "p1", "d1"}));
        QCOMPARE(shownIds(*page), QStringList({"l2", "l1"}));
        const auto* model = page->items();
        // A whole price shows without decimals ("3000 IQD"), while 12.75 keeps them (see the Pizza
        // check below).
        QCOMPARE(model->data(model->index(0), FoodItemListModel::PriceTextRole).toString(),
                 QStringLiteral("3000 IQD"));
    }

    void selectingACategoryShowsItThenReloadsIt()
    {
        auto page = loadedPage();
        insertItem("p2", "Pizza Z", "4000", "Pizza");
        // p2 is inserted after the first load, so the synchronous switch shows only the cached p1.
        // The reload then adds p2 in front, because "Pizza Z" sorts before "Pizza A".
        page->selectCategory(QStringLiteral("Pizza"));
        QCOMPARE(shownIds(*page), QStringList({"p1"})); // what was loaded, at once
        QTRY_COMPARE(shownIds(*page), QStringList({"p2", "p1"}));
        QCOMPARE(page->items()->data(page->items()->index(1), FoodItemListModel::PriceTextRole).toString(),
                 QStringLiteral("12.75 IQD"));
    }

    // Items stand by name, last first: after a rename the reload moves the entry to its new
    // place and leaves the others where they are.
    void renamedItemMovesToItsPlace()
    {
        auto page = loadedPage();
        QCOMPARE(shownIds(*page), QStringList({"l2", "l1"}));
        // A persistent index on row 1 (l1) follows the row through a move. The single rowsMoved,
        // and the index ending at row 0, show a move rather than a model reset: "Lahm C" now sorts
        // before "Lahm B".
        const QPersistentModelIndex renamed = page->items()->index(1);
        backend().exec(QStringLiteral("UPDATE food_items SET name = 'Lahm C' WHERE id = 'l1'"));
        QSignalSpy moved(page->items(), &QAbstractItemModel::rowsMoved);
        page->sync();
        QTRY_COMPARE(shownIds(*page), QStringList({"l1", "l2"}));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(renamed.row(), 0);
        QCOMPARE(renamed.data(FoodItemListModel::NameRole).toString(), QStringLiteral("Lahm C"));
    }

    void failedReadIsNotAnEmptyCategory()
    {
        // The first category's read fails: its empty list is flagged, the others are not.
        fault(R"({"table":"food_items","method":"GET","status":503,"count":1})");
        // The rule is used once, so only the first GET (Lahm Bi Ajeen's) fails, and Pizza and
        // Drinks still load.
        auto page = loadedPage();
        QCOMPARE(page->selectedCategory(), QStringLiteral("Lahm Bi Ajeen"));
        QVERIFY(page->readFailed());
        QCOMPARE(shownIds(*page), QStringList());
        QSignalSpy flagged(page.get(), &AdminMenuScreenState::readFailedChanged);
        // The flag is kept per category. Switching to Pizza clears it with one readFailedChanged,
        // and switching back raises it again without any new read.
        page->setSelectedCategory(QStringLiteral("Pizza"));
        QVERIFY(!page->readFailed());
        QCOMPARE(flagged.size(), 1);
        page->setSelectedCategory(QStringLiteral("Lahm Bi Ajeen"));
        QVERIFY(page->readFailed());
        // Sync reads it again.
        page->sync();
        // The repeated read succeeds because the single-use rule is spent, so the flag clears and
        // the two items show.
        QTRY_VERIFY(!page->readFailed());
        QCOMPARE(shownIds(*page), QStringList({"l2", "l1"}));
    }

    void doubleSyncLeavesEachItemOnce()
    {
        auto page = loadedPage();
        test::ConsoleCapture console;
        // Two overlapping reloads of the same category: both answer and both are applied, yet
        // neither duplicates an item in byCat or in loadedItems (still 4).
        page->sync();
        page->sync();
        // Both reloads have answered and been applied.
        QTRY_COMPARE(console.startingWith(QStringLiteral("✅ Fetched 2 items for Lahm Bi Ajeen")).size(), 2);
        // Lets any queued apply that follows the console line run before the lists are checked.
        QCoreApplication::processEvents();
        QCOMPARE(ids(page->byCat(QStringLiteral("Lahm Bi Ajeen"))), QStringList({"l2", "l1"}));
        QCOMPARE(ids(page->loadedItems()).size(), 4);
    }

    void refusedSwitchIsUndone()
    {
        // With the anon key, the update reaches the backend but changes no row, and the page
        // treats that as a refusal.
        connectConsole(false); // anon key: the backend changes no row
        auto page = loadedPage();
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        test::ConsoleCapture console;
        // The task is not awaited yet, so the check below sees the optimistic flip made before any
        // answer.
        auto task = page->toggleAvailability(QStringLiteral("l1"), false);
        QCOMPARE(page->items()->rows().at(1).isAvailable(), false); // optimistic, before the answer
        tavelo::waitFor(std::move(task));
        QCOMPARE(page->items()->rows().at(1).isAvailable(), true);
        QCOMPARE(console.lines().first(), QStringLiteral("🔄 Toggling availability for Lahm A: false"));
        // The logged payload shows the price as 2500.0 and the empty description and image_url.
        // The failure line is the last line logged.
        QCOMPARE(console.lines().at(1),
                 QStringLiteral("📦 Updated item data: {id: l1, name: Lahm A, price: 2500.0, description: , "
                                "image_url: , category: Lahm Bi Ajeen, is_available: false}"));
        QCOMPARE(console.lines().last(), QStringLiteral("❌ Database update failed or no rows modified"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("تعذر حفظ التغيير"));
        QCOMPARE(notices.first().at(1).toInt(), 4000);
    }

    void acceptedSwitchIsSavedAndReloaded()
    {
        auto page = loadedPage();
        test::ConsoleCapture console;
        // Awaiting the task also covers the reload that follows a saved change. That is why the
        // "Fetched 2 items" line is already present below.
        tavelo::waitFor(page->toggleAvailability(QStringLiteral("l1"), false));
        QVERIFY(console.contains(QStringLiteral("✅ Database update completed")));
        QCOMPARE(
            backend().scalar(QStringLiteral("SELECT is_available::text FROM food_items WHERE id = 'l1'")),
            QStringLiteral("false"));
        QVERIFY(console.contains(QStringLiteral("✅ Fetched 2 items for Lahm Bi Ajeen"))); // the reload
        QCOMPARE(page->items()->rows().at(1).isAvailable(), false);
    }

    void deleteRemovesWithoutReload()
    {
        auto page = loadedPage();
        test::ConsoleCapture console;
        // deleteAndDrop removes the item from both the shown rows and loadedItems locally. The
        // absence of any "🔍" line shows that no read followed.
        tavelo::waitFor(page->deleteAndDrop(QStringLiteral("l2")));
        QCOMPARE(shownIds(*page), QStringList({"l1"}));
        QCOMPARE(ids(page->loadedItems()), QStringList({"l1", "p1", "d1"}));
        QCOMPARE(count(QStringLiteral("food_items WHERE id = 'l2'")), QStringLiteral("0"));
        QVERIFY(console.startingWith(QStringLiteral("🔍")).isEmpty()); // no reload
    }

    void addStoresTheDropDownCategory()
    {
        auto page = loadedPage();
        page->selectCategory(QStringLiteral("Pizza"));
        QTRY_COMPARE(shownIds(*page), QStringList({"p1"}));
        ItemEditor* editor = page->addItem();
        // A new item's editor starts in the selected category. Changing the editor's category
        // below also moves the page's selection.
        QCOMPARE(editor->category(), QStringLiteral("Pizza"));
        QCOMPARE(editor->title(), QStringLiteral("إضافة صنف جديد"));
        editor->setCategory(QStringLiteral("Drinks"));
        QCOMPARE(page->selectedCategory(), QStringLiteral("Drinks"));
        editor->setProperty("name", QStringLiteral("ليمون"));
        // For a new item, text that is not a number stores price 0, as the query below shows. An
        // edit instead keeps the old price (see editDialogPriceText).
        editor->setProperty("priceText", QStringLiteral("not a number"));
        QSignalSpy closing(editor, &ItemEditor::closeRequested);
        // The new item's id is this clock value, which the query below looks up.
        m_clock.ms = 1733000000123;
        tavelo::waitFor(editor->saveNew());
        QCOMPARE(closing.size(), 1);
        QCOMPARE(
            backend().query(QStringLiteral("SELECT category, price::text, is_available::text FROM food_items "
                                           "WHERE id = '1733000000123'")),
            QList<QStringList>({{"Drinks", "0", "true"}}));
        QCOMPARE(page->selectedCategory(), QStringLiteral("Drinks"));
        QVERIFY(shownIds(*page).contains(QStringLiteral("1733000000123")));
    }

    void failedAddKeepsTheDialogOpen()
    {
        connectConsole(false);
        auto page = loadedPage();
        ItemEditor* editor = page->addItem();
        editor->setProperty("name", QStringLiteral("x"));
        QSignalSpy closing(editor, &ItemEditor::closeRequested);
        m_clock.ms = 1733000000999;
        // With the anon key the insert is refused and saveNew throws. closeRequested is never
        // emitted, so the dialog stays open with its input.
        QVERIFY_THROWS_EXCEPTION(std::exception, tavelo::waitFor(editor->saveNew()));
        QCOMPARE(closing.size(), 0);
        QVERIFY(editor->isOpen());
        // The appended entry stays until the next reload of its category.
        QVERIFY(shownIds(*page).contains(QStringLiteral("1733000000999")));
    }

    void editDialogPriceText()
    {
        auto page = loadedPage();
        ItemEditor* editor = page->editItem(QStringLiteral("l1"));
        QVERIFY(editor);
        QCOMPARE(editor->title(), QStringLiteral("تعديل الصنف"));
        // The stored 2500 is shown as "2500.0". parsedPrice trims whitespace and falls back to the
        // old price for text that is not a number.
        QCOMPARE(editor->property("priceText").toString(), QStringLiteral("2500.0"));
        editor->setProperty("priceText", QStringLiteral("abc"));
        QCOMPARE(editor->parsedPrice(), 2500.0); // not a number: the old price stays
        editor->setProperty("priceText", QStringLiteral(" 2750.5 "));
        QCOMPARE(editor->parsedPrice(), 2750.5);
    }

    void acceptedEditClosesAndReloads()
    {
        auto page = loadedPage();
        ItemEditor* editor = page->editItem(QStringLiteral("l1"));
        // The trailing space is kept: the database and the model row both hold "Lahm AA " exactly
        // as typed.
        editor->setProperty("name", QStringLiteral("Lahm AA "));
        QSignalSpy closing(editor, &ItemEditor::closeRequested);
        tavelo::waitFor(editor->saveEdit());
        QCOMPARE(closing.size(), 1);
        QCOMPARE(backend().scalar(
                     QStringLiteral("SELECT name || '|' || price::text FROM food_items WHERE id = 'l1'")),
                 QStringLiteral("Lahm AA |2500"));
        QCOMPARE(page->items()->rows().at(1).name(), QStringLiteral("Lahm AA "));
    }

    void refusedEditIsUndoneAndTheDialogStays()
    {
        connectConsole(false);
        auto page = loadedPage();
        ItemEditor* editor = page->editItem(QStringLiteral("l1"));
        editor->setProperty("name", QStringLiteral("changed"));
        QSignalSpy closing(editor, &ItemEditor::closeRequested);
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        auto task = editor->saveEdit();
        // The optimistic rename is visible before the answer. After the refusal the row is
        // restored to "Lahm A", while the editor keeps "changed".
        QCOMPARE(page->items()->rows().at(1).name(), QStringLiteral("changed")); // optimistic
        tavelo::waitFor(std::move(task));
        QCOMPARE(page->items()->rows().at(1).name(), QStringLiteral("Lahm A"));
        QCOMPARE(closing.size(), 0);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(editor->property("name").toString(), QStringLiteral("changed")); // what was typed stays
    }

    void pageGoneWhileSaving_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("stored") << true;
        QTest::newRow("refused") << false; // would restore the entry and show a notice
    }
    void pageGoneWhileSaving()
    {
        QFETCH(bool, accepted);
        if (!accepted)
            connectConsole(false); // anon key: the backend changes no row
        auto page = loadedPage();
        ItemEditor* editor = page->editItem(QStringLiteral("l1"));
        editor->setProperty("name", QStringLiteral("changed"));
        // QPointer becomes null when the editor is destroyed together with the page, which the
        // check after reset relies on.
        QPointer<ItemEditor> guard(editor);
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        test::ConsoleCapture console;
        auto task = editor->saveEdit();
        page.reset(); // the shell discarded the page (and with it the editor)
        QVERIFY(!guard);
        // The task outlives its page and editor. The console line proves the answer arrived, yet
        // it produces no notice and no reload.
        tavelo::waitFor(std::move(task)); // finishes without touching either
        QCOMPARE(console
                     .startingWith(accepted ? QStringLiteral("✅ Update successful")
                                            : QStringLiteral("⚠️ Update returned empty"))
                     .size(),
                 1); // the answer did come
        QCoreApplication::processEvents();
        QCOMPARE(notices.size(), 0);
        QVERIFY(console.startingWith(QStringLiteral("🔍")).isEmpty()); // no reload of a page that is gone
    }

    void uploadPutsThePublicAddressInTheField()
    {
        auto page = loadedPage();
        ItemEditor* editor = page->addItem();
        // The file name "my photo 1.png" is stored as 1733000000456_my_photo_1.png under items/:
        // the clock value, an underscore, then the name with spaces replaced.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString file = test::scratchDir() + QStringLiteral("/my photo 1.png");
        QVERIFY(image.save(file));
        m_picker.answer = file;
        m_clock.ms = 1733000000456;

        QSignalSpy busy(editor, &ItemEditor::busyChanged);
        tavelo::waitFor(editor->upload());
        // busyChanged fires twice, once turning busy on and once turning it off, and busy ends
        // false.
        QCOMPARE(busy.size(), 2);
        QVERIFY(!editor->busy());
        QCOMPARE(m_picker.lastFilterLabel, QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png)"));
        QCOMPARE(m_picker.lastPatterns, QStringList({"*.bmp", "*.gif", "*.jpeg", "*.jpg", "*.png"}));
        const QString expected =
            backend().url() +
            QStringLiteral("/storage/v1/object/public/food-images/items/1733000000456_my_photo_1.png");
        QCOMPARE(editor->property("imageUrl").toString(), expected);
        int status = 0;
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // Reading the public address returns status 200 and exactly the bytes of the saved file.
        QCOMPARE(httpGet(expected, &status), original.readAll());
        QCOMPARE(status, 200);

        // The same path in the same millisecond already exists: refused and said so, the field
        // keeps its text.
        editor->setProperty("imageUrl", QStringLiteral("kept"));
        test::ConsoleCapture console;
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        tavelo::waitFor(editor->upload());
        QVERIFY(!editor->busy());
        QCOMPARE(editor->property("imageUrl").toString(), QStringLiteral("kept"));
        const QString refused = QStringLiteral("تعذر رفع الصورة: يوجد ملف بالاسم نفسه، حاول مرة أخرى");
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), refused);
        QCOMPARE(console.startingWith(QStringLiteral("❌ ") + refused).size(), 1);
    }

    // What the picture bucket refuses (a type other than a picture's, a file over 10 MB) is told
    // plainly; a file over the limit is not even sent.
    void refusedPictureIsSaidPlainly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("notice");
        QTest::newRow("a page, not a picture")
            << "page.html" << qint64(200)
            << "تعذر رفع الصورة: نوع الملف غير مقبول، اختر صورة JPEG أو PNG أو "
               "WebP أو GIF أو BMP";
        // The file is made by resizing an empty file to one byte over kMaxPictureBytes. Per the
        // comment above, it is refused before sending; the storage.objects count below confirms
        // that nothing was stored under items/1733000000999.
        QTest::newRow("over 10 MB") << "big.png" << ItemEditor::kMaxPictureBytes + 1
                                    << "تعذر رفع الصورة: حجمها أكبر من 10 ميغابايت";
    }
    void refusedPictureIsSaidPlainly()
    {
        QFETCH(QString, name);
        QFETCH(qint64, bytes);
        QFETCH(QString, notice);
        auto page = loadedPage();
        ItemEditor* editor = page->addItem();
        const QString file = test::scratchDir() + u'/' + name;
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.resize(bytes));
        out.close();
        m_picker.answer = file;
        m_clock.ms = 1733000000999;
        QSignalSpy notices(&test::context().notices(), &Notices::requested);
        test::ConsoleCapture console;
        tavelo::waitFor(editor->upload());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), notice);
        QCOMPARE(editor->property("imageUrl").toString(), QString());
        QCOMPARE(console.startingWith(QStringLiteral("❌ ") + notice).size(), 1);
        QCOMPARE(count(QStringLiteral("storage.objects WHERE name LIKE 'items/1733000000999%'")),
                 QStringLiteral("0"));
    }

    void arabicFileNameUploads()
    {
        auto page = loadedPage();
        ItemEditor* editor = page->addItem();
        // "صورة #1.png" becomes "______1.png": the four Arabic letters, the space and '#' each
        // turn into '_', six in all. With the separator after the clock value, that makes the
        // seven underscores checked below.
        const QString file = test::scratchDir() + QStringLiteral("/صورة #1.png");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(file, "PNG"));
        m_picker.answer = file;
        m_clock.ms = 1733000000789;
        tavelo::waitFor(editor->upload());
        const QString url = editor->property("imageUrl").toString();
        QVERIFY(url.endsWith(QStringLiteral("/items/1733000000789_______1.png")));
        int status = 0;
        QVERIFY(!httpGet(url, &status).isEmpty());
        QCOMPARE(status, 200);
    }

    void cancelledFileDialogChangesNothing()
    {
        auto page = loadedPage();
        ItemEditor* editor = page->editItem(QStringLiteral("l1"));
        // An empty answer stands for a cancelled dialog: busy never toggles and imageUrl stays
        // empty.
        m_picker.answer.clear();
        QSignalSpy busy(editor, &ItemEditor::busyChanged);
        tavelo::waitFor(editor->upload());
        QCOMPARE(busy.size(), 0);
        QCOMPARE(editor->property("imageUrl").toString(), QString());
    }
};

// QTEST_MAIN builds the application object and runs every private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMenuScreen)
#include "tst_menu_screen.moc"
