// The client library signed in against the local backend: password sign-in, user, refresh and
// sign-out of the staff account its data folder comes with; a client carrying the session
// reads through row-level security with the anonymous key as apikey; a refused token is
// renewed and the request sent once more; Realtime takes a new token without rejoining.
#include "backend_fixture.h"
#include "core/async.h"
#include "live_results.h"
#include "supabase/auth.h"
#include "supabase/backend_error.h"
#include "supabase/client.h"
#include "supabase/postgrest_query.h"
#include "supabase/realtime_channel.h"
#include "supabase/storage_bucket.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <optional>

using namespace supabase;

namespace {

constexpr int kRequestTimeoutMs = 10000;
constexpr int kWaitMs = 5000;

using tavelo::test::failureOf;
using tavelo::test::idsOf;

} // namespace

class TestSupabaseAuthLive : public tavelo::test::BackendFixture {
    Q_OBJECT

    std::shared_ptr<Client> anonClient()
    {
        return Client::create(QUrl(backend().url()), backend().anonKey(),
                              ClientOptions{kRequestTimeoutMs, nullptr});
    }

    AuthSession signIn(const std::shared_ptr<Client>& client)
    {
        return tavelo::waitFor(
            Auth::signInWithPassword(client, backend().staffEmail(), backend().staffPassword()));
    }

    // Neither a key, the password nor a token of the session in an error's text.
    bool carriesNoSecret(const BackendError& e, const AuthSession& session = {}) const
    {
        const QString text = e.toString() + QString::fromUtf8(e.what());
        for (const QString& secret : {backend().anonKey(), backend().serviceKey(), backend().staffPassword(),
                                      session.accessToken, session.refreshToken})
            if (!secret.isEmpty() && text.contains(secret))
                return false;
        return true;
    }

private slots:
    void initTestCase()
    {
        BackendFixture::initTestCase();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!backend().staffEmail().isEmpty() && !backend().staffPassword().isEmpty(),
                 "the backend's ready line names no staff account");
    }
    void init() { backend().truncateAll(); }

    void signInUserRefreshSignOut()
    {
        auto client = anonClient();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const AuthSession first = signIn(client);
        QVERIFY(!first.accessToken.isEmpty());
        QVERIFY(!first.refreshToken.isEmpty());
        QCOMPARE(first.user.email, backend().staffEmail());
        QVERIFY2(first.expiresAt >= now + 3590 && first.expiresAt <= now + 3610,
                 "an access token lasts an hour");

        const AuthUser user = tavelo::waitFor(Auth::user(client, first.accessToken));
        QCOMPARE(user.id, first.user.id);
        QCOMPARE(user.email, backend().staffEmail());

        // Rotation: a new refresh token, the same user; the spent one is refused. (The access
        // token may come out the same: signed in the same second with the same claims.)
        const AuthSession second = tavelo::waitFor(Auth::refreshSession(client, first.refreshToken));
        QVERIFY(!second.accessToken.isEmpty());
        QVERIFY(second.refreshToken != first.refreshToken);
        QCOMPARE(second.user.id, first.user.id);
        auto spent = failureOf(Auth::refreshSession(client, first.refreshToken));
        QVERIFY(spent);
        QVERIFY(carriesNoSecret(*spent, first));
        QCOMPARE(spent->status(), 400);
        QCOMPARE(spent->code(), QStringLiteral("refresh_token_already_used"));

        // Sign-out ends the session: its refresh token and its access token stop working.
        const AuthSession third = signIn(client);
        tavelo::waitFor(Auth::signOut(client, third.accessToken));
        auto refreshAfter = failureOf(Auth::refreshSession(client, third.refreshToken));
        QVERIFY(refreshAfter);
        QVERIFY(carriesNoSecret(*refreshAfter, third));
        QCOMPARE(refreshAfter->status(), 400);
        QVERIFY2(refreshAfter->code() == QLatin1String("refresh_token_not_found") ||
                     refreshAfter->code() == QLatin1String("refresh_token_already_used"),
                 qPrintable(refreshAfter->toString()));
        auto userAfter = failureOf(Auth::user(client, third.accessToken));
        QVERIFY(userAfter);
        QVERIFY(carriesNoSecret(*userAfter, third));
        QCOMPARE(userAfter->status(), 403);
        QCOMPARE(userAfter->code(), QStringLiteral("session_not_found"));
    }

    void refusedSignIn_data()
    {
        QTest::addColumn<bool>("knownEmail");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << true << "not-the-password";
        QTest::newRow("unknown address") << false << "not-the-password";
    }
    void refusedSignIn()
    {
        QFETCH(bool, knownEmail);
        QFETCH(QString, password);
        const QString email = knownEmail ? backend().staffEmail() : QStringLiteral("nobody@example.com");
        auto failure = failureOf(Auth::signInWithPassword(anonClient(), email, password));
        QVERIFY(failure);
        QVERIFY(!failure->toString().contains(password));
        QCOMPARE(failure->status(), 400);
        QCOMPARE(failure->code(), QStringLiteral("invalid_credentials"));
        QCOMPARE(failure->message(), QStringLiteral("Invalid login credentials"));
    }

    // Customer data is the staff's only: the same client reads it with the session and does
    // not without.
    void sessionReadsThroughRowLevelSecurity()
    {
        insertOrder(tavelo::test::OrderRow(QStringLiteral("o1")));
        auto client = anonClient();
        const auto readOrders = [&client] {
            return client->from(QStringLiteral("orders")).select(QStringLiteral("id")).execute();
        };
        const auto anonymousSees = [&]() -> QStringList {
            try {
                return idsOf(tavelo::waitFor(readOrders()));
            } catch (const BackendError& e) {
                return {QStringLiteral("refused %1").arg(e.status())};
            }
        };
        const QStringList before = anonymousSees();
        QVERIFY2(!before.contains(QStringLiteral("o1")), qPrintable(before.join(u',')));

        client->setAccessToken(signIn(client).accessToken);
        QCOMPARE(idsOf(tavelo::waitFor(readOrders())), QStringList{QStringLiteral("o1")});

        client->setAccessToken(QString());
        QVERIFY(!anonymousSees().contains(QStringLiteral("o1")));
    }

    // A token the services refuse (here a malformed one) is renewed once and the request goes
    // out again with the new one; without a renewal the refusal reaches the caller.
    void refusedTokenIsRenewed()
    {
        insertOrder(tavelo::test::OrderRow(QStringLiteral("o1")));
        auto client = anonClient();
        const AuthSession session = signIn(client);
        client->setAccessToken(QStringLiteral("not-a-jwt"));

        auto refused =
            failureOf(client->from(QStringLiteral("orders")).select(QStringLiteral("id")).execute());
        QVERIFY(refused);
        QCOMPARE(refused->status(), 401);

        int renewals = 0;
        QString refreshToken = session.refreshToken;
        Client* raw = client.get();
        client->setTokenRenewal([&renewals, &refreshToken, raw]() -> QCoro::Task<bool> {
            ++renewals;
            const AuthSession renewed = co_await Auth::refreshSession(raw->shared_from_this(), refreshToken);
            refreshToken = renewed.refreshToken;
            raw->setAccessToken(renewed.accessToken);
            co_return true;
        });
        QCOMPARE(idsOf(tavelo::waitFor(
                     client->from(QStringLiteral("orders")).select(QStringLiteral("id")).execute())),
                 QStringList{QStringLiteral("o1")});
        QCOMPARE(renewals, 1);

        client->setAccessToken(QStringLiteral("not-a-jwt"));
        const QString key = tavelo::waitFor(
            client->storage(QStringLiteral("food-images"))
                .upload(QStringLiteral("items/%1_auth.png").arg(QDateTime::currentMSecsSinceEpoch()),
                        QByteArray("\x89PNG\r\n\x1a\n", 8), QStringLiteral("a.png")));
        QVERIFY(key.startsWith(QLatin1String("food-images/items/")));
        QCOMPARE(renewals, 2);
    }

    // The join carries the session, so the staff's claims decide what arrives; a new token is
    // taken in place, with no rejoin, and changes keep coming.
    void realtimeFollowsTheToken()
    {
        QStringList log;
        auto client = anonClient();
        const AuthSession first = signIn(client);
        client->setAccessToken(first.accessToken);
        RealtimeChannel* channel = client->channel(QStringLiteral("orders_live"));
        channel->onPostgresChanges(
            RealtimeChannel::Event::Insert, QStringLiteral("public"), QStringLiteral("orders"),
            [&log](const QCborMap& data) {
                log.append(data.value(QLatin1String("record")).toMap().value(QLatin1String("id")).toString());
            });
        QSignalSpy rejoins(channel, &RealtimeChannel::rejoined);
        QSignalSpy closes(channel, &RealtimeChannel::closed);
        channel->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(channel->status(), RealtimeChannel::Status::Joined, kWaitMs);

        insertOrder(tavelo::test::OrderRow(QStringLiteral("o1")));
        QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{QStringLiteral("o1")}, kWaitMs);

        const AuthSession second = tavelo::waitFor(Auth::refreshSession(client, first.refreshToken));
        client->setAccessToken(second.accessToken);
        insertOrder(tavelo::test::OrderRow(QStringLiteral("o2")));
        QTRY_COMPARE_WITH_TIMEOUT(log, (QStringList{QStringLiteral("o1"), QStringLiteral("o2")}), kWaitMs);
        QCOMPARE(channel->status(), RealtimeChannel::Status::Joined);
        QCOMPARE(rejoins.size(), 0);
        QCOMPARE(closes.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSupabaseAuthLive)
#include "tst_supabase_auth_live.moc"
