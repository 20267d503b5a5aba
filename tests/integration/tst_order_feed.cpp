// The live order feed against the local backend, with injected faults: a first read that
// fails, a dropped socket, a burst of changes with reads finishing out of order, a cancel
// during the first read, two listeners, the 4-second timer.
#include "console_capture.h"
#include "core/repos/order_repository.h"
#include "local_backend.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavelo;
using test::LocalBackend;

namespace {

// What one watch delivered, kept outside the watch so it outlives a cancel.
struct Deliveries {
    QList<QStringList> lists; // ids of each delivered list
    int joined = 0;

    void attach(OrderWatch* watch, QObject* context)
    {
        QObject::connect(watch, &OrderWatch::ordersDelivered, context, [this](const QList<Order>& orders) {
            QStringList ids;
            for (const Order& o : orders)
                ids.append(o.id());
            lists.append(ids);
        });
        QObject::connect(watch, &OrderWatch::channelJoined, context, [this] { ++joined; });
    }
    QStringList last() const { return lists.isEmpty() ? QStringList() : lists.last(); }
};

} // namespace

class TestOrderFeed : public QObject {
    Q_OBJECT

    LocalBackend* m_backend = nullptr;
    OrderRepository m_repo;

    void insertOrder(const QString& id, int minutes)
    {
        m_backend->exec(
            QStringLiteral("INSERT INTO orders (id, customer_name, address, created_at) VALUES ($1, "
                           "'Ali', '[takeaway] x', timestamptz '2026-01-01 12:00+00' + $2::int * "
                           "interval '1 minute')"),
            {id, minutes});
    }
    void fault(const QByteArray& json) { m_backend->admin(QStringLiteral("faults/rest"), json); }
    int dropSockets()
    {
        const QByteArray answer = m_backend->admin(QStringLiteral("realtime/drop"), QByteArray());
        return QJsonDocument::fromJson(answer).object().value(QStringLiteral("dropped")).toInt(-1);
    }

private slots:
    void initTestCase()
    {
        test::useScratchSettings();
        m_backend = &LocalBackend::shared();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->error()));
    }
    void init()
    {
        m_backend->reset();
        test::connectConsole(m_backend, true);
    }

    void failedFirstReadStillListens()
    {
        insertOrder("aaaa0001", 1);
        fault(R"({"table":"orders","method":"GET","status":503,"count":1})");
        test::ConsoleCapture console;
        Deliveries got;
        const auto watch = m_repo.liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QCOMPARE(got.lists.size(), 0);
        QCOMPARE(console.startingWith(QStringLiteral("Unhandled error: ")).size(), 1);
        // The backend answers again: the next change brings the list, well before the timer.
        QElapsedTimer clock;
        clock.start();
        insertOrder("bbbb0002", 2);
        QTRY_COMPARE_WITH_TIMEOUT(got.last(), QStringList({"bbbb0002", "aaaa0001"}), 3000);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    void droppedSocketRereadsOnRejoin()
    {
        Deliveries got;
        const auto watch = m_repo.liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        QCOMPARE(dropSockets(), 1);
        // Made while the socket is down: no event will ever tell of it.
        insertOrder("cccc0003", 1);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(got.joined, 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(got.last(), QStringList({"cccc0003"}), 1000);
        // The reconnect takes 1 s; the timer would have needed up to 4.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    }

    void olderListNeverReplacesANewerOne()
    {
        Deliveries got;
        const auto watch = m_repo.liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        // The read started by the first change is slow; the one started by the second is not.
        fault(R"({"table":"orders","method":"GET","delay_ms":1500,"count":1})");
        insertOrder("dddd0004", 1);
        QTest::qWait(150);
        insertOrder("eeee0005", 2);
        QTRY_COMPARE_WITH_TIMEOUT(got.lists.size(), 2, 1200);
        QCOMPARE(got.last(), QStringList({"eeee0005", "dddd0004"}));
        // The slow read ends at 1.5 s; its list is older and is dropped. The timer ticks at 4 s.
        QTest::qWait(1800);
        QCOMPARE(got.lists.size(), 2);
    }

    void burstEndsWithTheWholeList()
    {
        Deliveries got;
        const auto watch = m_repo.liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QStringList expected;
        for (int i = 0; i < 20; ++i) {
            const QString id = QStringLiteral("burst%1").arg(i, 3, 10, QLatin1Char('0'));
            insertOrder(id, i);
            expected.prepend(id);
        }
        QTRY_COMPARE_WITH_TIMEOUT(got.last(), expected, 3000);
        // Every delivered list is at least as new as the one before it.
        for (qsizetype i = 1; i < got.lists.size(); ++i)
            QVERIFY(got.lists[i].size() >= got.lists[i - 1].size());
    }

    void cancelDuringTheFirstReadLeavesNothingRunning()
    {
        fault(R"({"table":"orders","method":"GET","delay_ms":800,"count":1})");
        test::ConsoleCapture console;
        Deliveries got;
        {
            const auto watch = m_repo.liveActiveOrders().listen();
            got.attach(watch.get(), this);
            QTest::qWait(100);
        }
        // The read ends after the cancel; then nothing: no channel, no timer, no list.
        QTest::qWait(900);
        QCOMPARE(dropSockets(), 0);
        insertOrder("ffff0006", 1);
        QTest::qWait(4200);
        QCOMPARE(got.lists.size(), 0);
        QCOMPARE(got.joined, 0);
        QCOMPARE(console.startingWith(QStringLiteral("📊")).size(), 1); // the cancelled read's own line
    }

    void twoListenersEachKeepTheirFeed()
    {
        const LiveActiveOrders feed = m_repo.liveActiveOrders();
        Deliveries first, second;
        auto one = feed.listen();
        auto two = feed.listen();
        first.attach(one.get(), this);
        second.attach(two.get(), this);
        QTRY_VERIFY(first.joined >= 1 && second.joined >= 1);
        QTRY_VERIFY(first.lists.size() == 1 && second.lists.size() == 1);
        insertOrder("1111aaaa", 1);
        QTRY_COMPARE_WITH_TIMEOUT(first.last(), QStringList({"1111aaaa"}), 1500);
        QTRY_COMPARE_WITH_TIMEOUT(second.last(), QStringList({"1111aaaa"}), 1500);
        // Cancelling one leaves the other live: a change still arrives at once.
        one.reset();
        const qsizetype before = second.lists.size();
        insertOrder("2222bbbb", 2);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(second.last(), QStringList({"2222bbbb", "1111aaaa"}), 1500);
        QVERIFY(second.lists.size() > before);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        two.reset();
        QTest::qWait(100);
        QCOMPARE(dropSockets(), 0); // the last listener took the socket with it
    }

    void timerRereadsEveryFourSeconds()
    {
        insertOrder("3333cccc", 1);
        test::ConsoleCapture console;
        Deliveries got;
        const auto watch = m_repo.liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.lists.size(), 1);
        QTest::qWait(3500);
        QCOMPARE(got.lists.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(got.lists.size(), 2, 1500);
        QCOMPARE(got.lists[1], QStringList({"3333cccc"}));
        QCOMPARE(console.startingWith(QStringLiteral("📊 تم جلب 1 طلب")).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestOrderFeed)
#include "tst_order_feed.moc"
