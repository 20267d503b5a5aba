// The process-wide shared client and what creating clients costs.

#include "fake_backend.h"
#include "supabase/realtime_socket.h"
#include "supabase/supabase.h"

#include <QTest>

using namespace supabase;

class TestClient : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and after each data row, so the shared client is
    // reset and each test starts with nothing initialized.
    void cleanup() { Supabase::resetForTesting(); }
    void instanceBeforeInitialize();
    void initializeValidates_data();
    void initializeValidates();
    void secondInitializeKeepsTheFirst();
    void clientsAreCheap();
};

// Relies on cleanup having reset the shared client. Asking for the instance too early must throw a
// BackendError with code not_initialized and HTTP status 0, rather than return an empty pointer.
void TestClient::instanceBeforeInitialize()
{
    QVERIFY(!Supabase::isInitialized());
    try {
        Supabase::instance();
        // Reached only if instance() returned without throwing.
        QFAIL("no error");
    } catch (const BackendError& e) {
        QCOMPARE(e.code(), QStringLiteral("not_initialized"));
        QCOMPARE(e.status(), 0);
    }
}

void TestClient::initializeValidates_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("code");
    QTest::newRow("https project") << "https://abcd.supabase.co"
                                   << "anon-SECRET" << true << "";
    QTest::newRow("local http with port") << "http://127.0.0.1:54321/"
                                          << "anon-SECRET" << true << "";
    // Plain http only where nothing crosses a network: keys and passwords travel with it.
    QTest::newRow("http to localhost") << "http://LocalHost:8000"
                                       << "anon-SECRET" << true << "";
    QTest::newRow("http anywhere in 127/8") << "http://127.3.4.5"
                                            << "anon-SECRET" << true << "";
    QTest::newRow("http to ::1") << "http://[::1]:9000"
                                 << "anon-SECRET" << true << "";
    QTest::newRow("http to another computer") << "http://192.168.1.20:54321"
                                              << "anon-SECRET" << false << "insecure_url";
    QTest::newRow("http to a host name") << "http://abcd.supabase.co"
                                         << "anon-SECRET" << false << "insecure_url";
    QTest::newRow("http to a name that looks local") << "http://localhost.example.com"
                                                     << "anon-SECRET" << false << "insecure_url";
    QTest::newRow("http to 127 as a name") << "http://127.0.0.1.example.com"
                                           << "anon-SECRET" << false << "insecure_url";
    QTest::newRow("empty url") << ""
                               << "anon-SECRET" << false << "";
    QTest::newRow("no scheme") << "abcd.supabase.co"
                               << "anon-SECRET" << false << "";
    QTest::newRow("other scheme") << "ftp://abcd.supabase.co"
                                  << "anon-SECRET" << false << "";
    QTest::newRow("no host") << "https://"
                             << "anon-SECRET" << false << "";
    QTest::newRow("empty key") << "https://abcd.supabase.co"
                               << "" << false << "";
    QTest::newRow("blank key") << "https://abcd.supabase.co"
                               << "  " << false << "";
}

void TestClient::initializeValidates()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(bool, valid);
    QFETCH(QString, code);
    // An empty code in a row stands for the generic "config" code, so only the insecure-http rows
    // need to name their own.
    if (code.isEmpty())
        code = QStringLiteral("config");
    // The task must finish whether it succeeds or fails; a valid row must leave the client
    // initialized and an invalid one must not.
    const auto outcome = fake::await(Supabase::initialize(url, key));
    QVERIFY(outcome.finished);
    QCOMPARE(Supabase::isInitialized(), valid);
    if (valid) {
        QVERIFY(!outcome.error);
        // Only hosts are compared, so a trailing slash or a port in the row's URL does not have to
        // match the form the client stores.
        QCOMPARE(Supabase::instance()->url().host(), QUrl(url).host());
    } else {
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code(), code);
        // The key marker must not leak into the error's text, even when the key itself is fine and
        // the URL is what failed.
        QVERIFY(!outcome.error->toString().contains(QLatin1String("SECRET")));
    }
}

// A second initialize still reports success, but the first instance and its URL stay in place.
void TestClient::secondInitializeKeepsTheFirst()
{
    QVERIFY(fake::await(Supabase::initialize("https://first.supabase.co", "k1")).value);
    const auto first = Supabase::instance();
    QVERIFY(fake::await(Supabase::initialize("https://second.supabase.co", "k2")).value);
    // Compares pointers, so the second call must not have replaced the instance with another one.
    QCOMPARE(Supabase::instance(), first);
    QCOMPARE(first->url().host(), QStringLiteral("first.supabase.co"));
}

void TestClient::clientsAreCheap()
{
    // Service clients are made on every read: no socket, no connection until a channel
    // subscribes, and a REST call opens none either.
    fake::RealtimeServer realtime;
    fake::HttpServer rest;
    // Fifty clients, each pointed at the realtime fake and each making a channel, must between
    // them leave that server with no connection at all.
    for (int i = 0; i < 50; ++i) {
        auto client = Client::create(realtime.baseUrl(), QStringLiteral("service-SECRET"));
        QVERIFY(client->findChildren<RealtimeSocket*>().isEmpty());
        // The returned channel is dropped at once; nothing subscribes, so no socket may be created
        // for it.
        client->channel("orders_live"); // a channel object alone does not connect
    }
    auto client = Client::create(rest.baseUrl(), QStringLiteral("service-SECRET"));
    QVERIFY(fake::await(client->from("orders").select().execute()).value);
    QVERIFY(client->findChildren<RealtimeSocket*>().isEmpty());
    // Gives the event loop time to deliver any queued connection attempt before the server's count
    // is read.
    QTest::qWait(50); // negative check: no connection comes late
    QCOMPARE(realtime.connectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
