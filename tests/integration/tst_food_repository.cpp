// FoodRepository against the local backend: reads, writes, client choice and console lines.
#include "admin/services/app_context.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/food_repository.h"
#include "core/supabase_manager.h"
#include "supabase/backend_error.h"
#include "test_env.h"

#include <QTest>
#include <qcoro/qcorotask.h>

using namespace tavelo;

// Each slot runs against the local backend through BackendFixture and reads the repository from
// test::context(), so it uses whichever client the test connected last.
class TestFoodRepository : public test::BackendFixture {
    Q_OBJECT

    // On the connection the test made.
    static std::shared_ptr<FoodRepository> repo() { return test::context().foodRepository(); }

private slots:
    // The three Pizza rows come back sorted by name in descending order, so Zaatar, Margherita,
    // Beef, and the Drinks row is left out.
    void fetchReadsOneCategoryByNameDescending()
    {
        insertItem("p1", "Margherita", "2500", "Pizza");
        insertItem("p2", "Zaatar", "12.5", "Pizza");
        insertItem("p3", "Beef", "3000", "Pizza");
        insertItem("d1", "Tea", "500", "Drinks");
        test::ConsoleCapture console;
        const auto items = tavelo::waitFor(repo()->fetchByCategory(QStringLiteral("Pizza")));
        QStringList names;
        for (const auto& i : items)
            names.append(i.name());
        QCOMPARE(names, QStringList({"Zaatar", "Margherita", "Beef"}));
        // The price was stored as the text "12.5" and comes back as the double 12.5 on the first
        // item, Zaatar.
        QCOMPARE(items.first().price(), 12.5);

        // The column names are read from the live schema in ordinal order, so the expected keys
        // line follows the table as it stands.
        QStringList columns;
        for (const auto& row : backend().query(QStringLiteral(
                 "SELECT column_name FROM information_schema.columns WHERE table_schema = 'public' AND "
                 "table_name = 'food_items' ORDER BY ordinal_position")))
            columns.append(row.first());
        // Only the first three lines are compared exactly: the fetch line, the count line and the
        // keys line.
        QCOMPARE(console.lines().mid(0, 3),
                 QStringList(
                     {QStringLiteral("🔍 Fetching items for category: Pizza"),
                      QStringLiteral("✅ Fetched 3 items for Pizza"),
                      QStringLiteral("🔑 First item keys: [") + columns.join(QStringLiteral(", ")) + u']'}));
        QCOMPARE(console.lines().size(), 4);
        // Only the start of the dump line is fixed. It begins with the first item's id, name and
        // price.
        QVERIFY2(console.lines().at(3).startsWith(
                     QStringLiteral("📄 First item data: {id: p2, name: Zaatar, price: 12.5, ")),
                 qPrintable(console.lines().at(3)));
    }

    // One row with a null description makes the whole Drinks fetch return an empty list with a
    // single error line. Other categories still load.
    void oneBadRowEmptiesOnlyItsCategory()
    {
        insertItem("d1", "Tea", "500", "Drinks");
        // A default QVariant is passed as the description, so the row stores null.
        insertItem("d2", "Cola", "750", "Drinks", QVariant()); // null description
        insertItem("p1", "Margherita", "2500", "Pizza");
        test::ConsoleCapture console;
        QVERIFY(tavelo::waitFor(repo()->fetchByCategory(QStringLiteral("Drinks"))).isEmpty());
        const auto errors = console.startingWith(QStringLiteral("❌ Error fetching items for Drinks: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("description")), qPrintable(errors.first()));
        // The bad Drinks row does not affect the Pizza read, which still returns its one row.
        QCOMPARE(tavelo::waitFor(repo()->fetchByCategory(QStringLiteral("Pizza"))).size(), 1);
    }

    // For a category with no rows, only the fetch line and the count line appear, because there is
    // no first item to dump.
    void emptyCategoryWritesNoDump()
    {
        test::ConsoleCapture console;
        QVERIFY(tavelo::waitFor(repo()->fetchByCategory(QStringLiteral("Lahm Bi Ajeen"))).isEmpty());
        QCOMPARE(console.lines(), QStringList({QStringLiteral("🔍 Fetching items for category: Lahm Bi Ajeen"),
                                               QStringLiteral("✅ Fetched 0 items for Lahm Bi Ajeen")}));
    }

    void categoryValueIsMatchedExactly()
    {
        // Characters that mean something in a query string stay part of the value.
        insertItem("x1", "Odd", "1", "A+B, (C) & #D");
        insertItem("x2", "Other", "1", "A B, (C) & #D");
        // Row x2 differs only by a space where x1 has a plus. If the plus were decoded as a space,
        // both rows or the wrong one would match.
        const auto items = tavelo::waitFor(repo()->fetchByCategory(QStringLiteral("A+B, (C) & #D")));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().id(), QStringLiteral("x1"));
    }

    // update returns true only when a row was actually changed. A policy refusal under the anon
    // key and an unknown id both give an empty result, and both lead to false and a warning line.
    void updateNeedsAChangedRow_data()
    {
        QTest::addColumn<bool>("serviceKey");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("service key") << true << "p1" << true << "✅ Update successful for item: p1";
        QTest::newRow("anon key only: refused by policy")
            << false << "p1" << false << "⚠️ Update returned empty, item not modified: p1";
        QTest::newRow("no such id") << true << "nope" << false
                                    << "⚠️ Update returned empty, item not modified: nope";
    }
    void updateNeedsAChangedRow()
    {
        QFETCH(bool, serviceKey);
        QFETCH(QString, id);
        QFETCH(bool, result);
        QFETCH(QString, lastLine);
        // This connects with the service key or with the anon key only, depending on the data row,
        // before the row is inserted.
        connectConsole(serviceKey);
        insertItem("p1", "Margherita", "2500", "Pizza");
        // The fields are id, name, price 2600, description, an empty image URL, category and
        // availability false, matching the order of the data line checked below.
        const FoodItem item(id, QStringLiteral("Margherita"), 2600, QStringLiteral("new"), QString(),
                            QStringLiteral("Pizza"), false);
        test::ConsoleCapture console;
        QCOMPARE(tavelo::waitFor(repo()->update(item)), result);
        QCOMPARE(console.lines().size(), 3);
        QCOMPARE(console.lines().at(0), QStringLiteral("📝 Updating item: %1, isAvailable: false").arg(id));
        // The price 2600 is printed as 2600.0, and the empty image URL shows as nothing after its
        // key.
        QCOMPARE(
            console.lines().at(1),
            QStringLiteral("📊 Data being sent: {id: %1, name: Margherita, price: 2600.0, description: new, "
                           "image_url: , category: Pizza, is_available: false}")
                .arg(id));
        QCOMPARE(console.lines().at(2), lastLine);
        // The row is read straight from the table. On failure, 2500/true shows it was left
        // untouched.
        const QString stored = backend().scalar(QStringLiteral(
            "SELECT price::text || '/' || is_available::text FROM food_items WHERE id = 'p1'"));
        QCOMPARE(stored, result ? QStringLiteral("2600/false") : QStringLiteral("2500/true"));
    }

    void backendFailuresBecomeConsoleLines()
    {
        insertItem("p1", "Margherita", "2500", "Pizza");
        // The injected 503 for food_items makes both the fetch and the update below fail.
        fault(R"({"table":"food_items","status":503,"code":"PGRST001","message":"down","count":2})");
        test::ConsoleCapture console;
        QVERIFY(tavelo::waitFor(repo()->fetchByCategory(QStringLiteral("Pizza"))).isEmpty());
        const FoodItem item(QStringLiteral("p1"), QStringLiteral("M"), 1, QString(), QString(),
                            QStringLiteral("Pizza"), true);
        QCOMPARE(tavelo::waitFor(repo()->update(item)), false);
        QCOMPARE(console.lines().at(1),
                 QStringLiteral("❌ Error fetching items for Pizza: BackendError(status: 503, "
                                "code: PGRST001, message: down, details: , hint: )"));
        QCOMPARE(console.lines().last(),
                 QStringLiteral("❌ Update failed for item: p1, error: BackendError(status: 503, "
                                "code: PGRST001, message: down, details: , hint: )"));
        // The key never shows in a console line.
        for (const QString& line : console.lines())
            QVERIFY(!line.contains(backend().serviceKey()) && !line.contains(backend().anonKey()));
    }

    void addAndDeleteWithServiceKey()
    {
        // The long numeric id and the Arabic name and description check that non-Latin text
        // round-trips unchanged.
        const FoodItem item(QStringLiteral("1700000000000"), QStringLiteral("بيتزا خضار"), 4000,
                            QStringLiteral("وصف"), QStringLiteral("http://x/p.png"), QStringLiteral("Pizza"),
                            true);
        tavelo::waitFor(repo()->add(item));
        const auto rows = tavelo::waitFor(repo()->fetchByCategory(QStringLiteral("Pizza")));
        QCOMPARE(rows.size(), 1);
        // FoodItem equality compares the row read back with the item that was added.
        QCOMPARE(rows.first(), item);
        tavelo::waitFor(repo()->deleteItem(item.id()));
        QCOMPARE(count(QStringLiteral("food_items")), QStringLiteral("0"));
        // Deleting an id that does not exist completes without throwing.
        tavelo::waitFor(repo()->deleteItem(QStringLiteral("no such id"))); // no error
    }

    void writesWithAnonKeyOnlyFailToTheCaller()
    {
        connectConsole(false);
        insertItem("p1", "Margherita", "2500", "Pizza");
        const FoodItem item(QStringLiteral("n1"), QStringLiteral("x"), 1, QString(), QString(),
                            QStringLiteral("Pizza"), true);
        // Unlike update, add lets the BackendError reach the caller.
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(repo()->add(item)));
        // A delete hidden by the policies matches nothing: no error, nothing deleted.
        tavelo::waitFor(repo()->deleteItem(QStringLiteral("p1")));
        // The row is still there, so the anon-key delete removed nothing.
        QCOMPARE(count(QStringLiteral("food_items")), QStringLiteral("1"));
    }

    void withoutAnyClient()
    {
        // With a null client, the repository has nothing to send through.
        test::connectConsole(nullptr, false);
        test::ConsoleCapture console;
        QVERIFY(tavelo::waitFor(repo()->fetchByCategory(QStringLiteral("Pizza"))).isEmpty());
        // The fetch writes exactly one line and returns an empty list.
        QCOMPARE(console.lines(), QStringList({QStringLiteral("❌ No Supabase client available")}));
        // The console is cleared so the check below covers only the three writes.
        console.clear();
        const FoodItem item(QStringLiteral("n1"), QStringLiteral("x"), 1, QString(), QString(),
                            QStringLiteral("Pizza"), true);
        QCOMPARE(tavelo::waitFor(repo()->update(item)), false);
        tavelo::waitFor(repo()->add(item));
        tavelo::waitFor(repo()->deleteItem(item.id()));
        // Without a client, update returns false, while add and delete return with no console line
        // and no exception.
        QVERIFY(console.lines().isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFoodRepository)
#include "tst_food_repository.moc"
