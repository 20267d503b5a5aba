// OrderRepository against the local backend: reads and their console lines, status changes,
// archiving, deletion, the order records, client choice.
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/order_repository.h"
#include "core/supabase_client.h"
#include "local_backend.h"
#include "models/row_format_error.h"
#include "supabase/backend_error.h"
#include "test_env.h"

#include <QTest>

using namespace tavelo;
using test::LocalBackend;

namespace {
const QVariant null;
}

class TestOrderRepository : public QObject {
    Q_OBJECT

    LocalBackend* m_backend = nullptr;
    OrderRepository m_repo;

    // created_at as an offset in minutes from a fixed time, or null.
    void insertOrder(const QString& id, const QVariant& address, const QVariant& orderType = null,
                     const QVariant& status = QStringLiteral("pending"), const QVariant& minutes = 0,
                     const QVariant& lat = null, const QVariant& lng = null, const QString& total = "10")
    {
        m_backend->exec(
            QStringLiteral("INSERT INTO orders (id, customer_name, phone, address, order_type, status, "
                           "customer_lat, customer_long, total_price, created_at) VALUES ($1, 'Sara', "
                           "'0770', $2, $3, $4, $5::float8, $6::float8, $7::numeric, "
                           "timestamptz '2026-01-01 12:00+00' + $8::int * interval '1 minute')"),
            {id, address, orderType, status, lat, lng, total, minutes});
    }
    void insertLine(const QString& orderId, const QString& name, const QString& price, int quantity)
    {
        m_backend->exec(QStringLiteral("INSERT INTO order_items (order_id, food_id, name, price, quantity) "
                                       "VALUES ($1, '7', $2, $3::numeric, $4::int)"),
                        {orderId, name, price, quantity});
    }
    QString count(const QString& sql) { return m_backend->scalar(sql); }
    void fault(const QByteArray& json) { m_backend->admin(QStringLiteral("faults/rest"), json); }

private slots:
    void initTestCase()
    {
        test::useScratchSettings();
        m_backend = &LocalBackend::shared();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->error()));
        // What the backend was asked to insert into order_records, column list included.
        for (const char* sql :
             {"CREATE TABLE IF NOT EXISTS _local.record_inserts (n serial, query text)",
              "CREATE OR REPLACE FUNCTION _local.log_record_insert() RETURNS trigger LANGUAGE plpgsql "
              "SECURITY DEFINER AS $$ "
              "BEGIN INSERT INTO _local.record_inserts (query) VALUES (current_query()); RETURN NEW; END $$",
              "DROP TRIGGER IF EXISTS log_insert ON public.order_records",
              "CREATE TRIGGER log_insert BEFORE INSERT ON public.order_records FOR EACH ROW "
              "EXECUTE FUNCTION _local.log_record_insert()"})
            m_backend->exec(QString::fromUtf8(sql));
    }
    void init()
    {
        m_backend->reset();
        m_backend->exec(QStringLiteral("TRUNCATE _local.record_inserts"));
        test::connectConsole(m_backend, true);
    }

    void fetchActiveOrdersNewestFirstWithConsoleLines()
    {
        insertOrder("old00001", "[takeaway] Main street", null, "pending", 1);
        insertOrder("new00002", "Street GPS(35.5,44.25)", "delivery", "cooking", 5, 33.1);
        insertOrder("none0003", null, null, "pending", null);
        insertOrder("done0004", "x", null, "completed", 9);
        insertLine("new00002", "Pizza", "2500", 2);
        insertLine("new00002", "Tea", "12.5", 1);
        test::ConsoleCapture console;
        const QList<Order> orders = tavelo::waitFor(m_repo.fetchActiveOrders());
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
        QCOMPARE(orders[0].totalPrice(), 5012.5);
        QCOMPARE(orders[1].orderType(), std::optional<QString>("takeaway"));
        QCOMPARE(orders[1].address(), QStringLiteral("[takeaway] Main street"));
        QCOMPARE(orders[2].id(), QStringLiteral("none0003")); // no created_at: last
        QCOMPARE(orders[2].items().size(), 0);
    }

    void badRowFailsAfterItsLines()
    {
        insertOrder("good0001", "Street", null, "pending", 2);
        insertOrder("bad00002", "GPS(1.2.3,44)", null, "pending", 1);
        test::ConsoleCapture console;
        QVERIFY_THROWS_EXCEPTION(RowFormatError, tavelo::waitFor(m_repo.fetchActiveOrders()));
        QCOMPARE(console.lines(), QStringList({"📊 تم جلب 2 طلب من قاعدة البيانات",
                                               "طلب: id=good0001, type=null, lat=null, long=null",
                                               "طلب: id=bad00002, type=null, lat=null, long=null"}));
    }

    void refusedReadReachesTheCallerSilently()
    {
        fault(R"({"table":"orders","method":"GET","status":503,"count":1})");
        test::ConsoleCapture console;
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(m_repo.fetchActiveOrders()));
        QCOMPARE(console.lines(), QStringList());
    }

    void otherStatusesAreWrittenAsGiven_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("cooking") << "cooking";
        QTest::newRow("Completed is not completed") << "Completed";
    }
    void otherStatusesAreWrittenAsGiven()
    {
        QFETCH(QString, status);
        insertOrder("a1b2c3d4", "Street");
        insertLine("a1b2c3d4", "Tea", "500", 1);
        tavelo::waitFor(m_repo.setStatus(QStringLiteral("a1b2c3d4"), status));
        QCOMPARE(count("SELECT status FROM orders WHERE id = 'a1b2c3d4'"), status);
        QCOMPARE(count("SELECT count(*) FROM order_items"), QStringLiteral("1"));
        QCOMPARE(count("SELECT count(*) FROM order_records"), QStringLiteral("0"));
    }

    void archivingWritesOneRecordAndRemovesTheOrder_data()
    {
        QTest::addColumn<QVariant>("address");
        QTest::addColumn<QVariant>("orderType");
        QTest::addColumn<QVariant>("recordType"); // null: the key is not sent
        QTest::newRow("type from the address tag")
            << QVariant("[delivery] Street 5") << null << QVariant("delivery");
        QTest::newRow("no type anywhere") << QVariant("Street 5") << null << null;
        QTest::newRow("null address") << null << null << null;
        QTest::newRow("column wins over the tag")
            << QVariant("[takeaway] x") << QVariant("dinein") << QVariant("dinein");
        QTest::newRow("empty column is a type") << QVariant("[takeaway] x") << QVariant("") << QVariant("");
    }
    void archivingWritesOneRecordAndRemovesTheOrder()
    {
        QFETCH(QVariant, address);
        QFETCH(QVariant, orderType);
        QFETCH(QVariant, recordType);
        insertOrder("f00dcafe", address, orderType, "cooking", 3, null, null, "999");
        insertLine("f00dcafe", "Pizza", "2500", 2); // the lines add up to 5000, not 999
        insertLine("f00dcafe", "Tea", "500", 1);
        tavelo::waitFor(m_repo.setStatus(QStringLiteral("f00dcafe"), QStringLiteral("completed")));

        QCOMPARE(count("SELECT count(*) FROM orders"), QStringLiteral("0"));
        QCOMPARE(count("SELECT count(*) FROM order_items"), QStringLiteral("0"));
        const auto rows = m_backend->query(
            QStringLiteral("SELECT id, customer_name, phone, address, status, total_price::text, "
                           "created_at = timestamptz '2026-01-01 12:03+00', order_type FROM order_records"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].mid(0, 3), QStringList({"f00dcafe", "Sara", "0770"}));
        QCOMPARE(rows[0][3], address.isNull() ? QString() : address.toString());
        QCOMPARE(rows[0][4], QStringLiteral("completed"));
        QCOMPARE(rows[0][5], QStringLiteral("999"));
        QCOMPARE(rows[0][6], QStringLiteral("t")); // the order's time, not the archiving time
        QCOMPARE(rows[0][7], recordType.isNull() ? QString() : recordType.toString());

        // The keys as sent, in their order; order_type last and only when there is a type.
        const QString query = count("SELECT query FROM _local.record_inserts");
        const QString keys = QStringLiteral(R"("id", "customer_name", "phone", "address", "status", )"
                                            R"("total_price", "created_at")");
        QVERIFY2(query.contains(u'(' + keys + (recordType.isNull() ? ")" : R"(, "order_type"))")),
                 qPrintable(query));
    }

    void recordWithoutOrderTypeWhenTheTableRefusesIt()
    {
        m_backend->exec(QStringLiteral("ALTER TABLE order_records DROP COLUMN order_type"));
        auto restore = qScopeGuard([this] {
            m_backend->exec(QStringLiteral("ALTER TABLE order_records ADD COLUMN order_type text"));
        });
        insertOrder("beefbeef", "[takeaway] Street", null, "cooking");
        tavelo::waitFor(m_repo.setStatus(QStringLiteral("beefbeef"), QStringLiteral("completed")));
        QCOMPARE(count("SELECT id FROM order_records"), QStringLiteral("beefbeef"));
        QCOMPARE(count("SELECT count(*) FROM orders"), QStringLiteral("0"));
    }

    void secondRunDoesNotWriteASecondRecord()
    {
        // The first run writes the record and fails on the lines; the second finds the record.
        insertOrder("0badf00d", "[dinein] Table 4", null, "cooking");
        insertLine("0badf00d", "Tea", "500", 1);
        fault(R"({"table":"order_items","method":"DELETE","status":503,"count":1})");
        tavelo::waitFor(m_repo.setStatus(QStringLiteral("0badf00d"), QStringLiteral("completed")));
        QCOMPARE(count("SELECT count(*) FROM _local.record_inserts"), QStringLiteral("1"));
        QCOMPARE(count("SELECT order_type FROM order_records WHERE id = '0badf00d'"),
                 QStringLiteral("dinein"));
        QCOMPARE(count("SELECT count(*) FROM orders"), QStringLiteral("0"));
        QCOMPARE(count("SELECT count(*) FROM order_items"), QStringLiteral("0"));
    }

    void failedSecondRunReachesTheCaller()
    {
        insertOrder("deadbeef", "Street", null, "cooking");
        insertLine("deadbeef", "Tea", "500", 1);
        fault(R"({"table":"orders","method":"DELETE","status":503,"count":2})");
        QVERIFY_THROWS_EXCEPTION(
            supabase::BackendError,
            tavelo::waitFor(m_repo.setStatus(QStringLiteral("deadbeef"), QStringLiteral("completed"))));
        // Lines went first in each run; the order stays; still one record.
        QCOMPARE(count("SELECT count(*) FROM order_items"), QStringLiteral("0"));
        QCOMPARE(count("SELECT count(*) FROM orders"), QStringLiteral("1"));
        QCOMPARE(count("SELECT count(*) FROM order_records"), QStringLiteral("1"));
    }

    void completingAMissingOrderFails()
    {
        QVERIFY_THROWS_EXCEPTION(
            supabase::BackendError,
            tavelo::waitFor(m_repo.setStatus(QStringLiteral("gone0000"), QStringLiteral("completed"))));
        QCOMPARE(count("SELECT count(*) FROM order_records"), QStringLiteral("0"));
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
        test::connectConsole(m_backend, false);
        QVERIFY(!SupabaseManager::serviceClient());
        insertOrder("cafe0001", "[takeaway] x");
        if (!faults.isEmpty())
            fault(faults);
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(m_repo.setStatus(QStringLiteral("cafe0001"), status)));
        QCOMPARE(count("SELECT status FROM orders WHERE id = 'cafe0001'"), QStringLiteral("pending"));
        QCOMPARE(count("SELECT count(*) FROM order_records"), QStringLiteral("0"));
    }

    void deleteOrderRemovesLinesFirst()
    {
        insertOrder("abcdef01", "Street");
        insertLine("abcdef01", "Tea", "500", 1);
        insertLine("abcdef01", "Pizza", "2500", 1);
        // The order's deletion fails: its lines are gone already.
        fault(R"({"table":"orders","method":"DELETE","status":503,"count":1})");
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(m_repo.deleteOrder(QStringLiteral("abcdef01"))));
        QCOMPARE(count("SELECT count(*) FROM order_items"), QStringLiteral("0"));
        QCOMPARE(count("SELECT count(*) FROM orders"), QStringLiteral("1"));
        // The lines' deletion fails: the order is not touched.
        insertLine("abcdef01", "Tea", "500", 1);
        fault(R"({"table":"order_items","method":"DELETE","status":503,"count":1})");
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError,
                                 tavelo::waitFor(m_repo.deleteOrder(QStringLiteral("abcdef01"))));
        QCOMPARE(count("SELECT count(*) FROM order_items"), QStringLiteral("1"));
        QCOMPARE(count("SELECT count(*) FROM orders"), QStringLiteral("1"));
        // Both succeed: nothing left, no record.
        tavelo::waitFor(m_repo.deleteOrder(QStringLiteral("abcdef01")));
        QCOMPARE(count("SELECT count(*) FROM order_items"), QStringLiteral("0"));
        QCOMPARE(count("SELECT count(*) FROM orders"), QStringLiteral("0"));
        QCOMPARE(count("SELECT count(*) FROM order_records"), QStringLiteral("0"));
    }

    void fetchRecordsAsStoredNewestFirst()
    {
        m_backend->exec(QStringLiteral(
            "INSERT INTO order_records (id, status, total_price, created_at, order_type) VALUES "
            "('r1', 'completed', 12.5, '2026-01-01 10:00+00', 'takeaway'),"
            "('r2', 'cancelled', 750, '2026-01-02 10:00+00', null),"
            "('r3', 'completed', 1, null, null)"));
        test::connectConsole(m_backend, false); // the shared client is enough
        test::ConsoleCapture console;
        const QList<QCborMap> records = tavelo::waitFor(m_repo.fetchRecords());
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].value(QStringLiteral("id")).toString(), QStringLiteral("r2"));
        QCOMPARE(records[0].value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        QCOMPARE(records[0].value(QStringLiteral("total_price")).toInteger(), 750);
        QVERIFY(records[0].value(QStringLiteral("order_type")).isNull());
        QCOMPARE(records[1].value(QStringLiteral("total_price")).toDouble(), 12.5);
        QCOMPARE(records[2].value(QStringLiteral("id")).toString(), QStringLiteral("r3"));
        QCOMPARE(console.lines(), QStringList());
    }

    void noClientAtAll()
    {
        test::connectConsole(nullptr, false);
        insertOrder("a1b2c3d4", "Street");
        test::ConsoleCapture console;
        QCOMPARE(tavelo::waitFor(m_repo.fetchActiveOrders()).size(), 0);
        QCOMPARE(tavelo::waitFor(m_repo.fetchRecords()).size(), 0);
        tavelo::waitFor(m_repo.setStatus(QStringLiteral("a1b2c3d4"), QStringLiteral("completed")));
        tavelo::waitFor(m_repo.deleteOrder(QStringLiteral("a1b2c3d4")));
        QCOMPARE(count("SELECT status FROM orders"), QStringLiteral("pending"));

        const std::unique_ptr<OrderWatch> watch = m_repo.liveActiveOrders().listen();
        int ended = 0, delivered = 0;
        connect(watch.get(), &OrderWatch::ended, this, [&] { ++ended; });
        connect(watch.get(), &OrderWatch::ordersDelivered, this, [&] { ++delivered; });
        QTRY_COMPARE(ended, 1);
        QTest::qWait(200);
        QCOMPARE(ended, 1);
        QCOMPARE(delivered, 0);
        QCOMPARE(console.lines(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestOrderRepository)
#include "tst_order_repository.moc"
