// Work moved off the interface thread: the result comes back to the awaiting thread, the work
// itself runs elsewhere, and an error of any type reaches the awaiter.
#include "core/async.h"
#include "core/off_thread.h"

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
};

QTEST_GUILESS_MAIN(TstOffThread)
#include "tst_off_thread.moc"
