// The client library's Realtime socket and channels against the local backend: row changes in
// PostgreSQL reach the listeners the live order feed uses, leaving stops them, and a dropped
// socket comes back on its own with real timers.
#include "backend_fixture.h"
#include "core/async.h"
#include "manual_timers.h"
#include "supabase/client.h"
#include "supabase/postgrest_query.h"
#include "supabase/realtime_channel.h"
#include "supabase/realtime_socket.h"
#include "supabase/timer_source.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace supabase;
using Event = RealtimeChannel::Event;
using Status = RealtimeChannel::Status;

namespace {

constexpr int kWaitMs = 5000;

QString idText(const QCborValue& id)
{
    return id.isInteger() ? QString::number(id.toInteger()) : id.toString();
}

// The six listeners of the live order feed. Each logs what it got under its own name:
// "orders INSERT <- public.orders INSERT o1", so a change handed to the wrong listener shows.
void listenLikeTheOrderFeed(RealtimeChannel* channel, QStringList* log)
{
    const std::pair<Event, QString> events[] = {
        {Event::Insert, QStringLiteral("INSERT")},
        {Event::Update, QStringLiteral("UPDATE")},
        {Event::Delete, QStringLiteral("DELETE")},
    };
    for (const QString& table : {QStringLiteral("orders"), QStringLiteral("order_items")}) {
        for (const auto& [event, name] : events) {
            const QString tag = table + u' ' + name;
            channel->onPostgresChanges(
                event, QStringLiteral("public"), table, [log, tag](const QCborMap& data) {
                    const QCborMap row = data.contains(QLatin1String("record"))
                                             ? data.value(QLatin1String("record")).toMap()
                                             : data.value(QLatin1String("old_record")).toMap();
                    log->append(tag + QStringLiteral(" <- ") +
                                data.value(QLatin1String("schema")).toString() + u'.' +
                                data.value(QLatin1String("table")).toString() + u' ' +
                                data.value(QLatin1String("type")).toString() + u' ' +
                                idText(row.value(QLatin1String("id"))));
                });
        }
    }
}

// A clock moved by hand, for the heartbeat: its 25 s period is too long to wait for here.
using tavelo::test::ManualTimers;

} // namespace

class TestSupabaseLiveRealtime : public tavelo::test::BackendFixture {
    Q_OBJECT

    std::shared_ptr<Client> serviceClient()
    {
        return Client::create(QUrl(backend().url()), backend().serviceKey(), ClientOptions{10000, nullptr});
    }

    // A pending order and nothing else.
    void insertOrder(const QString& id)
    {
        BackendFixture::insertOrder(tavelo::test::OrderRow(id).customer(QVariant()));
    }

private slots:
    // The client library alone: no console connection.
    void init() { backend().truncateAll(); }

    void changesReachTheirListeners()
    {
        QStringList log; // outlive the client and its listeners
        auto client = serviceClient();
        RealtimeChannel* channel = client->channel(QStringLiteral("orders_live"));
        listenLikeTheOrderFeed(channel, &log);
        channel->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(channel->status(), Status::Joined, kWaitMs);

        // The first change goes through the client's own REST write, the rest straight to SQL.
        tavelo::waitFor(client->from(QStringLiteral("orders"))
                            .insert(QCborMap{{QStringLiteral("id"), QStringLiteral("o1")}})
                            .execute());
        backend().exec(QStringLiteral("INSERT INTO order_items (id, order_id, name, quantity) "
                                      "VALUES (100, 'o1', 'Tea', 1)"));
        backend().exec(QStringLiteral("UPDATE orders SET status = 'cooking' WHERE id = 'o1'"));
        backend().exec(QStringLiteral("UPDATE order_items SET quantity = 2 WHERE id = 100"));
        // A table the channel does not listen to; its change would arrive before the ones below.
        backend().exec(QStringLiteral("INSERT INTO food_items (id, name) VALUES ('f1', 'Tea')"));
        backend().exec(QStringLiteral("DELETE FROM order_items WHERE id = 100"));
        backend().exec(QStringLiteral("DELETE FROM orders WHERE id = 'o1'"));

        QTRY_COMPARE_WITH_TIMEOUT(log.size(), 6, kWaitMs);
        QCOMPARE(log, QStringList({
                          "orders INSERT <- public.orders INSERT o1",
                          "order_items INSERT <- public.order_items INSERT 100",
                          "orders UPDATE <- public.orders UPDATE o1",
                          "order_items UPDATE <- public.order_items UPDATE 100",
                          "order_items DELETE <- public.order_items DELETE 100",
                          "orders DELETE <- public.orders DELETE o1",
                      }));
    }

    // A second channel on the same socket keeps it open and shows when a change has been
    // delivered, so the left channel's silence is not just a slow event.
    void unsubscribeStopsDelivery()
    {
        QStringList left, probe;
        auto client = serviceClient();
        RealtimeChannel* channel = client->channel(QStringLiteral("orders_live"));
        listenLikeTheOrderFeed(channel, &left);
        RealtimeChannel* probeChannel = client->channel(QStringLiteral("orders_probe"));
        listenLikeTheOrderFeed(probeChannel, &probe);
        channel->subscribe();
        probeChannel->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(channel->status(), Status::Joined, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(probeChannel->status(), Status::Joined, kWaitMs);

        insertOrder(QStringLiteral("o1"));
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(probe.size(), 1, kWaitMs);

        tavelo::waitFor(channel->unsubscribe());
        QCOMPARE(channel->status(), Status::Closed);
        insertOrder(QStringLiteral("o2"));
        backend().exec(QStringLiteral("UPDATE orders SET status = 'cooking' WHERE id = 'o1'"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.size(), 3, kWaitMs);
        QCOMPARE(left, QStringList{"orders INSERT <- public.orders INSERT o1"});
        QCOMPARE(probeChannel->status(), Status::Joined);
    }

    // Two channel objects for one name on one socket: the second join replaces the first, and
    // the first, destroyed before the server's close reached it, sends its leave with its own
    // join_ref after the new join. Phoenix drops a leave whose join_ref is not the topic's
    // current one, so the new channel stays joined and keeps receiving changes.
    void staleLeaveLeavesTheNewJoinAlone()
    {
        QStringList oldLog, newLog;
        auto client = serviceClient();
        RealtimeChannel* old = client->channel(QStringLiteral("orders_live"));
        listenLikeTheOrderFeed(old, &oldLog);
        old->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(old->status(), Status::Joined, kWaitMs);

        RealtimeChannel* replacement = client->channel(QStringLiteral("orders_live"));
        listenLikeTheOrderFeed(replacement, &newLog);
        QSignalSpy closed(replacement, &RealtimeChannel::closed);
        replacement->subscribe(); // join goes out now: the socket is open
        delete old;               // its leave follows the new join on the wire
        QTRY_VERIFY_WITH_TIMEOUT(replacement->status() != Status::Joining, kWaitMs);

        // A close for the new join would come before this change's event.
        insertOrder(QStringLiteral("o1"));
        QTRY_VERIFY_WITH_TIMEOUT(!newLog.isEmpty() || closed.count() > 0, kWaitMs);
        QCOMPARE(closed.count(), 0);
        QCOMPARE(replacement->status(), Status::Joined);
        QCOMPARE(newLog, QStringList{"orders INSERT <- public.orders INSERT o1"});
    }

    // The server's heartbeat replies are recognised: each one cancels the pending timeout, so
    // the socket lives through rounds that would otherwise close it (no reply within 25 s).
    void heartbeatRepliesKeepTheSocket()
    {
        ManualTimers timers; // outlives the client, whose socket cancels its timers on the way out
        QStringList log;
        auto client =
            Client::create(QUrl(backend().url()), backend().serviceKey(), ClientOptions{10000, &timers});
        RealtimeChannel* channel = client->channel(QStringLiteral("orders_live"));
        listenLikeTheOrderFeed(channel, &log);
        QSignalSpy closedSocket(client->realtime(), &RealtimeSocket::closedSocket);
        channel->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(channel->status(), Status::Joined, kWaitMs);

        for (int round = 1; round <= 3; ++round) {
            const int cancelled = timers.cancelled();
            timers.advance(RealtimeSocket::kHeartbeatMs); // heartbeat out, its timeout armed
            QTRY_COMPARE_WITH_TIMEOUT(timers.cancelled(), cancelled + 1, kWaitMs); // the reply
        }
        timers.advance(RealtimeSocket::kHeartbeatMs - 1); // within the last heartbeat's timeout
        QCOMPARE(closedSocket.count(), 0);
        QCOMPARE(channel->status(), Status::Joined);
        insertOrder(QStringLiteral("o1"));
        QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"orders INSERT <- public.orders INSERT o1"}, kWaitMs);
    }

    // No reply read within the timeout (the clock moves on before the event loop runs): the
    // client closes, reconnects after its first delay and joins again on a new socket.
    void missedHeartbeatReplyReconnects()
    {
        ManualTimers timers;
        QStringList log;
        auto client =
            Client::create(QUrl(backend().url()), backend().serviceKey(), ClientOptions{10000, &timers});
        RealtimeChannel* channel = client->channel(QStringLiteral("orders_live"));
        listenLikeTheOrderFeed(channel, &log);
        QSignalSpy closedSocket(client->realtime(), &RealtimeSocket::closedSocket);
        QSignalSpy rejoined(channel, &RealtimeChannel::rejoined);
        channel->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(channel->status(), Status::Joined, kWaitMs);

        timers.advance(RealtimeSocket::kHeartbeatMs); // heartbeat out
        timers.advance(RealtimeSocket::kHeartbeatMs); // its timeout, before the reply is read
        QCOMPARE(closedSocket.count(), 1);
        QCOMPARE(channel->status(), Status::Errored);
        timers.advance(999);
        QVERIFY(!client->realtime()->isConnected());
        timers.advance(1); // the first reconnect
        QTRY_COMPARE_WITH_TIMEOUT(rejoined.count(), 1, kWaitMs);
        QCOMPARE(channel->status(), Status::Joined);

        insertOrder(QStringLiteral("o1"));
        QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"orders INSERT <- public.orders INSERT o1"}, kWaitMs);
        QCOMPARE(closedSocket.count(), 1);
    }

    // The server drops every socket: the client reconnects after its first delay (1 s) and
    // the channel joins again. A change made while it was down is not sent afterwards;
    // rejoined() is the only sign of it, and a fresh read finds the row.
    void reconnectRejoinsWithoutReplay()
    {
        QStringList log;
        auto client = serviceClient();
        RealtimeChannel* channel = client->channel(QStringLiteral("orders_live"));
        listenLikeTheOrderFeed(channel, &log);
        QSignalSpy rejoined(channel, &RealtimeChannel::rejoined);
        QSignalSpy closed(channel, &RealtimeChannel::closed);
        channel->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(channel->status(), Status::Joined, kWaitMs);
        QCOMPARE(rejoined.count(), 0); // the first join is not a rejoin

        QElapsedTimer sinceDrop;
        sinceDrop.start();
        dropSockets();
        QTRY_COMPARE_WITH_TIMEOUT(channel->status(), Status::Errored, kWaitMs);
        insertOrder(QStringLiteral("missed"));

        QTRY_COMPARE_WITH_TIMEOUT(rejoined.count(), 1, kWaitMs);
        const qint64 downFor = sinceDrop.elapsed();
        QVERIFY2(downFor >= 900, qPrintable(QString::number(downFor)));
        QCOMPARE(channel->status(), Status::Joined);
        QCOMPARE(closed.count(), 0);

        insertOrder(QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), 1, kWaitMs);
        QCOMPARE(log, QStringList{"orders INSERT <- public.orders INSERT after"});

        const QCborArray rows =
            tavelo::waitFor(client->from(QStringLiteral("orders")).select(QStringLiteral("id")).execute());
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows.contains(QCborMap{{QStringLiteral("id"), QStringLiteral("missed")}}));
        QCOMPARE(rejoined.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSupabaseLiveRealtime)
#include "tst_supabase_live_realtime.moc"
