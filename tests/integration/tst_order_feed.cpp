// The live order feed against the local backend, with injected faults: a first read that
// fails, a dropped socket, a burst of changes with reads finishing out of order, a cancel
// during the first read, two listeners, the 4-second timer.
#include "admin/services/app_context.h"
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/order_repository.h"
#include "supabase/backend_error.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavelo;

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

class TestOrderFeed : public test::BackendFixture {
    Q_OBJECT

    // On the connection the test made.
    static std::shared_ptr<OrderRepository> repo() { return test::context().orderRepository(); }

    // Placed this many minutes into a fixed hour: the newest is the one with the most.
    static test::OrderRow order(const QString& id, int minutes)
    {
        return test::OrderRow(id)
            .address(QStringLiteral("[takeaway] x"))
            .placedAt(test::minutesPastNoon(minutes));
    }

private slots:

    void failedFirstReadStillListens()
    {
        insertOrder(order("aaaa0001", 1));
        fault(R"({"table":"rpc/active_orders_snapshot","status":503,"count":1})");
        test::ConsoleCapture console;
        Deliveries got;
        const auto watch = repo()->liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QCOMPARE(got.lists.size(), 0);
        QCOMPARE(console.startingWith(QStringLiteral("Unhandled error: ")).size(), 1);
        // The backend answers again: the next change brings the list, well before the timer.
        QElapsedTimer clock;
        clock.start();
        insertOrder(order("bbbb0002", 2));
        QTRY_COMPARE_WITH_TIMEOUT(got.last(), QStringList({"bbbb0002", "aaaa0001"}), 3000);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    void droppedSocketRereadsOnRejoin()
    {
        Deliveries got;
        const auto watch = repo()->liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        QCOMPARE(dropSockets(), 1);
        // Made while the socket is down: no event will ever tell of it.
        insertOrder(order("cccc0003", 1));
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(got.joined, 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(got.last(), QStringList({"cccc0003"}), 1000);
        // The reconnect takes 1 s; the timer would have needed up to 4.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    }

    void everyChangeArrivesThroughTheChannel_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected"); // the list then: "ids|lines of the newest"
        QTest::newRow("order inserted") << "INSERT INTO orders (id, customer_name, created_at) VALUES "
                                           "('8888bbbb', 'B', timestamptz '2026-01-01 13:00+00')"
                                        << "8888bbbb,8888aaaa|0";
        QTest::newRow("order updated") << "UPDATE orders SET status = 'cooking' WHERE id = '8888aaaa'"
                                       << "8888aaaa|1";
        QTest::newRow("order deleted") << "DELETE FROM order_items; DELETE FROM orders"
                                       << "|0";
        QTest::newRow("line inserted") << "INSERT INTO order_items (order_id, name, price, quantity) VALUES "
                                          "('8888aaaa', 'Tea', 500, 1)"
                                       << "8888aaaa|2";
        QTest::newRow("line updated") << "UPDATE order_items SET quantity = 3"
                                      << "8888aaaa|1";
        QTest::newRow("line deleted") << "DELETE FROM order_items"
                                      << "8888aaaa|0";
    }
    void everyChangeArrivesThroughTheChannel()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        insertOrder(order("8888aaaa", 1));
        insertLine("8888aaaa", "Pizza", 2500, 1);
        QList<QList<Order>> lists;
        const auto watch = repo()->liveActiveOrders().listen();
        int joined = 0;
        connect(watch.get(), &OrderWatch::channelJoined, this, [&] { ++joined; });
        connect(watch.get(), &OrderWatch::ordersDelivered, this,
                [&](const QList<Order>& orders) { lists.append(orders); });
        QTRY_COMPARE(joined, 1);
        QTRY_COMPARE(lists.size(), 1);
        // Right after a read, so the 4-second timer is far away: only the channel can bring it.
        tavelo::waitFor(watch->readNow());
        const qsizetype before = lists.size();
        QElapsedTimer clock;
        clock.start();
        for (const QString& statement : sql.split(QStringLiteral("; ")))
            backend().exec(statement);
        QTRY_VERIFY_WITH_TIMEOUT(lists.size() > before, 2000);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        tavelo::waitFor(watch->readNow());
        QStringList ids;
        for (const Order& o : lists.last())
            ids.append(o.id());
        const qsizetype lines = lists.last().isEmpty() ? 0 : lists.last().first().items().size();
        QCOMPARE(ids.join(u',') + u'|' + QString::number(lines), expected);
    }

    void channelClosedByTheServerIsJoinedAnew()
    {
        Deliveries got;
        const auto watch = repo()->liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        const QByteArray answer =
            backend().admin(QStringLiteral("realtime/close"), R"({"topic":"realtime:orders_live"})");
        QCOMPARE(QJsonDocument::fromJson(answer).object().value(QStringLiteral("closed")).toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!watch->isHealthy(), 2000);
        // A fresh channel, then a read for what happened while there was none.
        insertOrder(order("9999aaaa", 1));
        QTRY_COMPARE_WITH_TIMEOUT(got.joined, 2, 4000);
        QTRY_COMPARE_WITH_TIMEOUT(got.last(), QStringList({"9999aaaa"}), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(watch->isHealthy(), 2000);
        // And the changes arrive through it again, well inside the 4-second timer.
        const qsizetype before = got.lists.size();
        QElapsedTimer clock;
        clock.start();
        insertOrder(order("9999bbbb", 2));
        QTRY_COMPARE_WITH_TIMEOUT(got.last(), QStringList({"9999bbbb", "9999aaaa"}), 3000);
        QVERIFY(got.lists.size() > before);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }

    void readsTakeTurnsAndNeverGoBack()
    {
        Deliveries got;
        const auto watch = repo()->liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        test::ConsoleCapture console;
        // The read started by the first change (of that order alone) is slow; the second change
        // comes while it runs and is covered by one read after it, never by a read beside it.
        fault(R"({"table":"rpc/active_orders_by_id","delay_ms":1500,"count":1})");
        insertOrder(order("dddd0004", 1));
        QTRY_COMPARE(armedRestFaults(), 0); // the slow read is under way
        insertOrder(order("eeee0005", 2));
        QTest::qWait(1000); // negative check: no read beside it delivers meanwhile
        QCOMPARE(got.lists.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(got.lists.size(), 3, 2000);
        QCOMPARE(got.lists[2], QStringList({"eeee0005", "dddd0004"}));
        QCOMPARE(console.startingWith(QStringLiteral("📊")).size(), 2);
        // readNow waits for the list it asked for, read after the call.
        insertOrder(order("ffff0007", 3));
        tavelo::waitFor(watch->readNow());
        QCOMPARE(got.last(), QStringList({"ffff0007", "eeee0005", "dddd0004"}));
    }

    void failedReadNowReachesTheCaller()
    {
        Deliveries got;
        const auto watch = repo()->liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.lists.size(), 1);
        fault(R"({"table":"rpc/active_orders_snapshot","status":503,"count":1})");
        QVERIFY_THROWS_EXCEPTION(supabase::BackendError, tavelo::waitFor(watch->readNow()));
        QCOMPARE(got.lists.size(), 1);
        QVERIFY(!watch->isHealthy());
        tavelo::waitFor(watch->readNow());
        QCOMPARE(got.lists.size(), 2);
        QVERIFY(watch->isHealthy());
    }

    void burstEndsWithTheWholeList()
    {
        Deliveries got;
        const auto watch = repo()->liveActiveOrders().listen();
        got.attach(watch.get(), this);
        QTRY_COMPARE(got.joined, 1);
        QStringList expected;
        for (int i = 0; i < 20; ++i) {
            const QString id = QStringLiteral("burst%1").arg(i, 3, 10, QLatin1Char('0'));
            insertOrder(order(id, i));
            expected.prepend(id);
        }
        QTRY_COMPARE_WITH_TIMEOUT(got.last(), expected, 3000);
        // Every delivered list is at least as new as the one before it.
        for (qsizetype i = 1; i < got.lists.size(); ++i)
            QVERIFY(got.lists[i].size() >= got.lists[i - 1].size());
    }

    void cancelDuringTheFirstReadLeavesNothingRunning()
    {
        fault(R"({"table":"rpc/active_orders_snapshot","delay_ms":800,"count":1})");
        test::ConsoleCapture console;
        Deliveries got;
        {
            const auto watch = repo()->liveActiveOrders().listen();
            got.attach(watch.get(), this);
            QTRY_COMPARE(armedRestFaults(), 0); // the first read is under way
        }
        // The read ends after the cancel; then nothing: no channel, no timer, no list.
        QTRY_COMPARE(console.startingWith(QStringLiteral("📊")).size(), 1);
        QCOMPARE(dropSockets(), 0);
        insertOrder(order("ffff0006", 1));
        QTest::qWait(4200); // negative check: past a 4-second tick, still nothing
        QCOMPARE(got.lists.size(), 0);
        QCOMPARE(got.joined, 0);
        QCOMPARE(console.startingWith(QStringLiteral("📊")).size(), 1); // the cancelled read's own line
    }

    void twoListenersEachKeepTheirFeed()
    {
        const LiveActiveOrders feed = repo()->liveActiveOrders();
        Deliveries first, second;
        auto one = feed.listen();
        auto two = feed.listen();
        first.attach(one.get(), this);
        second.attach(two.get(), this);
        QTRY_VERIFY(first.joined >= 1 && second.joined >= 1);
        QTRY_VERIFY(first.lists.size() == 1 && second.lists.size() == 1);
        insertOrder(order("1111aaaa", 1));
        QTRY_COMPARE_WITH_TIMEOUT(first.last(), QStringList({"1111aaaa"}), 1500);
        QTRY_COMPARE_WITH_TIMEOUT(second.last(), QStringList({"1111aaaa"}), 1500);
        // Cancelling one leaves the other live: a change still arrives at once.
        one.reset();
        const qsizetype before = second.lists.size();
        insertOrder(order("2222bbbb", 2));
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(second.last(), QStringList({"2222bbbb", "1111aaaa"}), 1500);
        QVERIFY(second.lists.size() > before);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        two.reset();
        // Negative check: no socket stays. The backend tells how many there are only by
        // dropping them, so it gets a moment to see the close first.
        QTest::qWait(100);
        QCOMPARE(dropSockets(), 0); // the last listener took the socket with it
    }

    void timerRereadsEveryFourSeconds()
    {
        insertOrder(order("3333cccc", 1));
        test::ConsoleCapture console;
        Deliveries got;
        QElapsedTimer clock;
        // The first read is slow: the timer starts when it ends, and ticks 4 s after that.
        fault(R"({"table":"rpc/active_orders_snapshot","delay_ms":1000,"count":1})");
        clock.start();
        const auto watch = repo()->liveActiveOrders().listen();
        // A list on every tick, as a project without the marker function gets it.
        watch->setMarkerReadsForTesting(false);
        got.attach(watch.get(), this);
        QTRY_COMPARE_WITH_TIMEOUT(got.lists.size(), 1, 3000);
        const qint64 first = clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(got.lists.size(), 2, 6000);
        const qint64 second = clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(got.lists.size(), 3, 6000);
        const qint64 third = clock.elapsed();
        // Every tick, not just the first, comes a period after the one before.
        QVERIFY2(second - first >= 3800, qPrintable(QString::number(second - first)));
        QVERIFY2(third - second >= 3800 && third - second < 5000,
                 qPrintable(QString::number(third - second)));
        QCOMPARE(got.lists[2], QStringList({"3333cccc"}));
        QCOMPARE(console.startingWith(QStringLiteral("📊 تم جلب 1 طلب")).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestOrderFeed)
#include "tst_order_feed.moc"
