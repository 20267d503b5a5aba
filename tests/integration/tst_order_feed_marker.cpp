// The live order feed's reads against the local backend, through a relay that logs every
// request and can cut the Realtime socket: a change reads that order alone, a tick that finds
// nothing new reads only the marker, a change whose event never came reaches the page at the
// first tick, and projects set up before the marker or the versions are read as before.
#include "backend_fixture.h"
#include "console_capture.h"
#include "core/async.h"
#include "core/repos/order_repository.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "test_env.h"
#include "wire_proxy.h"

#include <QScopeGuard>
#include <QTest>

using namespace tavelo;

namespace {

const QByteArray kMarker = "POST /rest/v1/rpc/active_orders_marker";
const QByteArray kList = "POST /rest/v1/rpc/active_orders_snapshot";
const QByteArray kSome = "POST /rest/v1/rpc/active_orders_by_id";
const QByteArray kRestList = "GET /rest/v1/orders";
// Fast ticks: what is checked is which tick brings a change, not when.
constexpr int kPeriodMs = 250;

struct Deliveries {
    QList<QList<Order>> lists;
    int joined = 0;
    int failed = 0;
    void attach(OrderWatch* watch, QObject* context)
    {
        QObject::connect(watch, &OrderWatch::ordersDelivered, context,
                         [this](const QList<Order>& orders) { lists.append(orders); });
        QObject::connect(watch, &OrderWatch::channelJoined, context, [this] { ++joined; });
        QObject::connect(watch, &OrderWatch::readFailed, context, [this] { ++failed; });
    }
    // "ids|status of the newest|its lines" of the last list.
    QString last() const
    {
        if (lists.isEmpty())
            return QString();
        QStringList ids;
        for (const Order& o : lists.last())
            ids.append(o.id());
        const QList<Order>& l = lists.last();
        return ids.join(u',') + u'|' +
               (l.isEmpty() ? QString() : orderStatusText(l.first().status()).section(u'.', 1)) + u'|' +
               QString::number(l.isEmpty() ? 0 : l.first().items().size());
    }
};

// The REST requests of the log from `from` on (the Realtime socket's attempts left out).
QList<QByteArray> restSince(const test::WireProxy& proxy, qsizetype from)
{
    QList<QByteArray> out;
    for (const QByteArray& r : proxy.requests().mid(from))
        if (r.contains(" /rest/"))
            out.append(r);
    return out;
}

} // namespace

class TestOrderFeedMarker : public test::BackendFixture {
    Q_OBJECT

    static test::OrderRow order(const QString& id, int minutes)
    {
        return test::OrderRow(id)
            .address(QStringLiteral("[takeaway] x"))
            .placedAt(test::minutesPastNoon(minutes));
    }

    std::unique_ptr<OrderWatch> listen(test::WireProxy& proxy, Deliveries& got)
    {
        auto watch = OrderWatch::listen(supabase::Client::create(proxy.url(), backend().serviceKey()));
        watch->setRefreshPeriodForTesting(kPeriodMs);
        got.attach(watch.get(), this);
        return watch;
    }

    QByteArray marker(const QString& key)
    {
        const auto client = supabase::Client::create(QUrl(backend().url()), key);
        return tavelo::waitFor(OrderRepository::fetchActiveOrdersMarkerFrom(client)).value_or("none");
    }

private slots:

    void quietTicksReadOnlyTheMarker()
    {
        insertOrder(order("aaaa0001", 1));
        insertLine("aaaa0001", "Pizza", 2500, 2);
        test::WireProxy proxy(QUrl(backend().url()));
        test::ConsoleCapture console;
        Deliveries got;
        const auto watch = listen(proxy, got);
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        // The first list comes with its versions, in one request.
        QCOMPARE(restSince(proxy, 0), (QList<QByteArray>{kList}));
        proxy.reset();
        QTRY_VERIFY(proxy.count(kMarker) >= 6);
        const QList<QByteArray> quiet = restSince(proxy, 0);
        QCOMPARE(quiet.count(kList), 0);
        QCOMPARE(got.lists.size(), 1);
        QCOMPARE(console.startingWith(QStringLiteral("📊")).size(), 1);
        QVERIFY(watch->isHealthy());
        // A few hundred bytes a tick.
        const qint64 perTick = (proxy.bytesReceived() - proxy.realtimeBytesReceived()) / quiet.size();
        QVERIFY2(perTick < 600, qPrintable(QString::number(perTick)));
    }

    // With the change feed joined, a change reads that order alone, at once: a few hundred
    // bytes, whatever the number of active orders.
    void aChangeReadsThatOrderAtOnce()
    {
        for (int i = 0; i < 30; ++i) {
            const QString id = QStringLiteral("many%1").arg(i, 4, 10, QLatin1Char('0'));
            insertOrder(order(id, i));
            insertLine(id, "Pizza", 2500, 2);
        }
        test::WireProxy proxy(QUrl(backend().url()));
        Deliveries got;
        const auto watch = listen(proxy, got);
        watch->setRefreshPeriodForTesting(600000); // no tick in between
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        proxy.reset();
        const qsizetype from = 0;
        insertOrder(order("aaaa0003", 40));
        QTRY_COMPARE(got.lists.size(), 2);
        QCOMPARE(got.lists.last().size(), 31);
        QCOMPARE(got.lists.last().first().id(), QStringLiteral("aaaa0003"));
        QCOMPARE(restSince(proxy, from), (QList<QByteArray>{kSome}));
        const qint64 bytes = proxy.bytesReceived() - proxy.realtimeBytesReceived();
        QVERIFY2(bytes < 1500, qPrintable(QString::number(bytes)));
        // The others kept their place, and a change of an order shown moves nothing else.
        backend().exec(QStringLiteral("UPDATE orders SET status = 'cooking' WHERE id = 'many0010'"));
        QTRY_COMPARE(got.lists.size(), 3);
        QStringList before, after;
        for (const Order& o : got.lists[1])
            before.append(o.id());
        for (const Order& o : got.lists[2])
            after.append(o.id());
        QCOMPARE(after, before);
        QCOMPARE(restSince(proxy, from), (QList<QByteArray>{kSome, kSome}));
    }

    // A change whose event never came, made just after a read that took a while: the next
    // check finds the list out of date and reads it, a status change and a removal alike.
    void aChangeWithoutItsEventComesAtTheNextCheck_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected"); // id:status of each order
        QTest::newRow("status change") << "UPDATE orders SET status = 'cooking' WHERE id = '4444aaaa'"
                                       << "4444bbbb:pending,4444aaaa:cooking";
        QTest::newRow("removal") << "DELETE FROM orders WHERE id = '4444aaaa'"
                                 << "4444bbbb:pending";
    }
    void aChangeWithoutItsEventComesAtTheNextCheck()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        insertOrder(order("4444aaaa", 1));
        test::WireProxy proxy(QUrl(backend().url()));
        Deliveries got;
        const auto watch = listen(proxy, got);
        watch->setRefreshPeriodForTesting(1000);
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        auto shown = [&got] {
            QStringList out;
            for (const Order& o : got.lists.last())
                out.append(o.id() + u':' + orderStatusText(o.status()).section(u'.', 1));
            return out.join(u',');
        };
        // The marker answers late, as a slow server does.
        fault(R"({"table":"rpc/active_orders_marker","delay_ms":1000})");
        insertOrder(order("4444bbbb", 2)); // read at once, through its event
        QTRY_COMPARE(shown(), QStringLiteral("4444bbbb:pending,4444aaaa:pending"));
        // A moment after that read, within the late marker's second: a place in time, not a
        // condition to wait for.
        QTest::qWait(200);
        // Made without telling the change feed: as if its event were lost.
        backend().exec(QStringLiteral("SET session_replication_role = replica"));
        backend().exec(sql);
        backend().exec(QStringLiteral("SET session_replication_role = origin"));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, 6000);
        // And it stays so: no later list goes back (a negative check, over two checks' time).
        QTest::qWait(2500);
        QCOMPARE(shown(), expected);
        QVERIFY(watch->isHealthy());
    }

    void firstTickBringsEachChangeWithTheChannelCut_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected"); // Deliveries::last() then
        QTest::newRow("new order") << "INSERT INTO orders (id, customer_name, created_at) VALUES "
                                      "('7777bbbb', 'B', timestamptz '2026-01-01 13:00+00')"
                                   << "7777bbbb,7777aaaa|pending|0";
        QTest::newRow("status change") << "UPDATE orders SET status = 'cooking' WHERE id = '7777aaaa'"
                                       << "7777aaaa|cooking|1";
        QTest::newRow("line added after its order")
            << "INSERT INTO order_items (order_id, name, price, quantity) "
               "VALUES ('7777aaaa', 'Tea', 500, 1)"
            << "7777aaaa|pending|2";
        QTest::newRow("order completed") << "UPDATE orders SET status = 'completed' WHERE id = '7777aaaa'"
                                         << "||0";
    }
    void firstTickBringsEachChangeWithTheChannelCut()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        insertOrder(order("7777aaaa", 1));
        insertLine("7777aaaa", "Pizza", 2500, 1);
        test::WireProxy proxy(QUrl(backend().url()));
        proxy.cutRealtime(true);
        Deliveries got;
        const auto watch = listen(proxy, got);
        QTRY_COMPARE(got.lists.size(), 1);
        // Once a tick has found nothing new.
        QTRY_VERIFY(restSince(proxy, 0).size() >= 4);
        const qsizetype from = proxy.requests().size();
        backend().exec(sql);
        QTRY_COMPARE(got.lists.size(), 2);
        QCOMPARE(got.last(), expected);
        QCOMPARE(got.joined, 0);
        // Read at the first tick after the change: its marker (unless that one was on its way
        // already), then the whole list.
        const QList<QByteArray> since = restSince(proxy, from);
        QCOMPARE(since.count(kList), 1);
        const qsizetype read = since.indexOf(kList);
        QVERIFY2(read == 0 || read == 1, since.join(", ").constData());
        QCOMPARE(since.mid(0, read), QList<QByteArray>(read, kMarker));
    }

    // What the marker follows: what the list shows, and nothing else.
    void markerFollowsWhatTheListShows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("changes");
        QTest::newRow("new order") << "INSERT INTO orders (id) VALUES ('6666cccc')" << true;
        QTest::newRow("status change")
            << "UPDATE orders SET status = 'cooking' WHERE id = '6666aaaa'" << true;
        // The same list again: the marker says so, and the list shown is right as it is.
        QTest::newRow("status changed and back")
            << "UPDATE orders SET status = 'cooking' WHERE id = '6666aaaa'; "
               "UPDATE orders SET status = 'pending' WHERE id = '6666aaaa'"
            << false;
        QTest::newRow("customer's name")
            << "UPDATE orders SET customer_name = 'Z' WHERE id = '6666aaaa'" << true;
        QTest::newRow("line added") << "INSERT INTO order_items (order_id, name) VALUES ('6666aaaa', 'Tea')"
                                    << true;
        QTest::newRow("line changed")
            << "UPDATE order_items SET quantity = 9 WHERE order_id = '6666aaaa'" << true;
        QTest::newRow("line removed") << "DELETE FROM order_items WHERE order_id = '6666aaaa'" << true;
        QTest::newRow("order completed")
            << "UPDATE orders SET status = 'completed' WHERE id = '6666aaaa'" << true;
        QTest::newRow("completed order changed")
            << "UPDATE orders SET customer_name = 'Z' WHERE id = '6666bbbb'" << false;
        QTest::newRow("line of a completed order")
            << "INSERT INTO order_items (order_id, name) VALUES ('6666bbbb', 'Tea')" << false;
        QTest::newRow("record written")
            << "INSERT INTO order_records (id, status) VALUES ('r1', 'completed')" << false;
    }
    void markerFollowsWhatTheListShows()
    {
        QFETCH(QString, sql);
        QFETCH(bool, changes);
        insertOrder(order("6666aaaa", 1));
        insertLine("6666aaaa", "Pizza", 2500, 1);
        insertOrder(order("6666bbbb", 2).status(QStringLiteral("completed")));
        insertLine("6666bbbb", "Pizza", 2500, 1);
        const QByteArray before = marker(backend().serviceKey());
        QVERIFY2(before.startsWith("\"1:"), before.constData());
        for (const QString& statement : sql.split(QStringLiteral("; ")))
            backend().exec(statement);
        QCOMPARE(marker(backend().serviceKey()) != before, changes);
    }

    void anonymousKeyMayNotAsk()
    {
        try {
            marker(backend().anonKey());
            QFAIL("answered");
        } catch (const supabase::BackendError& e) {
            QCOMPARE(e.status(), 401);
            QCOMPARE(e.code(), QStringLiteral("42501"));
        }
    }

    void withoutTheFunctionEveryTickReadsTheList()
    {
        backend().exec(
            QStringLiteral("ALTER FUNCTION public.active_orders_marker() RENAME TO active_orders_marker_x"));
        const auto restore = qScopeGuard([this] {
            backend().exec(QStringLiteral(
                "ALTER FUNCTION public.active_orders_marker_x() RENAME TO active_orders_marker"));
        });
        insertOrder(order("5555aaaa", 1));
        test::WireProxy proxy(QUrl(backend().url()));
        proxy.cutRealtime(true);
        test::ConsoleCapture console;
        Deliveries got;
        const auto watch = listen(proxy, got);
        QTRY_VERIFY(got.lists.size() >= 4);
        QCOMPARE(proxy.count(kMarker), 1);
        QCOMPARE(
            console.startingWith(QStringLiteral("⚠️ The project")),
            QStringList{QStringLiteral("⚠️ The project has no active_orders_marker function: every check "
                                       "reads all active orders (apply supabase/migrations again)")});
        QCOMPARE(console.startingWith(QStringLiteral("Unhandled error")), QStringList());
        QCOMPARE(got.failed, 0);
        QVERIFY(watch->isHealthy());
        // And a change comes with the ticks' lists.
        insertOrder(order("5555bbbb", 2));
        QTRY_COMPARE(got.last(), QStringLiteral("5555bbbb,5555aaaa|pending|0"));
        QCOMPARE(proxy.count(kMarker), 1);
    }

    // A project set up before versions: the whole list over REST, with the marker read before
    // it; a change read at once keeps no marker, so the next check reads the list once more.
    void projectWithoutVersionsReadsTheWholeList()
    {
        for (const char* name : {"active_orders_snapshot()", "active_orders_by_id(text[])"})
            backend().exec(QStringLiteral("ALTER FUNCTION public.%1 RENAME TO %2_x")
                               .arg(QLatin1String(name), QString::fromLatin1(name).section(u'(', 0, 0)));
        const auto restore = qScopeGuard([this] {
            backend().exec(QStringLiteral("ALTER FUNCTION public.active_orders_snapshot_x() RENAME TO "
                                          "active_orders_snapshot"));
            backend().exec(QStringLiteral("ALTER FUNCTION public.active_orders_by_id_x(text[]) RENAME TO "
                                          "active_orders_by_id"));
        });
        insertOrder(order("3333aaaa", 1));
        test::WireProxy proxy(QUrl(backend().url()));
        test::ConsoleCapture console;
        Deliveries got;
        const auto watch = listen(proxy, got);
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        QCOMPARE(restSince(proxy, 0), (QList<QByteArray>{kList, kMarker, kRestList}));
        QCOMPARE(
            console.startingWith(QStringLiteral("⚠️ The project has no active_orders_snapshot")).size(),
            1);
        // Quiet ticks: the marker only.
        QTRY_VERIFY(proxy.count(kMarker) >= 3);
        QCOMPARE(proxy.count(kRestList), 1);
        const qsizetype from = proxy.requests().size();
        insertOrder(order("3333bbbb", 2));
        QTRY_COMPARE(got.last(), QStringLiteral("3333bbbb,3333aaaa|pending|0"));
        QTRY_VERIFY(restSince(proxy, from).count(kMarker) >= 4);
        const QList<QByteArray> since = restSince(proxy, from);
        QCOMPARE(since.first(), kRestList);
        QCOMPARE(since.count(kRestList), 2);
        QCOMPARE(since.count(kSome), 0);
        QVERIFY(watch->isHealthy());
    }
};

QTEST_GUILESS_MAIN(TestOrderFeedMarker)
#include "tst_order_feed_marker.moc"
