// The order records read and the records page's state against the local backend: order,
// columns as stored, no client, pages under the row cap, failed reads shown and retried, a
// page left early.
#include "admin/screens/records/admin_records_screen.h"
#include "admin/screens/records/records_csv.h"
#include "admin/services/app_context.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/order_repository.h"
#include "core/supabase_manager.h"
#include "fakes.h"
#include "model_check.h"
#include "platform/platform.h"
#include "supabase/backend_error.h"
#include "test_env.h"

#include <QFile>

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
        fault(QStringLiteral(R"({"table":"rpc/order_records_page","status":%1,"delay_ms":%2})")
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
        const QList<QCborMap> rows = tavelo::waitFor(test::fetchRecords());
        QCOMPARE(rows.size(), 3);
        QStringList ids;
        for (const QCborMap& row : rows)
            ids.append(row.value(QStringLiteral("id")).toString());
        QCOMPARE(ids, QStringList({"r-new", "r-old", "r-none"}));
        // Every column, values unconverted.
        const QCborMap first = rows.first();
        QCOMPARE(first.size(), 11); // with completed_at, completed_by and the snapshot
        QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
        QCOMPARE(first.value(QStringLiteral("total_price")).toDouble(), 12.5);
        QCOMPARE(first.value(QStringLiteral("address")).toString(), QStringLiteral("[delivery] Street 5"));
        QVERIFY(first.value(QStringLiteral("order_type")).isNull());
        QVERIFY(rows.last().value(QStringLiteral("created_at")).isNull());
        QVERIFY(console.lines().isEmpty());
    }

    // The page lists every record of a table larger than the backend's cap on rows per
    // request, newest first, as the views ask for more; rows added meanwhile, above and below
    // where the list has got to, neither repeat nor vanish.
    void everyRecordPageByPage()
    {
        backend().exec(QStringLiteral("DELETE FROM order_records"));
        // 2,500 records a minute apart, some sharing a moment, odd values among them, and a
        // tail without created_at.
        backend().exec(QStringLiteral(
            "INSERT INTO order_records (id, status, total_price, created_at) "
            "SELECT 'p' || lpad(n::text, 5, '0'), CASE WHEN n % 7 = 0 THEN 'cancelled' WHEN n % 11 = 0 "
            "THEN NULL ELSE 'completed' END, CASE WHEN n % 13 = 0 THEN NULL ELSE n END, "
            "CASE WHEN n <= 20 THEN NULL ELSE timestamptz '2026-01-01 00:00+00' + (n / 2) * interval "
            "'1 minute' END FROM generate_series(1, 2500) AS n"));
        AdminRecordsScreenState page(test::context());
        test::checkModel(page.records());
        page.setPeriod(AdminRecordsScreenState::AllTime);
        QTRY_VERIFY(!page.loading());
        QVERIFY(!page.failed());
        RecordListModel* model = page.records();
        const int firstPage = page.count();
        QVERIFY2(firstPage > 0 && firstPage < 2500, qPrintable(QString::number(firstPage)));

        // Newer rows come in (they belong to a later visit) and one older than the rows read.
        backend().exec(QStringLiteral(
            "INSERT INTO order_records (id, status, total_price, created_at) SELECT 'new' || n, "
            "'completed', 1, now() FROM generate_series(1, 150) AS n"));
        backend().exec(QStringLiteral("INSERT INTO order_records (id, status, total_price, created_at) "
                                      "VALUES ('p00100x', 'completed', 5, '2026-01-01 00:50+00')"));

        // As a view does when it nears the end.
        while (!page.complete()) {
            const int before = page.count();
            page.loadMore();
            QVERIFY(page.pageLoading());
            page.loadMore(); // one page at a time
            QTRY_VERIFY(!page.pageLoading());
            QVERIFY(!page.pageFailed());
            QVERIFY(page.count() - before <= RecordsRepository::kRecordPageSize);
        }
        QCOMPARE(page.count(), 2501);
        QStringList ids;
        for (const QCborMap& row : model->rows())
            ids.append(row.value(QStringLiteral("id")).toString());
        QStringList expected;
        for (int n = 2500; n > 20; --n) {
            expected.append(QStringLiteral("p%1").arg(n, 5, 10, QLatin1Char('0')));
            if (n == 100)
                expected.append(QStringLiteral("p00100x")); // same moment as p00100 and p00101
        }
        for (int n = 20; n >= 1; --n)
            expected.append(QStringLiteral("p%1").arg(n, 5, 10, QLatin1Char('0')));
        // Within one moment ids descend: p00101, p00100x, p00100.
        expected.removeOne(QStringLiteral("p00100x"));
        expected.insert(expected.indexOf(QStringLiteral("p00100")), QStringLiteral("p00100x"));
        QCOMPARE(ids, expected);
        const int last = page.count() - 1;
        QCOMPARE(model->data(model->index(last), RecordListModel::DateTextRole).toString(),
                 QStringLiteral("-"));

        // The backend caps one read at 1,000 rows, as a hosted project does; the whole
        // history still comes through, a page at a time.
        const QCborArray capped =
            tavelo::waitFor(test::context().readClient()->from(QStringLiteral("order_records")).execute());
        QCOMPARE(capped.size(), 1000);
        QCOMPARE(tavelo::waitFor(test::fetchRecords()).size(), 2651);
    }

    // A later page that fails keeps the rows read so far and is read again on retry.
    void failedPageKeepsTheRowsAndIsRetried()
    {
        backend().exec(QStringLiteral(
            "INSERT INTO order_records (id, status, total_price, created_at) SELECT 'q' || lpad(n::text, 4, "
            "'0'), 'completed', n, timestamptz '2025-01-01 00:00+00' + n * interval '1 minute' FROM "
            "generate_series(1, 250) AS n"));
        AdminRecordsScreenState page(test::context());
        page.setPeriod(AdminRecordsScreenState::AllTime);
        QTRY_VERIFY(!page.loading());
        const int firstPage = page.count();
        QCOMPARE(firstPage, RecordsRepository::kRecordPageSize);

        fault(R"({"table":"rpc/order_records_page","status":503,"count":1})");
        test::ConsoleCapture console;
        page.loadMore();
        QTRY_VERIFY(!page.pageLoading());
        QVERIFY(page.pageFailed());
        QVERIFY(!page.failed());
        QCOMPARE(page.count(), firstPage);
        page.loadMore(); // no endless retries as the view scrolls: only the retry reads again
        QVERIFY(!page.pageLoading());
        const QStringList reasons = console.startingWith(QStringLiteral("❌ تعذر تحميل سجل الطلبات: "));
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons.first().contains(QLatin1String("503")), qPrintable(reasons.first()));

        page.retry();
        QVERIFY(page.pageLoading());
        QTRY_VERIFY(!page.pageLoading());
        QVERIFY(!page.pageFailed());
        QCOMPARE(page.count(), 2 * firstPage);
        while (!page.complete()) {
            page.loadMore();
            QTRY_VERIFY(!page.pageLoading());
        }
        QCOMPARE(page.count(), 253);
        QCOMPARE(page.records()->rows().at(firstPage).value(QStringLiteral("id")).toString(),
                 QStringLiteral("q0150"));
    }

    // Each filter reaches the list and the summary alike; the summary's figures as the page
    // shows them. Records of today and yesterday, of each type, one cancelled.
    void filtersReachListAndSummary_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("figures"); // completed, cancelled, revenue
        const int today = AdminRecordsScreenState::Today;
        QTest::newRow("today") << today << ""
                               << ""
                               << "" << QStringList{"t4", "t3", "t2", "t1"}
                               << QStringList{"3", "1", "3500 IQD"};
        QTest::newRow("yesterday") << int(AdminRecordsScreenState::Yesterday) << ""
                                   << ""
                                   << "" << QStringList{"y1"} << QStringList{"1", "0", "9000 IQD"};
        QTest::newRow("takeaway by the address tag")
            << today << "takeaway"
            << ""
            << "" << QStringList{"t2"} << QStringList{"1", "0", "1000 IQD"};
        QTest::newRow("unknown type") << today << "unknown"
                                      << ""
                                      << "" << QStringList{"t4"} << QStringList{"0", "1", "0 IQD"};
        QTest::newRow("cancelled") << today << ""
                                   << "cancelled"
                                   << "" << QStringList{"t4"} << QStringList{"0", "1", "0 IQD"};
        QTest::newRow("completed") << today << ""
                                   << "completed"
                                   << "" << QStringList{"t3", "t2", "t1"}
                                   << QStringList{"3", "0", "3500 IQD"};
        QTest::newRow("name, any case") << today << ""
                                        << ""
                                        << "zAiN" << QStringList{"t3"} << QStringList{"1", "0", "2000 IQD"};
        QTest::newRow("phone") << today << ""
                               << ""
                               << "0771" << QStringList{"t2"} << QStringList{"1", "0", "1000 IQD"};
        QTest::newRow("id prefix") << today << ""
                                   << ""
                                   << "t1" << QStringList{"t1"} << QStringList{"1", "0", "500 IQD"};
        QTest::newRow("percent is literal") << today << ""
                                            << ""
                                            << "50%" << QStringList{"t4"} << QStringList{"0", "1", "0 IQD"};
        QTest::newRow("underscore is literal") << today << ""
                                               << ""
                                               << "a_b" << QStringList{} << QStringList{"0", "0", "0 IQD"};
        QTest::newRow("every record")
            << int(AdminRecordsScreenState::AllTime) << ""
            << ""
            << "" << QStringList{"t4", "t3", "t2", "t1", "y1", "r-new", "r-old", "r-none"}
            << QStringList{"6", "2", "13250 IQD"};
    }
    void filtersReachListAndSummary()
    {
        QFETCH(int, period);
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, figures);
        backend().exec(QStringLiteral(
            "INSERT INTO order_records (id, customer_name, phone, address, status, total_price, created_at, "
            "order_type) VALUES "
            "('t1', 'Ali', '0770', 'Street', 'completed', 500, now() - interval '4 seconds', 'delivery'),"
            "('t2', 'Huda', '0771', '[takeaway] Street', NULL, 1000, now() - interval '3 seconds', NULL),"
            "('t3', 'Zainab', '0772', 'Table 5', 'completed', 2000, now() - interval '2 seconds', 'dinein'),"
            "('t4', 'Omar 50%', '0773', 'Street', 'cancelled', 800, now() - interval '1 second', 'drone'),"
            "('y1', 'Ali', '0770', 'Street', 'completed', 9000, now() - interval '1 day', 'delivery')"));
        AdminRecordsScreenState page(test::context());
        page.setPeriod(AdminRecordsScreenState::Period(period));
        page.setKind(kind);
        page.setStatus(status);
        page.setSearch(search);
        QTRY_VERIFY(!page.loading() && !page.summary()->loading());
        while (!page.complete()) {
            page.loadMore();
            QTRY_VERIFY(!page.pageLoading());
        }
        QStringList listed;
        for (const QCborMap& row : page.records()->rows())
            listed.append(row.value(QStringLiteral("id")).toString());
        QCOMPARE(listed, ids);
        const RecordsSummary* summary = page.summary();
        QVERIFY2(!summary->failed(), qPrintable(summary->reason()));
        QCOMPARE((QStringList{summary->completedText(), summary->cancelledText(), summary->revenueText()}),
                 figures);
    }

    // A failed summary shows "-" in every figure with the reason; the list is not held up.
    void failedSummaryShowsDashes()
    {
        fault(R"({"table":"rpc/order_records_summary","status":503})");
        test::ConsoleCapture console;
        AdminRecordsScreenState page(test::context());
        page.setPeriod(AdminRecordsScreenState::AllTime);
        QTRY_VERIFY(!page.loading() && !page.summary()->loading());
        QCOMPARE(page.count(), 3);
        const RecordsSummary* summary = page.summary();
        QVERIFY(summary->failed());
        QVERIFY2(summary->reason().contains(QLatin1String("503")), qPrintable(summary->reason()));
        QCOMPARE((QStringList{summary->completedText(), summary->cancelledText(), summary->revenueText()}),
                 (QStringList{"-", "-", "-"}));
        QCOMPARE(summary->kinds().first().toMap().value(QStringLiteral("count")).toString(),
                 QStringLiteral("-"));
        // Once: today's summary, read as the page opened and then superseded, says nothing.
        QCOMPARE(console.startingWith(QStringLiteral("❌ تعذر حساب ملخص السجلات: ")).size(), 1);
    }

    // An answer to an older filter that comes late is dropped.
    void lateAnswerOfAnOlderFilterIsDropped()
    {
        AdminRecordsScreenState page(test::context());
        test::checkModel(page.records());
        page.setPeriod(AdminRecordsScreenState::AllTime);
        QTRY_VERIFY(!page.loading());
        fault(R"({"table":"rpc/order_records_page","delay_ms":800,"count":1})");
        page.setStatus(QStringLiteral("completed")); // slow
        page.setStatus(QStringLiteral("cancelled")); // quick
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.count(), 1);
        QTest::qWait(1000); // negative check: the slow answer comes meanwhile and changes nothing
        QCOMPARE(page.count(), 1);
        QCOMPARE(page.records()->rows().first().value(QStringLiteral("id")).toString(),
                 QStringLiteral("r-new"));
    }

    // The filtered records to the file named in the save dialog, every page of them; a
    // cancelled dialog writes nothing; a failed page or a cancel leaves no file, not half a one.
    void exportWritesTheFilteredRecords_data()
    {
        QTest::addColumn<QString>("ending"); // "done", "no file chosen", "page fails", "cancelled"
        QTest::newRow("done") << "done";
        QTest::newRow("no file chosen") << "no file chosen";
        QTest::newRow("page fails") << "page fails";
        QTest::newRow("cancelled") << "cancelled";
    }
    void exportWritesTheFilteredRecords()
    {
        QFETCH(QString, ending);
        // Only these records, read over every period: the count must not depend on the hour the
        // test runs at (38 minutes back from just after midnight are mostly yesterday).
        backend().exec(QStringLiteral("DELETE FROM order_records"));
        backend().exec(QStringLiteral(
            "INSERT INTO order_records (id, customer_name, status, total_price, created_at) SELECT "
            "'x' || lpad(n::text, 4, '0'), 'Ali, \"the\" cook', CASE WHEN n % 5 = 0 THEN 'cancelled' ELSE "
            "'completed' END, n, now() - n * interval '1 second' FROM generate_series(1, 2300) AS n"));
        test::FakeFilePicker picker;
        Platform::setFilePicker(&picker);
        const QString path = test::scratchDir() + QStringLiteral("/records-export.csv");
        QFile::remove(path);
        picker.saveAnswer = ending == QLatin1String("no file chosen") ? QString() : path;

        AdminRecordsScreenState page(test::context());
        page.setPeriod(AdminRecordsScreenState::AllTime);
        page.setStatus(QStringLiteral("completed")); // the completed: 1,840 of them
        QTRY_VERIFY(!page.loading() && !page.summary()->loading());
        if (ending == QLatin1String("page fails"))
            fault(R"({"table":"rpc/order_records_page","status":503,"count":1})");
        if (ending == QLatin1String("cancelled"))
            fault(R"({"table":"rpc/order_records_page","delay_ms":300,"count":1})");
        page.exportRecords();
        QTRY_COMPARE(picker.saveCalls, 1);
        QCOMPARE(picker.lastPatterns, QStringList{"*.csv"});
        QCOMPARE(picker.lastSuggestedName, QStringLiteral("سجل-الطلبات.csv"));
        if (ending == QLatin1String("no file chosen")) {
            QVERIFY(!page.exporting());
            QVERIFY(!QFile::exists(path));
            Platform::setFilePicker(nullptr);
            return;
        }
        QVERIFY(page.exporting());
        QCOMPARE(page.exportTotal(), 1840);
        if (ending == QLatin1String("cancelled"))
            page.cancelExport();
        QTRY_VERIFY(!page.exporting());
        Platform::setFilePicker(nullptr);
        if (ending != QLatin1String("done")) {
            QVERIFY(!QFile::exists(path));
            QCOMPARE(page.exportMessage(),
                     ending == QLatin1String("cancelled")
                         ? QStringLiteral("أُلغي التصدير")
                         : QStringLiteral("تعذر التصدير: "
                                          "BackendError(status: 503, code: XX000, message: "
                                          "injected failure, details: , hint: )"));
            return;
        }
        QCOMPARE(page.exportMessage(), QStringLiteral("تم تصدير 1840 سجل"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.startsWith(recordsCsvHeader()));
        const QList<QByteArray> lines = content.mid(recordsCsvHeader().size()).split('\n');
        QCOMPARE(lines.size(), 1841); // and the empty rest after the last line end
        QVERIFY(lines.first().startsWith("x0001,"));
        QVERIFY2(lines.first().endsWith(",\"Ali, \"\"the\"\" cook\",,,,completed,1\r"),
                 lines.first().constData());
        QVERIFY(lines.at(1839).startsWith("x2299,"));
    }

    void noClientGivesNoRecords()
    {
        test::connectConsole(nullptr, false);
        QVERIFY(tavelo::waitFor(test::fetchRecords()).isEmpty());
        AdminRecordsScreenState page(test::context());
        page.setPeriod(AdminRecordsScreenState::AllTime);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.count(), 0);
    }

    void pageShowsTheRecords()
    {
        // The page opens on the whole history, not on today's records.
        AdminRecordsScreenState page(test::context());
        QCOMPARE(page.period(), AdminRecordsScreenState::AllTime);
        QVERIFY(page.loading());
        QTRY_VERIFY(!page.loading());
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

    // "No records in this period" while older records exist; "no previous records" for an
    // empty history, whatever the filter.
    void emptyTextTellsAnEmptyPeriodFromAnEmptyHistory_data()
    {
        QTest::addColumn<bool>("history");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("expected");
        const QString none = QStringLiteral("لا توجد سجلات سابقة");
        const QString period = QStringLiteral("لا توجد سجلات في هذه الفترة");
        QTest::newRow("empty history, every record")
            << false << int(AdminRecordsScreenState::AllTime) << "" << none;
        QTest::newRow("empty history, today") << false << int(AdminRecordsScreenState::Today) << "" << none;
        QTest::newRow("older records, today") << true << int(AdminRecordsScreenState::Today) << "" << period;
        QTest::newRow("older records, yesterday")
            << true << int(AdminRecordsScreenState::Yesterday) << "" << period;
        QTest::newRow("records, a search that finds none")
            << true << int(AdminRecordsScreenState::AllTime) << "zzz-none" << period;
    }
    void emptyTextTellsAnEmptyPeriodFromAnEmptyHistory()
    {
        QFETCH(bool, history);
        QFETCH(int, period);
        QFETCH(QString, search);
        QFETCH(QString, expected);
        if (!history)
            backend().exec(QStringLiteral("DELETE FROM order_records"));
        AdminRecordsScreenState page(test::context());
        QTRY_VERIFY(!page.loading());
        page.setPeriod(AdminRecordsScreenState::Period(period));
        page.setSearch(search);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.count(), 0);
        QTRY_COMPARE(page.emptyText(), expected);
    }

    // A page left open on "today" past midnight shows the new day, and "yesterday" moves too.
    void relativePeriodsFollowTheClock()
    {
        test::FixedClock clock;
        clock.local = QDateTime(QDate(2026, 5, 10), QTime(23, 59, 30));
        test::Installed<Clock> installed(&clock, &Platform::setClock);
        backend().exec(QStringLiteral("DELETE FROM order_records"));
        const QDateTime evening(QDate(2026, 5, 10), QTime(21, 0));
        insertRecord("r-evening", evening.toUTC().toString(Qt::ISODate), "100", "completed");

        AdminRecordsScreenState page(test::context());
        page.setPeriod(AdminRecordsScreenState::Today);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.count(), 1);
        QCOMPARE(page.filter().from, QDate(2026, 5, 10).startOfDay());

        // The same day: nothing is read again.
        clock.local = clock.local.addSecs(20);
        page._followClock();
        QVERIFY(!page.loading());

        clock.local = QDateTime(QDate(2026, 5, 11), QTime(0, 0, 10));
        page._followClock();
        QCOMPARE(page.filter().from, QDate(2026, 5, 11).startOfDay());
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.count(), 0);
        QCOMPARE(page.emptyText(), QStringLiteral("لا توجد سجلات في هذه الفترة"));

        page.setPeriod(AdminRecordsScreenState::Yesterday);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.count(), 1);

        // A chosen range stays as chosen.
        page.setCustomRange(QDate(2026, 5, 10), QDate(2026, 5, 10));
        QTRY_VERIFY(!page.loading());
        clock.local = QDateTime(QDate(2026, 5, 12), QTime(0, 0, 10));
        page._followClock();
        QCOMPARE(page.filter().from, QDate(2026, 5, 10).startOfDay());
        QVERIFY(!page.loading());
    }

    void failedReadIsShownAndRetried()
    {
        failReads(503);
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(test::fetchRecords()));

        // Never an endless spinner: the page says the read failed, and why on the console.
        test::ConsoleCapture console;
        auto page = std::make_unique<AdminRecordsScreenState>(test::context());
        page->setPeriod(AdminRecordsScreenState::AllTime);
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
        page = std::make_unique<AdminRecordsScreenState>(test::context());
        page->setPeriod(AdminRecordsScreenState::AllTime);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->count(), 3);
    }

    void pageLeftDuringTheRead()
    {
        // The page's own first read ends before the slow one starts, so nothing is still in
        // flight when the test process exits.
        auto page = std::make_unique<AdminRecordsScreenState>(test::context());
        page->setPeriod(AdminRecordsScreenState::AllTime);
        QTRY_VERIFY(!page->loading());
        fault(R"({"table":"rpc/order_records_page","delay_ms":500})");
        auto task = page->_load();
        page.reset();
        tavelo::waitFor(std::move(task)); // completes without touching the page
    }
};

QTEST_MAIN(TestRecordsScreen)
#include "tst_records_screen.moc"
