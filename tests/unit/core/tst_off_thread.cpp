// Work moved off the interface thread: the result comes back to the awaiting thread, the work
// itself runs elsewhere, and an error of any type reaches the awaiter.
#include "core/async.h"
#include "core/off_thread.h"
#include "core/read_rows.h"
#include "models/food_item.h"
#include "supabase/backend_error.h"

#include <QTest>
#include <QThread>
#include <stdexcept>

using namespace tavelo;

class TstOffThread : public QObject {
    Q_OBJECT
private slots:
    void resultAndThreads()
    {
        QThread* const caller = QThread::currentThread();
        QThread* worker = nullptr;
        QThread* resumedOn = nullptr;
        auto task = [&]() -> QCoro::Task<int> {
            const int value = co_await offThread([&worker] {
                worker = QThread::currentThread();
                return 42;
            });
            resumedOn = QThread::currentThread();
            co_return value;
        };
        QCOMPARE(tavelo::waitFor(task()), 42);
        QVERIFY(worker != nullptr);
        QVERIFY(worker != caller);
        QCOMPARE(resumedOn, caller);
    }

    void errorReachesAwaiter()
    {
        auto task = []() -> QCoro::Task<void> {
            co_await offThread([] { throw std::runtime_error("row 3: expected text"); });
        };
        try {
            tavelo::waitFor(task());
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("row 3: expected text"));
        }
    }

    // A reply read into records: on a worker, first row as sent; a malformed body, a row that
    // is no object and a row the reader refuses all reach the awaiter.
    void readRowsOnAWorker()
    {
        static QThread* readOn = nullptr;
        const auto reader = [](const QCborMap& row) {
            readOn = QThread::currentThread();
            return FoodItem::fromJson(row);
        };
        const QByteArray body = R"([{"id":"p1","name":"Tea","price":500,"description":"","image_url":"",)"
                                R"("category":"Drinks","is_available":true,"extra":1}])";
        const auto read = tavelo::waitFor(readRows<FoodItem>(body, +reader));
        QCOMPARE(read.records.size(), 1);
        QCOMPARE(read.records.first().name(), QStringLiteral("Tea"));
        QCOMPARE(read.firstRow.value(QLatin1String("extra")).toInteger(), 1);
        QVERIFY(readOn && readOn != QThread::currentThread());
        QVERIFY(tavelo::waitFor(readRows<FoodItem>(QByteArray())).records.isEmpty());

        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(readRows<FoodItem>("[{\"id\":")));
        QVERIFY_THROWS_EXCEPTION(RowFormatError, tavelo::waitFor(readRows<FoodItem>("[1]")));
        QVERIFY_THROWS_EXCEPTION(RowFormatError, tavelo::waitFor(readRows<FoodItem>("[{\"id\":\"x\"}]")));
    }
};

QTEST_GUILESS_MAIN(TstOffThread)
#include "tst_off_thread.moc"
