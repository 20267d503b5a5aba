// A client carrying a signed-in session: the access token as bearer beside the key, renewal
// and one more try after the token is refused, the token on Realtime joins and pushed to joined
// channels, and replacing the shared client.

#include "fake_backend.h"
#include "supabase/client.h"
#include "supabase/realtime_channel.h"
#include "supabase/storage_bucket.h"
#include "supabase/supabase.h"

#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace supabase;

namespace {

// Sent as apikey on every request and used as the bearer whenever no access token is set. The
// SECRET marker lets the error checks below spot a key that leaked into error text.
const QString kKey = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.anon-key-SECRET.sig");

// Keeps a renewal in flight until the test opens it.
class Gate : public QObject {
    Q_OBJECT
signals:
    // renewalAfterRefusal and concurrentRefusalsShareOneRenewal hold the renewal coroutine on this
    // signal, so the test chooses when the new token arrives.
    void opened();
};

// Makes one call to either service, so each data row runs against REST or Storage through the same
// code. Any service name other than "rest" goes to Storage.
QCoro::Task<void> callService(std::shared_ptr<Client> client, QString service)
{
    if (service == QLatin1String("rest"))
        co_await client->from("orders").select().execute();
    else
        co_await client->storage("food-images").upload("items/a.png", "x", "a.png");
}

// Gives a 200 reply with a body shaped like each service's answer: an object with Key for Storage
// paths, an empty JSON array for everything else.
fake::Reply success(const fake::Request& r)
{
    return r.path.startsWith(QLatin1String("/storage/"))
               ? fake::Reply{200, R"({"Key":"food-images/items/a.png"})"}
               : fake::Reply{200, "[]"};
}

// [topic, token] of every access_token message the server got.
QList<QStringList> tokenPushes(const fake::RealtimeServer& server)
{
    QList<QStringList> out;
    // In each array frame, element 2 is the topic and element 4 the payload that holds the token.
    for (const QJsonArray& f : server.framesWith(QStringLiteral("access_token")))
        out.append({f.at(2).toString(), f.at(4).toObject().value(QLatin1String("access_token")).toString()});
    return out;
}

} // namespace

// cleanup runs after every test function and after each data row. This drops the shared client
// that replaceSharedClient installs, so no later test sees it.
class TestSession : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Supabase::resetForTesting(); }
    void bearerFollowsTheToken_data();
    void bearerFollowsTheToken();
    void renewalAfterRefusal_data();
    void renewalAfterRefusal();
    void concurrentRefusalsShareOneRenewal();
    void realtimeCarriesTheToken();
    void replaceSharedClient();
};

// Builds two services times four rows, so there are eight rows. The last token set decides the
// bearer, and an empty string signs out.
void TestSession::bearerFollowsTheToken_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("tokens"); // set in this order
    QTest::addColumn<QString>("bearer");
    for (const QString& service : {QStringLiteral("rest"), QStringLiteral("storage")}) {
        QTest::addRow("%s, no session", qPrintable(service)) << service << QStringList{} << kKey;
        QTest::addRow("%s, signed in", qPrintable(service))
            << service << QStringList{"access-SECRET-1"} << "access-SECRET-1";
        QTest::addRow("%s, renewed", qPrintable(service))
            << service << QStringList{"access-SECRET-1", "access-SECRET-2"} << "access-SECRET-2";
        // Setting "" after a token clears it, so hasAccessToken turns false and Authorization
        // falls back to the key.
        QTest::addRow("%s, signed out", qPrintable(service))
            << service << QStringList{"access-SECRET-1", ""} << kKey;
    }
}

void TestSession::bearerFollowsTheToken()
{
    QFETCH(QString, service);
    QFETCH(QStringList, tokens);
    QFETCH(QString, bearer);
    fake::HttpServer server;
    server.handler = success;
    auto client = Client::create(server.baseUrl(), kKey);
    for (const QString& token : tokens)
        client->setAccessToken(token);
    // hasAccessToken must be true exactly when a token, not the key, is expected as bearer. For
    // example, the "signed out" row sets {"access-SECRET-1", ""} and expects kKey, so it must be
    // false.
    QCOMPARE(client->hasAccessToken(), bearer != kKey);

    const auto outcome = fake::await(callService(client, service));
    // On failure, QVERIFY2 prints the backend error's text, or "no answer" if the call never
    // finished.
    QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->toString()) : "no answer");
    QCOMPARE(server.requests.size(), 1);
    // The apikey header stays the key in every row, while only Authorization follows the token.
    QCOMPARE(server.requests.first().header("apikey"), kKey.toUtf8());
    QCOMPARE(server.requests.first().header("Authorization"), "Bearer " + bearer.toUtf8());
}

void TestSession::renewalAfterRefusal_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("refusalStatus");
    QTest::addColumn<QByteArray>("refusalBody");
    // A renewal of "none" installs no callback. "true" sets access-SECRET-2 and reports success,
    // "false" reports failure, and "throw" throws a BackendError. retryAnswered decides whether
    // requests after the first get a success reply.
    QTest::addColumn<QString>("renewal"); // none, true, false, throw
    QTest::addColumn<bool>("retryAnswered");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("renewals");
    QTest::addColumn<int>("errorStatus"); // 0: the call succeeds

    const QString t = QStringLiteral("access-SECRET-1");
    const QByteArray expired = R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})";
    const QByteArray storageExpired =
        R"({"statusCode":"403","code":"InvalidJWT","error":"Unauthorized","message":"jwt expired"})";

    // This row is refused once, renewed once, and retried with access-SECRET-2, which succeeds.
    // That gives 2 requests, 1 renewal and no error.
    QTest::newRow("REST, expired") << "rest" << t << 401 << expired << "true" << true << 2 << 1 << 0;
    QTest::newRow("REST, bad signature (PostgREST 12)")
        << "rest" << t << 401
        << QByteArray(
               R"({"code":"PGRST301","details":null,"hint":null,"message":"JWSError JWSInvalidSignature"})")
        << "true" << true << 2 << 1 << 0;
    QTest::newRow("REST, JWT message without code")
        << "rest" << t << 401 << QByteArray(R"({"message":"JWT expired"})") << "true" << true << 2 << 1 << 0;
    // Storage refuses with HTTP 400 and puts its own status in statusCode. Its InvalidJWT code
    // still leads to a renewal and a retry.
    QTest::newRow("Storage, expired")
        << "storage" << t << 400 << storageExpired << "true" << true << 2 << 1 << 0;
    // This body has no code field, only a statusCode and a "jwt malformed" message, and it is
    // still expected to lead to a renewal.
    QTest::newRow("Storage, verifier message only")
        << "storage" << t << 400
        << QByteArray(R"({"statusCode":"401","error":"Unauthorized","message":"jwt malformed"})") << "true"
        << true << 2 << 1 << 0;
    // The retry is refused again and no second renewal follows. The call ends with the retry's
    // 401.
    QTest::newRow("retry refused too: no second renewal")
        << "rest" << t << 401 << expired << "true" << false << 2 << 1 << 401;
    // The renewal returns false, so nothing is resent. The original 401 comes back after 1
    // request.
    QTest::newRow("renewal fails") << "rest" << t << 401 << expired << "false" << true << 1 << 1 << 401;
    // The renewal throws a BackendError with status 400, yet the expected status is 403, taken
    // from the refusal body's statusCode.
    QTest::newRow("renewal throws") << "storage" << t << 400 << storageExpired << "throw" << true << 1 << 1
                                    << 403;
    // Without a token, the key is the bearer, so a refusal calls no renewal even though a callback
    // is installed.
    QTest::newRow("no token, key refused") << "rest"
                                           << "" << 401 << expired << "true" << true << 1 << 0 << 401;
    // A token is set but no renewal callback is installed, so the refusal is returned as is.
    QTest::newRow("no renewal set") << "rest" << t << 401 << expired << "none" << true << 1 << 0 << 401;
    // Refusals about permissions rather than the token carry code 42501 or AccessDenied, and they
    // never renew. Row 146 shows this holds even with HTTP 401, so the body, not the status alone,
    // decides.
    QTest::newRow("REST, row-level security")
        << "rest" << t << 403
        << QByteArray(
               R"({"code":"42501","details":null,"hint":null,"message":"new row violates row-level security policy for table \"orders\""})")
        << "true" << true << 1 << 0 << 403;
    QTest::newRow("REST, anonymous denied")
        << "rest" << t << 401
        << QByteArray(
               R"({"code":"42501","details":null,"hint":null,"message":"permission denied for table orders"})")
        << "true" << true << 1 << 0 << 401;
    QTest::newRow("Storage, row-level security")
        << "storage" << t << 400
        << QByteArray(
               R"({"statusCode":"403","code":"AccessDenied","error":"Unauthorized","message":"new row violates row-level security policy"})")
        << "true" << true << 1 << 0 << 403;
}

void TestSession::renewalAfterRefusal()
{
    QFETCH(QString, service);
    QFETCH(QString, token);
    QFETCH(int, refusalStatus);
    QFETCH(QByteArray, refusalBody);
    QFETCH(QString, renewal);
    QFETCH(bool, retryAnswered);
    QFETCH(int, requests);
    QFETCH(int, renewals);
    QFETCH(int, errorStatus);

    fake::HttpServer server;
    // With retryAnswered, requests after the first get success. Otherwise every request, the retry
    // included, gets the same refusal.
    server.handler = [&](const fake::Request& r) {
        if (server.requests.size() > 1 && retryAnswered)
            return success(r);
        return fake::Reply{refusalStatus, refusalBody};
    };
    auto client = Client::create(server.baseUrl(), kKey);
    client->setAccessToken(token);
    int calls = 0;
    Client* raw = client.get(); // the client owns the callback: no reference back to it
    if (renewal != QLatin1String("none")) {
        // Counts each call. On success the renewal installs access-SECRET-2 on the client, and the
        // retry is expected to carry it.
        client->setTokenRenewal([&calls, raw, renewal]() -> QCoro::Task<bool> {
            ++calls;
            if (renewal == QLatin1String("throw"))
                throw BackendError(400, QStringLiteral("refresh_token_already_used"),
                                   QStringLiteral("spent"));
            if (renewal == QLatin1String("true"))
                raw->setAccessToken(QStringLiteral("access-SECRET-2"));
            co_return renewal == QLatin1String("true");
        });
    }

    const auto outcome = fake::await(callService(client, service));
    QVERIFY(outcome.finished);
    QCOMPARE(server.requests.size(), requests);
    QCOMPARE(calls, renewals);
    // The first attempt carries the starting token, or the key when that token is empty.
    QCOMPARE(server.requests.first().header("Authorization"),
             "Bearer " + (token.isEmpty() ? kKey : token).toUtf8());
    if (requests > 1)
        QCOMPARE(server.requests.at(1).header("Authorization"), QByteArray("Bearer access-SECRET-2"));
    if (errorStatus == 0) {
        QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->toString()) : "");
    } else {
        QVERIFY(outcome.error);
        // For example, row "renewal throws" expects 403 from the body's statusCode, not the 400
        // thrown by the renewal.
        QCOMPARE(outcome.error->status(), errorStatus); // the refusal itself, not the renewal's error
        // Neither the key nor any token may appear in the error text.
        QVERIFY(!outcome.error->toString().contains(QLatin1String("SECRET")));
    }
}

// Three calls, two REST and one Storage, are all refused while the renewal is held. They must
// share one renewal, and each must be resent exactly once with the new token.
void TestSession::concurrentRefusalsShareOneRenewal()
{
    fake::HttpServer server;
    // The reply depends only on the bearer: access-SECRET-2 always succeeds, and anything else
    // gets the service's expired-token refusal.
    server.handler = [](const fake::Request& r) {
        if (r.header("Authorization") == "Bearer access-SECRET-2")
            return success(r);
        if (r.path.startsWith(QLatin1String("/storage/")))
            return fake::Reply{
                400,
                R"({"statusCode":"403","code":"InvalidJWT","error":"Unauthorized","message":"jwt expired"})"};
        return fake::Reply{401, R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})"};
    };
    auto client = Client::create(server.baseUrl(), kKey);
    client->setAccessToken(QStringLiteral("access-SECRET-1"));
    Gate gate;
    int calls = 0;
    Client* raw = client.get();
    // The renewal blocks on gate.opened before setting the new token, which keeps it in flight
    // while the other refusals arrive.
    client->setTokenRenewal([&calls, &gate, raw]() -> QCoro::Task<bool> {
        ++calls;
        co_await qCoro(&gate, &Gate::opened);
        raw->setAccessToken(QStringLiteral("access-SECRET-2"));
        co_return true;
    });

    // The calls are started, not awaited, so all three are in flight together. fake::capture fills
    // each shared Outcome as its call proceeds.
    QList<std::shared_ptr<fake::Outcome<void>>> outcomes;
    for (const QString& service :
         {QStringLiteral("rest"), QStringLiteral("rest"), QStringLiteral("storage")}) {
        outcomes.append(std::make_shared<fake::Outcome<void>>());
        fake::capture(callService(client, service), outcomes.last());
    }
    // All three first attempts must reach the server, and exactly one renewal must start, before
    // the gate opens.
    QTRY_COMPARE(server.requests.size(), outcomes.size());
    QTRY_COMPARE(calls, 1);
    // Lets the other two refusals reach the client while the renewal is in flight. Either
    // way the count below holds: a refusal after the renewal finds the new token already set.
    // (A fixed time: the client shows no sign of a refusal held behind the renewal.)
    QTest::qWait(50);
    // Opening the gate lets the renewal set access-SECRET-2 and finish, which releases the held
    // retries.
    emit gate.opened();

    for (const auto& outcome : outcomes) {
        QTRY_VERIFY(outcome->finished);
        QVERIFY2(outcome->value, outcome->error ? qPrintable(outcome->error->toString()) : "");
    }
    QCOMPARE(calls, 1);
    // Three first attempts plus three retries give 6 requests.
    QCOMPARE(server.requests.size(), 2 * outcomes.size()); // each sent once more, no more
    // All first attempts come before any retry, because the renewal was held until all three had
    // been received.
    for (int i = 0; i < outcomes.size(); ++i) {
        QCOMPARE(server.requests.at(i).header("Authorization"), QByteArray("Bearer access-SECRET-1"));
        QCOMPARE(server.requests.at(outcomes.size() + i).header("Authorization"),
                 QByteArray("Bearer access-SECRET-2"));
    }
}

void TestSession::realtimeCarriesTheToken()
{
    fake::RealtimeServer server;
    fake::Timers timers;
    // Realtime runs against the fake server, with the test's fake::Timers passed in the options.
    auto client = Client::create(server.baseUrl(), kKey, ClientOptions{30000, &timers});
    client->setAccessToken(QStringLiteral("access-SECRET-1"));
    // Adds a listener for all changes on public.orders, then subscribes, which sends a phx_join.
    const auto makeChannel = [&](const QString& name) {
        RealtimeChannel* channel = client->channel(name);
        channel->onPostgresChanges(RealtimeChannel::Event::All, "public", "orders", [](const QCborMap&) {});
        channel->subscribe();
        return channel;
    };
    // The join's payload, element 4, carries the access_token.
    const auto accessTokenOf = [](const QJsonArray& join) {
        return join.at(4).toObject().value(QLatin1String("access_token")).toString();
    };

    RealtimeChannel* a = makeChannel("a");
    QTRY_COMPARE(server.framesWith("phx_join").size(), 1);
    const QJsonArray joinA = server.framesWith("phx_join").at(0);
    QCOMPARE(accessTokenOf(joinA), QStringLiteral("access-SECRET-1"));
    // Answering the join moves channel a to Joined.
    server.replyJoinOk(joinA, {1});
    QTRY_COMPARE(a->status(), RealtimeChannel::Status::Joined);

    // Joined: the new token is pushed on the channel's join, no rejoin. The same token again
    // sends nothing.
    client->setAccessToken(QStringLiteral("access-SECRET-1"));
    client->setAccessToken(QStringLiteral("access-SECRET-2"));
    // Only one push arrives for the two calls, because setting the current token again sends
    // nothing.
    QTRY_COMPARE(tokenPushes(server).size(), 1);
    const QJsonArray push = server.lastWith("access_token");
    // The push reuses the join's reference in element 0 and has its own string reference in
    // element 1.
    QCOMPARE(push.at(0), joinA.at(0));
    QVERIFY(push.at(1).isString() && push.at(1) != joinA.at(0));

    // A channel that joins later carries the current token; one still joining when the token
    // changes gets it once its join is answered.
    RealtimeChannel* b = makeChannel("b");
    QTRY_COMPARE(server.framesWith("phx_join").size(), 2);
    const QJsonArray joinB = server.framesWith("phx_join").at(1);
    // b's join carries access-SECRET-2, the token current at the time of joining.
    QCOMPARE(accessTokenOf(joinB), QStringLiteral("access-SECRET-2"));
    // b is still joining, so this token goes only to a, as push number 2.
    client->setAccessToken(QStringLiteral("access-SECRET-3"));
    QTRY_COMPARE(tokenPushes(server).size(), 2);
    server.replyJoinOk(joinB, {2});
    QTRY_COMPARE(b->status(), RealtimeChannel::Status::Joined);
    // Once b's join is answered, b receives access-SECRET-3 as push number 3.
    QTRY_COMPARE(tokenPushes(server).size(), 3);
    QCOMPARE(server.lastWith("access_token").at(0), joinB.at(0));

    // Signed out: the key's claims apply again.
    client->setAccessToken(QString());
    // Signing out pushes the key to both joined channels: 3 + 2 = 5 pushes.
    QTRY_COMPARE(tokenPushes(server).size(), 5);
    QCOMPARE(tokenPushes(server), (QList<QStringList>{{"realtime:a", "access-SECRET-2"},
                                                      {"realtime:a", "access-SECRET-3"},
                                                      {"realtime:b", "access-SECRET-3"},
                                                      {"realtime:a", kKey},
                                                      {"realtime:b", kKey}}));
    // Token changes never rejoin or reconnect: there are still two joins on one connection.
    QCOMPARE(server.framesWith("phx_join").size(), 2);
    QCOMPARE(server.connectionCount(), 1);
}

void TestSession::replaceSharedClient()
{
    fake::RealtimeServer server;
    // Installs the shared client, which must exist before instance() and replace() are used.
    QVERIFY(fake::await(Supabase::initialize(server.baseUrl().toString(), kKey)).value);
    auto old = Supabase::instance();
    RealtimeChannel* channel = old->channel("live");
    channel->onPostgresChanges(RealtimeChannel::Event::All, "public", "orders", [](const QCborMap&) {});
    channel->subscribe();
    // Subscribing the channel opens the shared client's socket.
    QTRY_VERIFY(server.connected());

    // Invalid settings change nothing.
    auto refused = fake::await(Supabase::replace(QStringLiteral("not a url"), kKey));
    QVERIFY(refused.error);
    // A bad URL fails with code "config", and the shared client stays the same object.
    QCOMPARE(refused.error->code(), QStringLiteral("config"));
    QCOMPARE(Supabase::instance(), old);

    QVERIFY(fake::await(Supabase::replace(QStringLiteral("https://second.supabase.co"), "other-key")).value);
    QVERIFY(Supabase::instance() != old);
    QCOMPARE(Supabase::instance()->url().host(), QStringLiteral("second.supabase.co"));
    // The replacement starts with no session.
    QVERIFY(!Supabase::instance()->hasAccessToken());

    // The old holder keeps its live socket until it lets go.
    QVERIFY(server.connected());
    QVERIFY(server.closes.isEmpty());
    // Dropping this last reference closes the socket once, with 1000, the WebSocket normal-closure
    // code.
    old.reset();
    QTRY_COMPARE(server.closes.size(), 1);
    QCOMPARE(server.closes.first().first, 1000);
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
