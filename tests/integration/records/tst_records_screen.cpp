// The order records read and the records page's state against the local backend: order,
// columns as stored, no client, a failed read that keeps the page loading, a page left early.
#include "admin/screens/admin_records_screen.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/order_repository.h"
#include "core/supabase_client.h"
#include "supabase/backend_error.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavelo;

class TestRecordsScreen : public test::BackendFixture {
    Q_OBJECT

    void insertRecord(const QString& id, const QVariant& createdAt, const QVariant& total,
                      const QVariant& status)
    {
        backend().exec(QStringLiteral("INSERT INTO order_records (id, customer_name, phone, address, status, "
                                      "total_price, created_at, order_type) VALUES ($1, 'Ali', '0770', "
                                      "'[delivery] Street 5', $4, $3::numeric, $2::timestamptz, NULL)"),
                       {id, createdAt, total, status});
    }
    void failReads(int status, int delayMs = 0)
    {
        fault(QStringLiteral(R"({"table":"order_records","method":"GET","status":%1,"delay_ms":%2})")
                  .arg(status)
                  .arg(delayMs)
                  .toUtf8());
    }

private slots:
    void init()
    {
        BackendFixture::init();
        insertRecord("r-old", "2024-03-05T10:00:00+00:00", "750", "completed");
        insertRecord("r-none", QVariant(), QVariant(), QVariant());
        insertRecord("r-new", "2024-03-05T17:07:09.123456+03:00", "12.5", "cancelled");
    }

    void recordsComeNewestFirstAsStored_data()
    {
        QTest::addColumn<bool>("serviceKey");
        QTest::newRow("service key") << true;
        QTest::newRow("staff signed in") << false;
    }
    void recordsComeNewestFirstAsStored()
    {
        QFETCH(bool, serviceKey);
        if (serviceKey)
            connectConsole(true);
        else
            signInConsole();
        test::ConsoleCapture console;
        const QList<QCborMap> rows = tavelo::waitFor(OrderRepository().fetchRecords());
        QCOMPARE(rows.size(), 3);
        QStringList ids;
        for (const QCborMap& row : rows)
            ids.append(row.value(QStringLiteral("id")).toString());
        QCOMPARE(ids, QStringList({"r-new", "r-old", "r-none"}));
        // Every column, values unconverted.
        const QCborMap first = rows.first();
        QCOMPARE(first.size(), 8);
        QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        QCOMPARE(first.value(QStringLiteral("total_price")).toDouble(), 12.5);
        QCOMPARE(first.value(QStringLiteral("address")).toString(), QStringLiteral("[delivery] Street 5"));
        QVERIFY(first.value(QStringLiteral("order_type")).isNull());
        QVERIFY(rows.last().value(QStringLiteral("created_at")).isNull());
        QVERIFY(console.lines().isEmpty());
    }

    void noClientGivesNoRecords()
    {
        test::connectConsole(nullptr, false);
        QVERIFY(tavelo::waitFor(OrderRepository().fetchRecords()).isEmpty());
        AdminRecordsScreenState page;
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.count(), 0);
    }

    void pageShowsTheRecords()
    {
        AdminRecordsScreenState page;
        QVERIFY(page.loading());
        QSignalSpy loaded(&page, &AdminRecordsScreenState::loadingChanged);
        QVERIFY(loaded.wait(10000));
        QVERIFY(!page.loading());
        QCOMPARE(page.count(), 3);
        const RecordListModel* model = page.records();
        auto text = [&](int row, int role) {
            return model->data(model->index(row), role).toString();
        };
        QCOMPARE(text(0, RecordListModel::TableNumberRole), QStringLiteral("#r-new..."));
        QCOMPARE(text(0, RecordListModel::CardNumberRole), QStringLiteral("طلب #r-new.."));
        QCOMPARE(text(0, RecordListModel::DateTextRole), QStringLiteral("2024-03-05 14:07:09"));
        QCOMPARE(text(0, RecordListModel::AmountTextRole), QStringLiteral("12.5 IQD"));
        QCOMPARE(text(0, RecordListModel::StatusLabelRole), QStringLiteral("ملغي"));
        QCOMPARE(text(1, RecordListModel::DateTextRole), QStringLiteral("2024-03-05 10:00:00"));
        QCOMPARE(text(1, RecordListModel::AmountTextRole), QStringLiteral("750 IQD"));
        QCOMPARE(text(2, RecordListModel::DateTextRole), QStringLiteral("-"));
        QCOMPARE(text(2, RecordListModel::AmountTextRole), QStringLiteral("0 IQD"));
        QCOMPARE(text(2, RecordListModel::StatusLabelRole), QStringLiteral("مكتمل"));
    }

    void failedReadIsShownAndRetried()
    {
        failReads(503);
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(OrderRepository().fetchRecords()));

        // Never an endless spinner: the page says the read failed, and why on the console.
        test::ConsoleCapture console;
        auto page = std::make_unique<AdminRecordsScreenState>();
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->failed());
        QCOMPARE(page->count(), 0);
        const QStringList reasons = console.startingWith(QStringLiteral("❌ تعذر تحميل سجل الطلبات: "));
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons.first().contains(QLatin1String("503")), qPrintable(reasons.first()));

        // Retried from the page once the backend answers.
        clearFaults();
        page->retry();
        QVERIFY(page->loading());
        QVERIFY(!page->failed());
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->failed());
        QCOMPARE(page->count(), 3);

        // And the page chosen again reads again.
        page = std::make_unique<AdminRecordsScreenState>();
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->count(), 3);
    }

    void pageLeftDuringTheRead()
    {
        // The page's own first read ends before the slow one starts, so nothing is still in
        // flight when the test process exits.
        auto page = std::make_unique<AdminRecordsScreenState>();
        QTRY_VERIFY(!page->loading());
        fault(R"({"table":"order_records","delay_ms":500})");
        auto task = page->_load();
        page.reset();
        tavelo::waitFor(std::move(task)); // completes without touching the page
    }
};

QTEST_MAIN(TestRecordsScreen)
#include "tst_records_screen.moc"
