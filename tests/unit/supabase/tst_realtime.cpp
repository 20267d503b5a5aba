// Realtime against a fake Phoenix server, with the test's own clock for every timer of the
// socket and its channels.

#include "fake_backend.h"
#include "supabase/client.h"
#include "supabase/realtime_channel.h"
#include "supabase/realtime_socket.h"

#include <QSignalSpy>
#include <QTest>

using namespace supabase;
using Status = RealtimeChannel::Status;

namespace {

const QString kKey = QStringLiteral("anon-key-SECRET.part2.part3");
const QString kTopic = QStringLiteral("realtime:orders_live");

// A postgres_changes frame as the server sends it; joinRef is JSON ("null" or "\"5\"").
QByteArray change(const QString& joinRef, const QString& ids, const QString& type,
                  const QString& topic = QStringLiteral("realtime:orders_live"))
{
    return QStringLiteral(
               R"([%1,null,"%2","postgres_changes",{"ids":[%3],"data":{"schema":"public","table":"orders","commit_timestamp":"2024-03-05T14:07:09.123Z","type":"%4","columns":[{"name":"id","type":"int8"}],"record":{"id":7,"total":12.5},"errors":null}}])")
        .arg(joinRef, topic, ids, type)
        .toUtf8();
}

// A client on the fake server with the fake clock. Members go in reverse order: the client
// (and its socket) before the clock and the server.
struct Rig {
    fake::RealtimeServer server;
    fake::Timers timers;
    std::shared_ptr<Client> client = Client::create(server.baseUrl(), kKey, ClientOptions{30000, &timers});
    QStringList log; // "A:INSERT": binding A got an INSERT

    RealtimeSocket* socket() { return client->realtime(); }

    // Bindings A (* on orders), B (INSERT on order_items), C (DELETE on orders, filtered).
    RealtimeChannel* ordersChannel(const QString& name = QStringLiteral("orders_live"))
    {
        RealtimeChannel* channel = client->channel(name);
        const auto note = [this](const QString& tag) {
            return [this, tag](const QCborMap& data) {
                log << tag + u':' + data.value(QLatin1String("type")).toString();
            };
        };
        channel->onPostgresChanges(RealtimeChannel::Event::All, "public", "orders", note("A"))
            .onPostgresChanges(RealtimeChannel::Event::Insert, "public", "order_items", note("B"))
            .onPostgresChanges(RealtimeChannel::Event::Delete, "public", "orders", note("C"), "id=eq.7");
        return channel;
    }

    // Waits for the n-th frame of an event (1-based).
    QJsonArray frame(const QString& event, int n = 1)
    {
        // In a helper that returns a value, where QTRY_* cannot be used.
        QTest::qWaitFor([&] { return server.framesWith(event).size() >= n; }, 5000);
        return server.framesWith(event).value(n - 1);
    }

    // Subscribes and answers the join: ids 101, 102, 103 for A, B, C.
    bool join(RealtimeChannel* channel, int joinNumber = 1, QList<int> ids = {101, 102, 103})
    {
        channel->subscribe();
        const QJsonArray join = frame(QStringLiteral("phx_join"), joinNumber);
        if (join.isEmpty())
            return false;
        server.replyJoinOk(join, ids);
        QTest::qWaitFor([&] { return channel->status() == Status::Joined; }, 5000);
        return channel->status() == Status::Joined;
    }

    // Sends a change every binding A takes, and waits until it arrived: whatever was sent
    // before it has been handled by then.
    bool flush()
    {
        const int before = log.count(QStringLiteral("A:FLUSH"));
        server.send(change(QStringLiteral("null"), QStringLiteral("101"), QStringLiteral("FLUSH")));
        const bool arrived =
            QTest::qWaitFor([&] { return log.count(QStringLiteral("A:FLUSH")) > before; }, 5000);
        log.removeAll(QStringLiteral("A:FLUSH"));
        return arrived;
    }

    // Timers the socket asked for, in order.
    QList<int> socketDelays() { return timers.delaysOf(socket()); }
};

} // namespace

class TestRealtime : public QObject {
    Q_OBJECT
private slots:
    void joinFrameShape();
    void eventDelivery_data();
    void eventDelivery();
    void mismatchedBindingsEndTheChannel_data();
    void mismatchedBindingsEndTheChannel();
    void heartbeatEvery25Seconds();
    void heartbeatTimeoutReconnectsOnSchedule();
    void networkDropRejoins();
    void phxCloseEndsTheChannel();
    void phxErrorRejoins();
    void joinErrorAndTimeoutRetry();
    void unsubscribeStopsDelivery();
    void listenerMayEndItsChannel_data();
    void listenerMayEndItsChannel();
};

void TestRealtime::joinFrameShape()
{
    Rig rig;
    RealtimeChannel* channel = rig.ordersChannel();
    QCOMPARE(channel->topic(), kTopic);
    QCOMPARE(rig.server.connectionCount(), 0); // no socket before a channel subscribes
    QSignalSpy statuses(channel, &RealtimeChannel::statusChanged);
    channel->subscribe();

    const QJsonArray join = rig.frame("phx_join");
    QCOMPARE(rig.server.lastRequestUrl().path(), QStringLiteral("/realtime/v1/websocket"));
    QCOMPARE(rig.server.lastRequestUrl().query(QUrl::FullyEncoded),
             "apikey=" + QString::fromLatin1(QUrl::toPercentEncoding(kKey)) + "&vsn=2.0.0");

    QVERIFY(join.at(0).isString());
    QCOMPARE(join.at(1), join.at(0)); // a join's ref is its join_ref
    bool numeric = false;
    join.at(0).toString().toULongLong(&numeric);
    QVERIFY(numeric);
    QCOMPARE(join.at(2).toString(), kTopic);
    const QJsonObject expected = QJsonDocument::fromJson(R"({"config":{
        "broadcast":{"ack":false,"self":false},
        "presence":{"key":"","enabled":false},
        "postgres_changes":[{"event":"*","schema":"public","table":"orders"},
                            {"event":"INSERT","schema":"public","table":"order_items"},
                            {"event":"DELETE","schema":"public","table":"orders","filter":"id=eq.7"}],
        "private":false},
        "access_token":"anon-key-SECRET.part2.part3"})")
                                     .object();
    QCOMPARE(join.at(4).toObject(), expected);
    QCOMPARE(channel->status(), Status::Joining);

    rig.server.replyJoinOk(join, {101, 102, 103});
    QTRY_COMPARE(channel->status(), Status::Joined);
    QCOMPARE(statuses.size(), 2); // Joining, Joined

    // A listener gets the change's "data" object, as sent.
    QCborMap received;
    RealtimeChannel* other = rig.client->channel("second");
    other->onPostgresChanges(RealtimeChannel::Event::All, "public", "orders",
                             [&received](const QCborMap& data) { received = data; });
    QVERIFY(rig.join(other, 2, {201}));
    rig.server.send(change("null", "201", "INSERT", "realtime:second"));
    QTRY_VERIFY(!received.isEmpty());
    QCOMPARE(received.keys(), (QList<QCborValue>{"schema", "table", "commit_timestamp", "type", "columns",
                                                 "record", "errors"}));
    QCOMPARE(received.value(QLatin1String("record")).toMap().value(QLatin1String("total")), QCborValue(12.5));
}

void TestRealtime::eventDelivery_data()
{
    QTest::addColumn<QString>("frame"); // "JR" stands for the channel's current join_ref
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QStringList>("expected");

    const auto change = [](const QString& joinRef, const QString& ids, const QString& type,
                           const QString& topic = QStringLiteral("realtime:orders_live")) {
        return QString::fromUtf8(::change(joinRef, ids, type, topic));
    };
    QTest::newRow("one binding") << change("null", "101", "INSERT") << false << QStringList{"A:INSERT"};
    QTest::newRow("two bindings") << change("null", "101,103", "DELETE") << false
                                  << QStringList{"A:DELETE", "C:DELETE"};
    QTest::newRow("event must match") << change("null", "103", "UPDATE") << false << QStringList{};
    QTest::newRow("event case-insensitive")
        << change("null", "102", "insert") << false << QStringList{"B:insert"};
    QTest::newRow("id of no binding") << change("null", "999", "INSERT") << false << QStringList{};
    QTest::newRow("current join_ref")
        << change("\"JR\"", "101", "UPDATE") << false << QStringList{"A:UPDATE"};
    QTest::newRow("earlier join_ref") << change("\"0\"", "101", "UPDATE") << false << QStringList{};
    QTest::newRow("other topic") << change("null", "101", "INSERT", "realtime:other") << false
                                 << QStringList{};
    QTest::newRow("binary frame") << change("null", "101", "INSERT") << true << QStringList{};
    QTest::newRow("v1 object frame")
        << QStringLiteral(
               R"({"topic":"realtime:orders_live","event":"postgres_changes","ref":null,"payload":{"ids":[101],"data":{"type":"UPDATE"}}})")
        << false << QStringList{"A:UPDATE"};
    QTest::newRow("not JSON") << QStringLiteral("[null,null,") << false << QStringList{};
    QTest::newRow("short array") << QStringLiteral(R"([null,"realtime:orders_live","postgres_changes",{}])")
                                 << false << QStringList{};
}

void TestRealtime::eventDelivery()
{
    QFETCH(QString, frame);
    QFETCH(bool, binary);
    QFETCH(QStringList, expected);

    Rig rig;
    RealtimeChannel* channel = rig.ordersChannel();
    QVERIFY(rig.join(channel));
    const QString joinRef = rig.frame("phx_join").at(0).toString();
    QVERIFY(joinRef != QLatin1String("0")); // refs start at 1: "0" stands for an earlier join

    const QByteArray text = QString(frame).replace(QLatin1String("JR"), joinRef).toUtf8();
    if (binary)
        rig.server.sendBinary(text);
    else
        rig.server.send(text);
    QVERIFY(rig.flush());
    QCOMPARE(rig.log, expected);
}

void TestRealtime::mismatchedBindingsEndTheChannel_data()
{
    QTest::addColumn<QString>("change"); // what the server's echo does differently
    QTest::newRow("one binding less") << "drop";
    QTest::newRow("other table") << "table";
    QTest::newRow("other filter") << "filter";
    QTest::newRow("other event") << "event";
    QTest::newRow("no id") << "id";
}

void TestRealtime::mismatchedBindingsEndTheChannel()
{
    QFETCH(QString, change);
    Rig rig;
    RealtimeChannel* channel = rig.ordersChannel();
    QSignalSpy closed(channel, &RealtimeChannel::closed);
    channel->subscribe();
    const QJsonArray join = rig.frame("phx_join");

    QJsonArray items;
    const QJsonArray asked = join.at(4)["config"]["postgres_changes"].toArray();
    for (int i = 0; i < asked.size(); ++i) {
        QJsonObject item = asked.at(i).toObject();
        item.insert("id", 101 + i);
        if (i == 2 && change == QLatin1String("table"))
            item.insert("table", "order_items");
        if (i == 2 && change == QLatin1String("filter"))
            item.insert("filter", "id=eq.8");
        if (i == 2 && change == QLatin1String("event"))
            item.insert("event", "*");
        if (i == 2 && change == QLatin1String("id"))
            item.remove("id");
        if (i < 2 || change != QLatin1String("drop"))
            items.append(item);
    }
    rig.server.sendFrame(
        join.at(0), join.at(1), kTopic, "phx_reply",
        QJsonObject{{"status", "ok"}, {"response", QJsonObject{{"postgres_changes", items}}}});

    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(channel->status(), Status::Errored);
    QCOMPARE(rig.frame("phx_leave").at(0), join.at(0));
    rig.timers.advance(60000);
    QTest::qWait(50); // negative check: no join comes
    QCOMPARE(rig.server.framesWith("phx_join").size(), 1);
}

void TestRealtime::heartbeatEvery25Seconds()
{
    Rig rig;
    QVERIFY(rig.join(rig.ordersChannel()));
    QCOMPARE(rig.socketDelays(), QList<int>{25000});

    rig.timers.advance(24999);
    QTest::qWait(30); // negative check: no heartbeat comes yet
    QCOMPARE(rig.server.framesWith("heartbeat").size(), 0);
    rig.timers.advance(1);
    const QJsonArray beat = rig.frame("heartbeat");
    QCOMPARE(beat.at(0), QJsonValue(QJsonValue::Null));
    QCOMPARE(beat.at(2).toString(), QStringLiteral("phoenix"));
    QCOMPARE(beat.at(4).toObject(), QJsonObject());
    QVERIFY(beat.at(1).toString().toInt() > rig.frame("phx_join").at(1).toString().toInt()); // one counter

    // The reply schedules the next one 25 s later; no close meanwhile.
    rig.server.sendFrame(QJsonValue::Null, beat.at(1), "phoenix", "phx_reply",
                         QJsonObject{{"status", "ok"}, {"response", QJsonObject()}});
    QTRY_COMPARE(rig.socketDelays(), (QList<int>{25000, 25000, 25000}));
    rig.timers.advance(25000);
    QVERIFY(rig.frame("heartbeat", 2).at(1) != beat.at(1));
    QCOMPARE(rig.server.closes.size(), 0);
}

void TestRealtime::heartbeatTimeoutReconnectsOnSchedule()
{
    Rig rig;
    RealtimeChannel* channel = rig.ordersChannel();
    QSignalSpy rejoined(channel, &RealtimeChannel::rejoined);
    QVERIFY(rig.join(channel));
    const QJsonValue firstJoinRef = rig.frame("phx_join").at(0);

    rig.server.refuse(); // the open connection stays, new ones are refused
    rig.timers.advance(25000);
    rig.frame("heartbeat");
    rig.timers.advance(24999);
    QVERIFY(rig.flush()); // still open one millisecond before the timeout
    rig.timers.advance(1);
    QTRY_COMPARE(rig.server.closes.size(), 1);
    QCOMPARE(rig.server.closes.first(), (QPair<int, QString>(1000, "heartbeat timeout")));
    QCOMPARE(channel->status(), Status::Errored);

    // Each refused attempt waits for the next delay of 1, 2, 5, 10, 10 s.
    QList<int> expected{25000, 25000, 1000};
    QCOMPARE(rig.socketDelays(), expected);
    for (int delay : {2000, 5000, 10000, 10000}) {
        rig.timers.advance(expected.last() - 1);
        QTest::qWait(30); // negative check: no attempt comes yet
        QCOMPARE(rig.socketDelays(), expected);
        rig.timers.advance(1);
        expected.append(delay);
        QTRY_COMPARE(rig.socketDelays(), expected);
    }

    // Back online: connect, rejoin at once with a new join_ref, and tell the listeners.
    QVERIFY(rig.server.resume());
    rig.timers.advance(10000);
    const QJsonArray second = rig.frame("phx_join", 2);
    QVERIFY(second.at(0) != firstJoinRef);
    QCOMPARE(rejoined.size(), 0);
    rig.server.replyJoinOk(second, {101, 102, 103});
    QTRY_COMPARE(rejoined.size(), 1);
    QCOMPARE(channel->status(), Status::Joined);

    // The schedule starts over after a successful open.
    rig.server.abortConnection();
    QTRY_COMPARE(rig.socketDelays().last(), 1000);
}

void TestRealtime::networkDropRejoins()
{
    Rig rig;
    RealtimeChannel* channel = rig.ordersChannel();
    QSignalSpy rejoined(channel, &RealtimeChannel::rejoined);
    QVERIFY(rig.join(channel));

    rig.server.abortConnection();
    QTRY_COMPARE(channel->status(), Status::Errored);
    QCOMPARE(rig.socketDelays().last(), 1000);
    rig.timers.advance(1000);
    QTRY_COMPARE(rig.server.connectionCount(), 2);
    rig.server.replyJoinOk(rig.frame("phx_join", 2), {101, 102, 103});
    QTRY_COMPARE(rejoined.size(), 1);

    // Changes flow again under the new join.
    QVERIFY(rig.flush());
}

void TestRealtime::phxCloseEndsTheChannel()
{
    Rig rig;
    // A second channel keeps the socket open, so a rejoin would have a way out.
    RealtimeChannel* keeper = rig.client->channel("keeper");
    keeper->onPostgresChanges(RealtimeChannel::Event::All, "public", "offers", [](const QCborMap&) {});
    QVERIFY(rig.join(keeper, 1, {301}));
    RealtimeChannel* channel = rig.ordersChannel();
    QSignalSpy closed(channel, &RealtimeChannel::closed);
    QVERIFY(rig.join(channel, 2));
    const QJsonValue joinRef = rig.frame("phx_join", 2).at(0);

    // A phx_close of an earlier join (a duplicate join's cleanup) is not ours.
    rig.server.sendFrame("0", "0", kTopic, "phx_close", {});
    QVERIFY(rig.flush());
    QCOMPARE(closed.size(), 0);

    rig.server.sendFrame(joinRef, joinRef, kTopic, "phx_close", {});
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(channel->status(), Status::Closed);
    rig.timers.advance(20000); // past the first rejoin delays, short of the heartbeat

    QTest::qWait(50); // negative check: the closed channel does not rejoin
    QVERIFY(rig.server.connected());
    QCOMPARE(rig.server.framesWith("phx_join").size(), 2);
    QCOMPARE(keeper->status(), Status::Joined);
}

void TestRealtime::phxErrorRejoins()
{
    Rig rig;
    RealtimeChannel* channel = rig.ordersChannel();
    QSignalSpy rejoined(channel, &RealtimeChannel::rejoined);
    QVERIFY(rig.join(channel));
    const QJsonValue joinRef = rig.frame("phx_join").at(0);

    rig.server.sendFrame(joinRef, joinRef, kTopic, "phx_error", {});
    QTRY_COMPARE(channel->status(), Status::Errored);
    QCOMPARE(rig.timers.delaysOf(channel), (QList<int>{10000, 1000})); // join timeout, then rejoin
    rig.timers.advance(999);
    QTest::qWait(30); // negative check: no rejoin comes yet
    QCOMPARE(rig.server.framesWith("phx_join").size(), 1);
    rig.timers.advance(1);
    const QJsonArray second = rig.frame("phx_join", 2);
    QVERIFY(second.at(0) != joinRef);
    rig.server.replyJoinOk(second, {101, 102, 103});
    QTRY_COMPARE(rejoined.size(), 1);
    QCOMPARE(channel->status(), Status::Joined);

    // A successful join starts the schedule over: the next error waits 1 s again.
    rig.server.sendFrame(second.at(0), second.at(0), kTopic, "phx_error", {});
    QTRY_COMPARE(rig.timers.delaysOf(channel), (QList<int>{10000, 1000, 10000, 1000}));
}

void TestRealtime::joinErrorAndTimeoutRetry()
{
    Rig rig;
    RealtimeChannel* channel = rig.ordersChannel();
    channel->subscribe();
    const QJsonArray first = rig.frame("phx_join");
    rig.server.sendFrame(
        first.at(0), first.at(1), kTopic, "phx_reply",
        QJsonObject{{"status", "error"},
                    {"response", QJsonObject{{"reason", "ChannelRateLimitReached: Too many channels"}}}});
    QTRY_COMPARE(channel->status(), Status::Errored);

    // Retries after 1 s, then (no answer within 10 s) leaves and retries after 2 s.
    rig.timers.advance(1000);
    const QJsonArray second = rig.frame("phx_join", 2);
    rig.timers.advance(9999);
    QTest::qWait(30); // negative check: no leave comes yet
    QCOMPARE(rig.server.framesWith("phx_leave").size(), 0);
    rig.timers.advance(1);
    QCOMPARE(rig.frame("phx_leave").at(0), second.at(0));
    QCOMPARE(channel->status(), Status::Errored);
    rig.timers.advance(2000);
    const QJsonArray third = rig.frame("phx_join", 3);
    QCOMPARE(rig.timers.delaysOf(channel), (QList<int>{10000, 1000, 10000, 2000, 10000}));

    QSignalSpy rejoined(channel, &RealtimeChannel::rejoined);
    rig.server.replyJoinOk(third, {101, 102, 103});
    QTRY_COMPARE(channel->status(), Status::Joined);
    QCOMPARE(rejoined.size(), 0); // the first successful join is not a rejoin
}

void TestRealtime::unsubscribeStopsDelivery()
{
    Rig rig;
    RealtimeChannel* orders = rig.ordersChannel();
    QVERIFY(rig.join(orders));
    RealtimeChannel* other = rig.client->channel("other");
    other->onPostgresChanges(RealtimeChannel::Event::All, "public", "orders",
                             [&rig](const QCborMap&) { rig.log << "other"; });
    QVERIFY(rig.join(other, 2, {201}));
    const QJsonValue otherRef = rig.frame("phx_join", 2).at(0);

    QVERIFY(fake::await(other->unsubscribe()).value);
    QCOMPARE(other->status(), Status::Closed);
    const QJsonArray leave = rig.frame("phx_leave");
    QCOMPARE(leave.at(0), otherRef);
    QCOMPARE(leave.at(2).toString(), QStringLiteral("realtime:other"));

    // Sent before the server saw the leave: still not delivered.
    rig.server.send(change("null", "201", "INSERT", "realtime:other"));
    QVERIFY(rig.flush());
    QCOMPARE(rig.log, QStringList());

    // The last channel gone, the socket closes.
    QCOMPARE(rig.server.closes.size(), 0);
    QVERIFY(fake::await(orders->unsubscribe()).value);
    QTRY_COMPARE(rig.server.closes.size(), 1);
    QCOMPARE(rig.server.closes.first().first, 1000);
}

void TestRealtime::listenerMayEndItsChannel_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("deletes the channel") << "delete";
    QTest::newRow("unsubscribes") << "unsubscribe";
    QTest::newRow("drops the last client reference") << "drop client";
}

void TestRealtime::listenerMayEndItsChannel()
{
    QFETCH(QString, action);
    Rig rig;
    RealtimeChannel* channel = rig.client->channel("orders_live");
    QPointer<RealtimeChannel> watch(channel);
    int secondCalls = 0;
    channel->onPostgresChanges(RealtimeChannel::Event::All, "public", "orders", [&](const QCborMap&) {
        if (action == QLatin1String("delete"))
            delete channel;
        else if (action == QLatin1String("unsubscribe"))
            channel->unsubscribe();
        else
            rig.client.reset();
    });
    channel->onPostgresChanges(RealtimeChannel::Event::All, "public", "order_items",
                               [&](const QCborMap&) { ++secondCalls; });
    QVERIFY(rig.join(channel, 1, {101, 102}));

    rig.server.send(change("null", "101,102", "INSERT"));
    QTRY_COMPARE(rig.server.closes.size(), 1); // the socket closes behind the channel
    QCOMPARE(secondCalls, 0);
    if (action == QLatin1String("unsubscribe"))
        QCOMPARE(watch->status(), Status::Closed);
    else
        QVERIFY(watch.isNull());
}

QTEST_GUILESS_MAIN(TestRealtime)
#include "tst_realtime.moc"
