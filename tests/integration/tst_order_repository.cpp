// OrderRepository against the local backend: reads and their console lines, status changes,
// archiving, deletion, the order records, client choice.
#include "admin/services/app_context.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/order_repository.h"
#include "core/supabase_manager.h"
#include "models/row_format_error.h"
#include "supabase/backend_error.h"
#include "test_env.h"

#include <QScopeGuard>
#include <QTest>
#include <optional>

using namespace tavelo;

namespace {
// A default-constructed QVariant, so isNull() is true. It stands for a column sent as null: a
// missing address, type or record type in the data rows, and created_at when order() gets null
// minutes.
const QVariant null;
}

// Each slot works on the local backend through the shared console connection. The triggers
// installed once in initTestCase log every insert into order_records and every update of orders.
// init empties both logs before each test, so counts and rows read from them belong to that test
// alone.
class TestOrderRepository : public test::BackendFixture {
    Q_OBJECT

    // On the connection the test made.
    static std::shared_ptr<OrderRepository> repo() { return test::context().orderRepository(); }

    // Sara's orders, with a phone and a total of 10; created_at as an offset in minutes from a
    // fixed time, or null.
    static test::OrderRow order(const QString& id, const QVariant& address, const QVariant& minutes = 0)
    {
        // minutes becomes created_at through minutesPastNoon. Three minutes gives the time the
        // archiving test compares with '2026-01-01 12:03+00'. A null minutes leaves created_at
        // null. The default of 0 places an order at noon itself.
        return test::OrderRow(id)
            .customer(QStringLiteral("Sara"))
            .phone(QStringLiteral("0770"))
            .address(address)
            .total(QStringLiteral("10"))
            .placedAt(minutes.isNull() ? null : QVariant(test::minutesPastNoon(minutes.toInt())));
    }
    // Every line here is of food 7.
    void insertLine(const QString& orderId, const QString& name, const QString& price, int quantity)
    {
        BackendFixture::insertLine(orderId, name, price, quantity, QStringLiteral("7"));
    }
    // A project set up before complete_order and reject_order existed: the console falls back
    // to one request per step. Given back when the guard goes.
    auto withoutFunctions()
    {
        // The functions are renamed rather than dropped, so the guard can give back the same
        // functions with their bodies. The argument lists (text) and (text, text) must match the
        // functions' signatures, or the ALTER fails.
        backend().exec(
            QStringLiteral("ALTER FUNCTION public.complete_order(text) RENAME TO complete_order_off"));
        backend().exec(
            QStringLiteral("ALTER FUNCTION public.reject_order(text, text) RENAME TO reject_order_off"));
        // The renames back run when the returned guard is destroyed. A caller must keep it in a
        // variable: a discarded return value is destroyed at the end of its statement, and that
        // would restore the functions at once.
        return qScopeGuard([this] {
            backend().exec(
                QStringLiteral("ALTER FUNCTION public.complete_order_off(text) RENAME TO complete_order"));
            backend().exec(
                QStringLiteral("ALTER FUNCTION public.reject_order_off(text, text) RENAME TO reject_order"));
        });
    }
    // An older project's order_records, whose id is not unique: only the console can keep a
    // second record of the same order out.
    auto withoutRecordKey()
    {
        // With the key gone the table takes any number of rows with one id. A second record can
        // then be kept out only by the console's own check, or by the function's.
        backend().exec(QStringLiteral("ALTER TABLE order_records DROP CONSTRAINT order_records_pkey"));
        return qScopeGuard([this] {
            // The table is emptied first because a test may have left two rows with the same id,
            // and ADD PRIMARY KEY refuses such a table.
            backend().exec(QStringLiteral("TRUNCATE order_records"));
            backend().exec(QStringLiteral("ALTER TABLE order_records ADD PRIMARY KEY (id)"));
        });
    }

private slots:
    void initTestCase()
    {
        BackendFixture::initTestCase();
        // When the fixture's own setup already failed, the logging tables and triggers are not
        // created.
        if (QTest::currentTestFailed())
            return;
        // What the backend was asked to insert into order_records, column list included.
        for (const char* sql :
             {"CREATE TABLE IF NOT EXISTS _local.record_inserts (n serial, query text)",
              "CREATE OR REPLACE FUNCTION _local.log_record_insert() RETURNS trigger LANGUAGE plpgsql "
              "SECURITY DEFINER AS $$ "
              "BEGIN INSERT INTO _local.record_inserts (query) VALUES (current_query()); RETURN NEW; END $$",
              "DROP TRIGGER IF EXISTS log_insert ON public.order_records",
              "CREATE TRIGGER log_insert BEFORE INSERT ON public.order_records FOR EACH ROW "
              "EXECUTE FUNCTION _local.log_record_insert()",
              // Every update of an order row, with the status it wrote.
              "CREATE TABLE IF NOT EXISTS _local.order_updates (n serial, status text)",
              "CREATE OR REPLACE FUNCTION _local.log_order_update() RETURNS trigger LANGUAGE plpgsql "
              "SECURITY DEFINER AS $$ "
              "BEGIN INSERT INTO _local.order_updates (status) VALUES (NEW.status); RETURN NEW; END $$",
              "DROP TRIGGER IF EXISTS log_update ON public.orders",
              "CREATE TRIGGER log_update BEFORE UPDATE ON public.orders FOR EACH ROW "
              "EXECUTE FUNCTION _local.log_order_update()"})
            backend().exec(QString::fromUtf8(sql));
    }
    void init()
    {
        BackendFixture::init();
        // The serial counters go on between tests. Only the rows matter: "exactly one update" and
        // the insert counts read just this test's rows.
        backend().exec(QStringLiteral("TRUNCATE _local.record_inserts, _local.order_updates"));
    }

    void fetchActiveOrdersNewestFirstWithConsoleLines()
    {
        insertOrder(order("old00001", "[takeaway] Main street", 1));
        insertOrder(order("new00002", "Street GPS(35.5,44.25)", 5)
                        .type("delivery")
                        .status("cooking")
                        .position(33.1, null));
        // This order has a null address and a null created_at. It is still active, so it is read,
        // and it has no lines.
        insertOrder(order("none0003", null, null));
        // A completed order is left out of the active read, so four inserted orders give a count
        // of 3.
        insertOrder(order("done0004", "x", 9).status("completed"));
        insertLine("new00002", "Pizza", "2500", 2);
        insertLine("new00002", "Tea", "12.5", 1);
        test::ConsoleCapture console;
        const QList<Order> orders = tavelo::waitFor(test::fetchActiveOrders());
        // The count comes first, then one line per order, newest first. type, lat and long are
        // printed from the stored columns: new00002 shows lat=33.1 and long=null, even though the
        // parsed order below takes both coordinates from its GPS tag.
        QCOMPARE(console.lines(), QStringList({"📊 تم جلب 3 طلب من قاعدة البيانات",
                                               "طلب: id=new00002, type=delivery, lat=33.1, long=null",
                                               "طلب: id=old00001, type=null, lat=null, long=null",
                                               "طلب: id=none0003, type=null, lat=null, long=null"}));
        QCOMPARE(orders.size(), 3);
        QCOMPARE(orders[0].id(), QStringLiteral("new00002"));
        QCOMPARE(orders[0].status(), OrderStatus::cooking);
        QCOMPARE(orders[0].customerLat(), std::optional<double>(35.5)); // the tag replaces both
        QCOMPARE(orders[0].customerLong(), std::optional<double>(44.25));
        QCOMPARE(orders[0].items().size(), 2);
        QCOMPARE(orders[0].items()[0].food().name(), QStringLiteral("Pizza"));
        // The total comes from the lines, not from the total column of "10": 2 × 2500 + 1 × 12.5 =
        // 5012.5.
        QCOMPARE(orders[0].totalPrice(), 5012.5);
        // The type column is null here, so the type comes from the "[takeaway]" tag at the start
        // of the address. The address itself keeps the tag.
        QCOMPARE(orders[1].orderType(), std::optional<QString>("takeaway"));
        QCOMPARE(orders[1].address(), QStringLiteral("[takeaway] Main street"));
        // Orders with a created_at come newest first. The one without one sorts after all of them.
        QCOMPARE(orders[2].id(), QStringLiteral("none0003")); // no created_at: last
        QCOMPARE(orders[2].items().size(), 0);
    }

    void badRowsAreContainedAndNamed()
    {
        insertOrder(order("good0001", "Street", 3));
        // A GPS tag whose latitude "1.2.3" is not a number.
        insertOrder(order("bad00002", "[delivery] GPS(1.2.3,44.36)", 2));
        insertOrder(order("bad00003", "Street", 1).status("cooking"));
        // A line with neither food_id nor name. Its order bad00003 is then refused when read.
        backend().exec(QStringLiteral(
            "INSERT INTO order_items (order_id, food_id, name) VALUES ('bad00003', null, null)"));
        test::ConsoleCapture console;
        const QList<Order> orders = tavelo::waitFor(test::fetchActiveOrders());
        // Every row keeps its place; the two the rules refuse come as unreadable orders.
        QCOMPARE(orders.size(), 3);
        QCOMPARE(orders[0].id(), QStringLiteral("good0001"));
        QVERIFY(orders[0].isReadable());
        QCOMPARE(orders[1].id(), QStringLiteral("bad00002"));
        QCOMPARE(orders[2].id(), QStringLiteral("bad00003"));
        QVERIFY(!orders[1].isReadable());
        QVERIFY(!orders[2].isReadable());
        // Fields that could be read are still there on an unreadable order. Minute 2 gives 12:02
        // UTC.
        QCOMPARE(orders[1].createdAt(),
                 std::optional<QDateTime>(QDateTime(QDate(2026, 1, 1), QTime(12, 2), Qt::UTC)));
        QCOMPARE(console.lines().mid(0, 4),
                 QStringList({"📊 تم جلب 3 طلب من قاعدة البيانات",
                              "طلب: id=good0001, type=null, lat=null, long=null",
                              "طلب: id=bad00002, type=null, lat=null, long=null",
                              "طلب: id=bad00003, type=null, lat=null, long=null"}));
        // The warnings follow all the per-order lines, one for each unreadable order, in list
        // order. Each carries that order's readError text.
        QCOMPARE(console.lines().mid(4),
                 QStringList({"⚠️ تعذر قراءة الطلب bad00002: " + orders[1].readError(),
                              "⚠️ تعذر قراءة الطلب bad00003: " + orders[2].readError()}));
        // The error text names the bad value, or the column that was missing.
        QVERIFY2(orders[1].readError().contains(QLatin1String("1.2.3")), qPrintable(orders[1].readError()));
        QVERIFY2(orders[2].readError().contains(QLatin1String("food_id")), qPrintable(orders[2].readError()));
        // The unreadable order can still be rejected.
        tavelo::waitFor(repo()->deleteOrder(QStringLiteral("bad00003")));
        // The three active orders drop to two. No completed order was inserted in this test.
        QCOMPARE(count("orders"), QStringLiteral("2"));
    }

    void refusedReadReachesTheCallerSilently()
    {
        // Only the first GET on orders gets the 503. Any later read in the test would succeed.
        fault(R"({"table":"orders","method":"GET","status":503,"count":1})");
        test::ConsoleCapture console;
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(test::fetchActiveOrders()));
        // A failed read prints nothing, not even the count line. The caller gets the BackendError
        // alone.
        QCOMPARE(console.lines(), QStringList());
    }

    void otherStatusesAreWrittenAsGiven_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("cooking") << "cooking";
        // Only the exact text "completed" archives an order. "Completed" is written as a plain
        // status, so no record appears and the lines stay.
        QTest::newRow("Completed is not completed") << "Completed";
    }
    void otherStatusesAreWrittenAsGiven()
    {
        QFETCH(QString, status);
        insertOrder(order("a1b2c3d4", "Street"));
        insertLine("a1b2c3d4", "Tea", "500", 1);
        tavelo::waitFor(repo()->setStatus(QStringLiteral("a1b2c3d4"), status));
        // The status reaches the table exactly as it was passed, without being folded to another
        // case.
        QCOMPARE(backend().scalar("SELECT status FROM orders WHERE id = 'a1b2c3d4'"), status);
        // Exactly one update, of status alone.
        QCOMPARE(backend().query(QStringLiteral("SELECT status FROM _local.order_updates")),
                 QList<QStringList>({{status}}));
        QCOMPARE(count("order_items"), QStringLiteral("1"));
        QCOMPARE(count("order_records"), QStringLiteral("0"));
    }

    void changeThatTouchesNoRowFails()
    {
        // The order that exists must stay untouched while the calls on the missing id fail.
        insertOrder(order("here0001", "Street"));
        // Gone, or hidden by row security: either way nothing changed, and that is no success.
        QVERIFY_THROWS_EXCEPTION(
            supabase::BackendError,
            tavelo::waitFor(repo()->setStatus(QStringLiteral("gone0001"), QStringLiteral("cooking"))));
        // With the functions in place this goes through reject_order. After the next statement,
        // the same id goes through the stepwise delete, and both must refuse.
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(repo()->deleteOrder(QStringLiteral("gone0001"))));
        // The guard lives until the end of the slot. The functions come back even when a check
        // fails and the slot returns early.
        const auto stepwise = withoutFunctions();
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(repo()->deleteOrder(QStringLiteral("gone0001"))));
        QCOMPARE(count("orders"), QStringLiteral("1"));
    }

    void archivingWritesOneRecordAndRemovesTheOrder_data()
    {
        QTest::addColumn<QVariant>("address");
        QTest::addColumn<QVariant>("orderType");
        QTest::addColumn<QVariant>("recordType"); // null: the key is not sent
        QTest::addColumn<bool>("stepwise");       // a project without complete_order
        // Each of the five cases is added twice, once per path, so there are ten rows. The path
        // prefix keeps the row names apart.
        for (bool stepwise : {false, true}) {
            const char* way = stepwise ? "stepwise: " : "function: ";
            QTest::addRow("%stype from the address tag", way)
                << QVariant("[delivery] Street 5") << null << QVariant("delivery") << stepwise;
            QTest::addRow("%sno type anywhere", way) << QVariant("Street 5") << null << null << stepwise;
            QTest::addRow("%snull address", way) << null << null << null << stepwise;
            QTest::addRow("%scolumn wins over the tag", way)
                << QVariant("[takeaway] x") << QVariant("dinein") << QVariant("dinein") << stepwise;
            // A type column holding "" counts as a type and beats the tag. QString() and an empty
            // QString compare equal in Qt, so only the stepwise key check further down tells an
            // empty type that was sent from a key that was left out.
            QTest::addRow("%sempty column is a type", way)
                << QVariant("[takeaway] x") << QVariant("") << QVariant("") << stepwise;
        }
    }
    void archivingWritesOneRecordAndRemovesTheOrder()
    {
        QFETCH(QVariant, address);
        QFETCH(QVariant, orderType);
        QFETCH(QVariant, recordType);
        QFETCH(bool, stepwise);
        // decltype names the guard's type without calling withoutFunctions. The optional then
        // holds a guard for the stepwise rows only, and keeps it alive to the end of the slot.
        std::optional<decltype(withoutFunctions())> hidden;
        if (stepwise)
            hidden.emplace(withoutFunctions());
        // Minute 3 and a total column of 999. The record must copy both from the order, not work
        // them out again.
        insertOrder(order("f00dcafe", address, 3).type(orderType).status("cooking").total("999"));
        insertLine("f00dcafe", "Pizza", "2500", 2); // the lines add up to 5000, not 999
        insertLine("f00dcafe", "Tea", "500", 1);
        tavelo::waitFor(repo()->setStatus(QStringLiteral("f00dcafe"), QStringLiteral("completed")));

        QCOMPARE(count("orders"), QStringLiteral("0"));
        QCOMPARE(count("order_items"), QStringLiteral("0"));
        const auto rows = backend().query(
            QStringLiteral("SELECT id, customer_name, phone, address, status, total_price::text, "
                           "created_at = timestamptz '2026-01-01 12:03+00', order_type FROM order_records"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].mid(0, 3), QStringList({"f00dcafe", "Sara", "0770"}));
        QCOMPARE(rows[0][3], address.isNull() ? QString() : address.toString());
        QCOMPARE(rows[0][4], QStringLiteral("completed"));
        // The record keeps the order's total column of 999, not the 5000 that the lines add up to.
        QCOMPARE(rows[0][5], QStringLiteral("999"));
        QCOMPARE(rows[0][6], QStringLiteral("t")); // the order's time, not the archiving time
        QCOMPARE(rows[0][7], recordType.isNull() ? QString() : recordType.toString());

        // The logged query shows the console's own column list only when the console made the
        // insert, which is the stepwise path.
        if (!stepwise)
            return;
        // The keys as sent, in their order; order_type last and only when there is a type.
        const QString query = backend().scalar("SELECT query FROM _local.record_inserts");
        const QString keys = QStringLiteral(R"("id", "customer_name", "phone", "address", "status", )"
                                            R"("total_price", "created_at")");
        // With recordType "delivery" the query must hold the seven keys followed by "order_type"
        // inside the parentheses. With a null recordType it must hold the seven keys closed right
        // after "created_at".
        QVERIFY2(query.contains(u'(' + keys + (recordType.isNull() ? ")" : R"(, "order_type"))")),
                 qPrintable(query));
    }

    void recordWithoutOrderTypeWhenTheTableRefusesIt()
    {
        const auto stepwise = withoutFunctions();
        backend().exec(QStringLiteral("ALTER TABLE order_records DROP COLUMN order_type"));
        // Guards are destroyed in reverse order. This one puts the column back before the stepwise
        // guard renames the functions back.
        auto restore = qScopeGuard([this] {
            backend().exec(QStringLiteral("ALTER TABLE order_records ADD COLUMN order_type text"));
        });
        insertOrder(order("beefbeef", "[takeaway] Street").status("cooking"));
        // Completion still succeeds on a table without order_type. The record is written with the
        // other columns.
        tavelo::waitFor(repo()->setStatus(QStringLiteral("beefbeef"), QStringLiteral("completed")));
        QCOMPARE(backend().scalar("SELECT id FROM order_records"), QStringLiteral("beefbeef"));
        QCOMPARE(count("orders"), QStringLiteral("0"));
    }

    void failedTypedInsertKeepsTheType()
    {
        // One refused insert is no sign of a table without order_type: the retry keeps it.
        const auto stepwise = withoutFunctions();
        insertOrder(order("7e7e7e7e", "[dinein] Table 4").status("cooking"));
        // Only the first record insert is refused. The call below still succeeds, so the insert
        // was tried again within that one setStatus.
        fault(R"({"table":"order_records","method":"POST","status":503,"count":1})");
        tavelo::waitFor(repo()->setStatus(QStringLiteral("7e7e7e7e"), QStringLiteral("completed")));
        // The retried record still carries the type taken from the "[dinein]" tag.
        QCOMPARE(backend().query(QStringLiteral("SELECT id, order_type FROM order_records")),
                 QList<QStringList>({{"7e7e7e7e", "dinein"}}));
    }

    void secondRunDoesNotWriteASecondRecord()
    {
        // The first run writes the record and fails on the lines; the second finds the record,
        // also on a table whose id would take a second one.
        const auto stepwise = withoutFunctions();
        const auto noKey = withoutRecordKey();
        insertOrder(order("0badf00d", "[dinein] Table 4").status("cooking"));
        insertLine("0badf00d", "Tea", "500", 1);
        // Only the first delete of the lines is refused. The call below still completes.
        fault(R"({"table":"order_items","method":"DELETE","status":503,"count":1})");
        tavelo::waitFor(repo()->setStatus(QStringLiteral("0badf00d"), QStringLiteral("completed")));
        // The table would take a second row with the same id. So one logged insert is what shows
        // that the later run found the record and did not write it again.
        QCOMPARE(count("_local.record_inserts"), QStringLiteral("1"));
        QCOMPARE(count("order_records"), QStringLiteral("1"));
        QCOMPARE(backend().scalar("SELECT order_type FROM order_records WHERE id = '0badf00d'"),
                 QStringLiteral("dinein"));
        QCOMPARE(count("orders"), QStringLiteral("0"));
        QCOMPARE(count("order_items"), QStringLiteral("0"));
    }

    void failedSecondRunReachesTheCaller()
    {
        // Stepwise, on a table without a unique id: the record of the failed runs stays one,
        // also after staff press again once the backend answers.
        const auto stepwise = withoutFunctions();
        const auto noKey = withoutRecordKey();
        insertOrder(order("deadbeef", "Street").status("cooking"));
        insertLine("deadbeef", "Tea", "500", 1);
        // Both deletes of the order are refused. The call below gives up and throws.
        fault(R"({"table":"orders","method":"DELETE","status":503,"count":2})");
        QVERIFY_THROWS_EXCEPTION(
            supabase::BackendError,
            tavelo::waitFor(repo()->setStatus(QStringLiteral("deadbeef"), QStringLiteral("completed"))));
        // Lines went first in each run; the order stays; still one record.
        QCOMPARE(count("order_items"), QStringLiteral("0"));
        QCOMPARE(count("orders"), QStringLiteral("1"));
        QCOMPARE(count("order_records"), QStringLiteral("1"));
        // With the backend answering again, this run finds the record written before, deletes the
        // order, and adds no second record.
        tavelo::waitFor(repo()->setStatus(QStringLiteral("deadbeef"), QStringLiteral("completed")));
        QCOMPARE(count("orders"), QStringLiteral("0"));
        QCOMPARE(count("order_records"), QStringLiteral("1"));
    }

    void completionIsAllOrNothing()
    {
        // Without a unique id too: the function looks for the record itself.
        const auto noKey = withoutRecordKey();
        insertOrder(order("a11a11a1", "[takeaway] x").status("cooking"));
        insertLine("a11a11a1", "Tea", "500", 2);
        // Both complete_order calls are refused. The call below gives up and throws.
        fault(R"({"table":"rpc/complete_order","status":503,"count":2})");
        QVERIFY_THROWS_EXCEPTION(
            supabase::BackendError,
            tavelo::waitFor(repo()->setStatus(QStringLiteral("a11a11a1"), QStringLiteral("completed"))));
        // A refused complete_order leaves nothing half done: the status is still cooking, the
        // lines are there and no record exists.
        QCOMPARE(backend().scalar("SELECT status FROM orders"), QStringLiteral("cooking"));
        QCOMPARE(count("order_items"), QStringLiteral("1"));
        QCOMPARE(count("order_records"), QStringLiteral("0"));
        // Pressed again, and once more (a second console, or a reply lost on the way).
        tavelo::waitFor(repo()->setStatus(QStringLiteral("a11a11a1"), QStringLiteral("completed")));
        // The third call finds the order gone but its record present, and returns without error. A
        // missing order with no record fails instead, as completingAMissingOrderFails checks.
        tavelo::waitFor(repo()->setStatus(QStringLiteral("a11a11a1"), QStringLiteral("completed")));
        QCOMPARE(count("orders"), QStringLiteral("0"));
        QCOMPARE(count("order_items"), QStringLiteral("0"));
        QCOMPARE(backend().query(QStringLiteral("SELECT id, status, order_type FROM order_records")),
                 QList<QStringList>({{"a11a11a1", "completed", "takeaway"}}));
    }

    void rejectIsAllOrNothing()
    {
        insertOrder(order("b22b22b2", "Street"));
        insertLine("b22b22b2", "Tea", "500", 1);
        // A single refused reject_order call is enough to reach the caller.
        fault(R"({"table":"rpc/reject_order","status":503,"count":1})");
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(repo()->deleteOrder(QStringLiteral("b22b22b2"))));
        QCOMPARE(count("orders"), QStringLiteral("1"));
        QCOMPARE(count("order_items"), QStringLiteral("1"));
        tavelo::waitFor(repo()->deleteOrder(QStringLiteral("b22b22b2")));
        QCOMPARE(count("orders"), QStringLiteral("0"));
        QCOMPARE(count("order_items"), QStringLiteral("0"));
        // Rejecting deletes the order and its lines and writes no record, unlike completion.
        QCOMPARE(count("order_records"), QStringLiteral("0"));
    }

    void completingAMissingOrderFails_data()
    {
        QTest::addColumn<bool>("stepwise");
        QTest::newRow("function") << false;
        QTest::newRow("stepwise") << true;
    }
    void completingAMissingOrderFails()
    {
        QFETCH(bool, stepwise);
        std::optional<decltype(withoutFunctions())> hidden;
        if (stepwise)
            hidden.emplace(withoutFunctions());
        QVERIFY_THROWS_EXCEPTION(
            supabase::BackendError,
            tavelo::waitFor(repo()->setStatus(QStringLiteral("gone0000"), QStringLiteral("completed"))));
        // A failed completion of a missing order writes no record on either path.
        QCOMPARE(count("order_records"), QStringLiteral("0"));
    }

    void withoutServiceKeyAFailedChangeIsNoSuccess_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("faults");
        // The anonymous key may not write order_records, and its update changes no row.
        QTest::newRow("completed, refused record") << "completed" << QByteArray();
        // The change fails, and so does the plain update after it.
        QTest::newRow("cooking, refused updates")
            << "cooking" << QByteArray(R"({"table":"orders","method":"PATCH","status":503,"count":2})");
    }
    void withoutServiceKeyAFailedChangeIsNoSuccess()
    {
        QFETCH(QString, status);
        QFETCH(QByteArray, faults);
        // The console is connected here without a service client, as the next check makes sure.
        connectConsole(false);
        QVERIFY(!SupabaseManager::serviceClient());
        insertOrder(order("cafe0001", "[takeaway] x"));
        if (!faults.isEmpty())
            fault(faults);
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(repo()->setStatus(QStringLiteral("cafe0001"), status)));
        // Neither path changes the row, so the order is still pending.
        QCOMPARE(backend().scalar("SELECT status FROM orders WHERE id = 'cafe0001'"),
                 QStringLiteral("pending"));
        QCOMPARE(count("order_records"), QStringLiteral("0"));
    }

    void deleteOrderRemovesLinesFirst()
    {
        const auto stepwise = withoutFunctions();
        insertOrder(order("abcdef01", "Street"));
        insertLine("abcdef01", "Tea", "500", 1);
        insertLine("abcdef01", "Pizza", "2500", 1);
        // The order's deletion fails: its lines are gone already.
        fault(R"({"table":"orders","method":"DELETE","status":503,"count":1})");
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(repo()->deleteOrder(QStringLiteral("abcdef01"))));
        QCOMPARE(count("order_items"), QStringLiteral("0"));
        QCOMPARE(count("orders"), QStringLiteral("1"));
        // The lines' deletion fails: the order is not touched.
        insertLine("abcdef01", "Tea", "500", 1);
        // A refused delete of the lines stops the run before the order is touched.
        fault(R"({"table":"order_items","method":"DELETE","status":503,"count":1})");
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(repo()->deleteOrder(QStringLiteral("abcdef01"))));
        QCOMPARE(count("order_items"), QStringLiteral("1"));
        QCOMPARE(count("orders"), QStringLiteral("1"));
        // Both succeed: nothing left, no record.
        tavelo::waitFor(repo()->deleteOrder(QStringLiteral("abcdef01")));
        QCOMPARE(count("order_items"), QStringLiteral("0"));
        QCOMPARE(count("orders"), QStringLiteral("0"));
        QCOMPARE(count("order_records"), QStringLiteral("0"));
    }

    void fetchRecordsAsStoredNewestFirst()
    {
        // r2 has the latest created_at, r1 the earlier one, and r3 none.
        backend().exec(QStringLiteral(
            "INSERT INTO order_records (id, status, total_price, created_at, order_type) VALUES "
            "('r1', 'completed', 12.5, '2026-01-01 10:00+00', 'takeaway'),"
            "('r2', 'cancelled', 750, '2026-01-02 10:00+00', null),"
            "('r3', 'completed', 1, null, null)"));
        signInConsole(); // the shared client is enough
        test::ConsoleCapture console;
        const QList<QCborMap> records = tavelo::waitFor(test::fetchRecords());
        QCOMPARE(records.size(), 3);
        // Records come newest first, and r3, with no created_at, comes last.
        QCOMPARE(records[0].value(QStringLiteral("id")).toString(), QStringLiteral("r2"));
        QCOMPARE(records[0].value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        // total_price keeps its stored form: 750 is read as an integer and 12.5 as a double.
        QCOMPARE(records[0].value(QStringLiteral("total_price")).toInteger(), 750);
        QVERIFY(records[0].value(QStringLiteral("order_type")).isNull());
        QCOMPARE(records[1].value(QStringLiteral("total_price")).toDouble(), 12.5);
        QCOMPARE(records[2].value(QStringLiteral("id")).toString(), QStringLiteral("r3"));
        // Reading records prints nothing to the console.
        QCOMPARE(console.lines(), QStringList());
    }

    void noClientAtAll()
    {
        // The console has no client at all. Every call below must finish without error and do
        // nothing.
        test::connectConsole(nullptr, false);
        insertOrder(order("a1b2c3d4", "Street"));
        test::ConsoleCapture console;
        QCOMPARE(tavelo::waitFor(test::fetchActiveOrders()).size(), 0);
        QCOMPARE(tavelo::waitFor(test::fetchRecords()).size(), 0);
        // Both calls return without error, yet the backend is untouched: the order is still
        // pending.
        tavelo::waitFor(repo()->setStatus(QStringLiteral("a1b2c3d4"), QStringLiteral("completed")));
        tavelo::waitFor(repo()->deleteOrder(QStringLiteral("a1b2c3d4")));
        QCOMPARE(backend().scalar("SELECT status FROM orders"), QStringLiteral("pending"));

        // With no client, the watch ends instead of delivering lists.
        const std::unique_ptr<OrderWatch> watch = repo()->liveActiveOrders().listen();
        int ended = 0, delivered = 0;
        connect(watch.get(), &OrderWatch::ended, this, [&] { ++ended; });
        connect(watch.get(), &OrderWatch::ordersDelivered, this, [&] { ++delivered; });
        QTRY_COMPARE(ended, 1);
        QTest::qWait(200); // negative check: nothing follows the end
        QCOMPARE(ended, 1);
        QCOMPARE(delivered, 0);
        QCOMPARE(console.lines(), QStringList());
    }
};

// A QCoreApplication is enough: the waits and QTRY checks turn its event loop while the network
// replies and the watch's signals come in.
QTEST_GUILESS_MAIN(TestOrderRepository)
#include "tst_order_repository.moc"
