// The live order feed's ticks against the local backend, through a relay that logs every
// request and can cut the Realtime socket: a tick that finds nothing new reads only the marker,
// each kind of change reaches the page at the first tick with the channel cut, and a project
// without the marker function gets the list on every tick.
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
const QByteArray kList = "GET /rest/v1/orders";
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
        // The first list is read between two markers.
        QCOMPARE(restSince(proxy, 0), (QList<QByteArray>{kMarker, kList, kMarker}));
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

    // With the change feed joined, a change reads the list at once, no marker before it (a
    // marker after it, for the ticks to come).
    void aChangeReadsTheListAtOnce()
    {
        insertOrder(order("aaaa0002", 1));
        test::WireProxy proxy(QUrl(backend().url()));
        Deliveries got;
        const auto watch = listen(proxy, got);
        watch->setRefreshPeriodForTesting(600000); // no tick in between
        QTRY_COMPARE(got.joined, 1);
        QTRY_COMPARE(got.lists.size(), 1);
        const qsizetype from = proxy.requests().size();
        insertOrder(order("aaaa0003", 2));
        QTRY_COMPARE(got.lists.size(), 2);
        QTRY_COMPARE(restSince(proxy, from), (QList<QByteArray>{kList, kMarker}));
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
        // already), then the list.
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
        QTest::newRow("status changed and back")
            << "UPDATE orders SET status = 'cooking' WHERE id = '6666aaaa'; "
               "UPDATE orders SET status = 'pending' WHERE id = '6666aaaa'"
            << true;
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
};

QTEST_GUILESS_MAIN(TestOrderFeedMarker)
#include "tst_order_feed_marker.moc"
