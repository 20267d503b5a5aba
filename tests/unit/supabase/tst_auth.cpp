// Auth's password sign-in calls as the fake server receives them, the session read from the
// answer, and the service's error bodies of every era mapped to BackendError.

#include "fake_backend.h"
#include "supabase/auth.h"
#include "supabase/client.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTest>

using namespace supabase;

namespace {

// Every secret-like value contains SECRET, so verifyNoSecret can find any of them leaking into
// error text. The password holds quotes and Arabic text to exercise JSON escaping.
const QString kKey = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.anon-key-SECRET.sig");
const QString kPassword = QStringLiteral("pw-SECRET-\"quoted\" ليل");
const QString kAccess = QStringLiteral("access-token-SECRET");
const QString kRefresh = QStringLiteral("refresh-token-SECRET");

// Later tests remove pieces of this body by exact substring replace, so the expires_at and
// refresh_token fragments must stay spelled as written.
const QByteArray kSessionBody =
    R"({"access_token":"access-token-SECRET","token_type":"bearer","expires_in":3600,
    "expires_at":1765000000,"refresh_token":"refresh-token-SECRET",
    "user":{"id":"8d0f6c1e-1111-4222-8333-444455556666","aud":"authenticated","role":"authenticated",
            "email":"staff@example.com","app_metadata":{"provider":"email"}}})";

using Operation = std::function<QCoro::Task<void>(std::shared_ptr<Client>)>;

// Discards the value so every auth call fits the Operation type. A thrown BackendError still
// propagates to fake::capture.
QCoro::Task<void> drop(QCoro::Task<AuthSession> task)
{
    co_await task;
}

QCoro::Task<void> drop(QCoro::Task<AuthUser> task)
{
    co_await task;
}

// Checks both toString() and what(). A failed QVERIFY returns only from this helper, but the test
// is still marked failed.
void verifyNoSecret(const BackendError& e)
{
    QVERIFY2(!e.toString().contains(QLatin1String("SECRET")), qPrintable(e.toString()));
    QVERIFY(!QByteArray(e.what()).contains("SECRET"));
}

} // namespace

// Registered so that Operation can serve as a QTest data column.
Q_DECLARE_METATYPE(Operation)

class TestAuth : public QObject {
    Q_OBJECT
private slots:
    void requestShapes_data();
    void requestShapes();
    void sessionFromAnswer();
    void errorMapping_data();
    void errorMapping();
    void noAnswer();
};

void TestAuth::requestShapes_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("rawQuery");
    // An empty body value means the request must carry no body at all.
    QTest::addColumn<QByteArray>("body"); // JSON, compared as an object; empty: no body
    QTest::addColumn<QString>("bearer");

    // The client holds a token of its own: the token calls still send the key, the calls
    // given a token send that one.
    QTest::newRow("password sign-in")
        << Operation([](auto c) { return drop(Auth::signInWithPassword(c, "staff@example.com", kPassword)); })
        << QByteArray("POST") << "/auth/v1/token" << QByteArray("grant_type=password")
        << QJsonDocument(QJsonObject{{"email", "staff@example.com"},
                                     {"password", kPassword},
                                     {"gotrue_meta_security", QJsonObject()}})
               .toJson(QJsonDocument::Compact)
        << kKey;
    // Refresh sends only the refresh token in its JSON body. Like sign-in, it authorizes with the
    // key.
    QTest::newRow("refresh") << Operation([](auto c) { return drop(Auth::refreshSession(c, kRefresh)); })
                             << QByteArray("POST") << "/auth/v1/token"
                             << QByteArray("grant_type=refresh_token")
                             << QByteArray(R"({"refresh_token":"refresh-token-SECRET"})") << kKey;
    // The user call is a GET with no query and no body, and the access token it is given is the
    // bearer.
    QTest::newRow("user") << Operation([](auto c) { return drop(Auth::user(c, kAccess)); })
                          << QByteArray("GET") << "/auth/v1/user" << QByteArray() << QByteArray() << kAccess;
    // signOut already returns Task<void>, so it needs no drop. It asks for a global scope.
    QTest::newRow("sign out") << Operation([](auto c) { return Auth::signOut(c, kAccess); })
                              << QByteArray("POST") << "/auth/v1/logout" << QByteArray("scope=global")
                              << QByteArray() << kAccess;
}

void TestAuth::requestShapes()
{
    QFETCH(Operation, operation);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, rawQuery);
    QFETCH(QByteArray, body);
    QFETCH(QString, bearer);

    fake::HttpServer server;
    // Routes on the path suffix so that every operation succeeds: logout gets an empty 204, user
    // gets a user object, and the rest get a full session.
    server.handler = [](const fake::Request& r) {
        if (r.path.endsWith(QLatin1String("/logout")))
            return fake::Reply{204, ""};
        if (r.path.endsWith(QLatin1String("/user")))
            return fake::Reply{
                200, R"({"id":"8d0f6c1e-1111-4222-8333-444455556666","email":"staff@example.com"})"};
        return fake::Reply{200, kSessionBody};
    };
    auto client = Client::create(server.baseUrl(), kKey);
    // The client holds a token of its own, so the bearer shows which token was sent. No case
    // expects this held token.
    client->setAccessToken(QStringLiteral("held-token-SECRET"));
    const auto outcome = fake::await(operation(client));
    // outcome.value is set only on success (true for void calls). The message names the error when
    // there is one.
    QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->toString()) : "no answer");

    // Exactly one request: no retry and no follow-up call.
    QCOMPARE(server.requests.size(), 1);
    const fake::Request& r = server.requests.first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.path, path);
    QCOMPARE(r.rawQuery, rawQuery);
    QCOMPARE(r.header("apikey"), kKey.toUtf8());
    QCOMPARE(r.header("Authorization"), "Bearer " + bearer.toUtf8());
    QCOMPARE(r.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
    QCOMPARE(r.header("X-Client-Info"), QByteArray("tavelo-admin/1.0"));
    // The JSON content type is required only on POST.
    if (method == "POST")
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
    // Bodies are compared as parsed objects, so key order and spacing do not matter.
    if (body.isEmpty())
        QCOMPARE(r.body, QByteArray());
    else
        QCOMPARE(QJsonDocument::fromJson(r.body).object(), QJsonDocument::fromJson(body).object());
}

void TestAuth::sessionFromAnswer()
{
    fake::HttpServer server;
    server.reply = {200, kSessionBody};
    auto client = Client::create(server.baseUrl(), kKey);

    auto outcome = fake::await(Auth::signInWithPassword(client, "staff@example.com", kPassword));
    QVERIFY(outcome.value);
    QCOMPARE(outcome.value->accessToken, kAccess);
    QCOMPARE(outcome.value->refreshToken, kRefresh);
    // A given expires_at is taken as it stands.
    QCOMPARE(outcome.value->expiresAt, 1765000000);
    QCOMPARE(outcome.value->user.id, QStringLiteral("8d0f6c1e-1111-4222-8333-444455556666"));
    QCOMPARE(outcome.value->user.email, QStringLiteral("staff@example.com"));

    // Without expires_at the session ends expires_in seconds from now.
    QByteArray noExpiresAt = kSessionBody;
    // Without expires_at, the expiry is expires_in (3600) seconds after the answer. With
    // before=1000 it must land between 4600 and 4700, which leaves 100 s of slack.
    noExpiresAt.replace("\"expires_at\":1765000000,", "");
    server.reply = {200, noExpiresAt};
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    outcome = fake::await(Auth::refreshSession(client, kRefresh));
    QVERIFY(outcome.value);
    QVERIFY(outcome.value->expiresAt >= before + 3600 && outcome.value->expiresAt <= before + 3700);

    // A 200 without a session is an error, and the answer (tokens) is not quoted in it.
    QByteArray noRefresh = kSessionBody;
    // A 200 that lacks a refresh token is not a session. It must fail with code parse and must not
    // quote the tokens.
    noRefresh.replace("\"refresh_token\":\"refresh-token-SECRET\",", "");
    server.reply = {200, noRefresh};
    outcome = fake::await(Auth::signInWithPassword(client, "staff@example.com", kPassword));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->code(), QStringLiteral("parse"));
    verifyNoSecret(*outcome.error);

    // Truncated JSON also maps to parse, and the access token in it must not leak.
    server.reply = {200, "{\"access_token\":\"access-token-SECRET\""};
    outcome = fake::await(Auth::refreshSession(client, kRefresh));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->code(), QStringLiteral("parse"));
    verifyNoSecret(*outcome.error);
}

void TestAuth::errorMapping_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    // Three error-body shapes are covered: code and message, error_code and msg, and error with
    // error_description. Each maps to the same code and message fields.
    QTest::newRow("2024-01-01 shape")
        << 400 << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
        << "invalid_credentials"
        << "Invalid login credentials";
    // The numeric code 400 is not taken as the code. The string in error_code is.
    QTest::newRow("error_code and msg")
        << 400
        << QByteArray(R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})")
        << "invalid_credentials"
        << "Invalid login credentials";
    QTest::newRow("OAuth shape")
        << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid login credentials"})")
        << "invalid_grant"
        << "Invalid login credentials";
    QTest::newRow("rate limit")
        << 429 << QByteArray(R"({"code":"over_request_rate_limit","message":"Request rate limit reached"})")
        << "over_request_rate_limit"
        << "Request rate limit reached";
    QTest::newRow("spent refresh token")
        << 400
        << QByteArray(
               R"({"code":"refresh_token_already_used","message":"Invalid Refresh Token: Already Used"})")
        << "refresh_token_already_used"
        << "Invalid Refresh Token: Already Used";
    // A body that is not JSON gives an empty code and becomes the message verbatim.
    QTest::newRow("gateway text") << 502 << QByteArray("Bad Gateway") << ""
                                  << "Bad Gateway";
    // An empty body gives a message built from the status.
    QTest::newRow("empty body") << 503 << QByteArray() << ""
                                << "HTTP 503 without a body";
}

void TestAuth::errorMapping()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, message);

    fake::HttpServer server;
    server.reply = {httpStatus, body};
    auto client = Client::create(server.baseUrl(), kKey);
    // Every auth call must map the same answer to the same error.
    const QList<Operation> operations{
        [](auto c) { return drop(Auth::signInWithPassword(c, "staff@example.com", kPassword)); },
        [](auto c) { return drop(Auth::refreshSession(c, kRefresh)); },
        [](auto c) { return drop(Auth::user(c, kAccess)); },
        [](auto c) { return Auth::signOut(c, kAccess); },
    };
    for (const Operation& operation : operations) {
        const auto outcome = fake::await(operation(client));
        QVERIFY(outcome.error);
        // The error's status is the HTTP status that was received.
        QCOMPARE(outcome.error->status(), httpStatus);
        QCOMPARE(outcome.error->code(), code);
        QCOMPARE(outcome.error->message(), message);
        verifyNoSecret(*outcome.error);
    }
}

void TestAuth::noAnswer()
{
    // A port nobody listens on: status 0, code "network", and neither the password nor the
    // key in the error.
    QTcpServer probe;
    // Binding port 0 yields a free port. Closing the probe leaves nothing listening there, so the
    // connection is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    auto client = Client::create(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), kKey);
    const auto outcome = fake::await(Auth::signInWithPassword(client, "staff@example.com", kPassword));
    QVERIFY(outcome.error);
    // Status 0 marks a failure in which no HTTP answer arrived.
    QCOMPARE(outcome.error->status(), 0);
    QCOMPARE(outcome.error->code(), QStringLiteral("network"));
    verifyNoSecret(*outcome.error);
}

QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
