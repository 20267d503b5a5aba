#pragma once

#include "http_server.h"
#include "keys.h"
#include "pg.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <deque>

namespace lb {

class PgPool;

// Password sign-ins counted in memory per client address, as the hosted service limits them
// per address: each attempt counts from the moment it arrives, before its password is
// checked, so attempts sent all at once are refused past the limit without being checked.
// One that succeeds gives its place back. Never per account: failures from one address must
// not lock the account for the others. Used from the event loop only.
class SignInLimiter {
public:
    static constexpr int kMax = 30;
    static constexpr qint64 kWindowMs = 5 * 60 * 1000;

    // Counts an attempt now; false (and not counted) when the address has used up its attempts.
    bool admit(const QString& address, qint64 nowMs);
    // Gives back the place of an attempt admitted at `admittedMs` that did not fail.
    void release(const QString& address, qint64 admittedMs);

private:
    void prune(qint64 nowMs);

    QHash<QString, std::deque<qint64>> m_byAddress;
};

// Supabase Auth's password sign-in under /auth/v1: token (password, refresh_token), logout,
// user, settings, health. SQL runs on a pool of its own (login supabase_auth_admin), so
// bcrypt checks never hold up the event loop or the REST workers.
class AuthService : public QObject {
    Q_OBJECT
public:
    AuthService(const KeyStore& keys, PgPool& pool, QString baseUrl, QByteArray dummyHash,
                QObject* parent = nullptr);

    // The gateway's key check, from the head alone.
    std::optional<HttpResponse> refusal(const HttpRequest& head) const;
    void handle(HttpRequest&& req, const QByteArray& subPath, Responder respond);

    static constexpr int kAccessTokenSeconds = 3600;

private:
    void passwordGrant(const HttpRequest& req, Responder respond);
    void refreshGrant(const HttpRequest& req, Responder respond);
    void logout(const HttpRequest& req, Responder respond);
    void user(const HttpRequest& req, Responder respond);
    void post(Responder respond, HttpResponse response);

    const KeyStore& m_keys;
    PgPool& m_pool;
    QString m_issuer;
    QByteArray m_dummyHash;
    SignInLimiter m_limiter;
};

// A bcrypt hash (cost 10) of a random password, checked against when the e-mail is unknown so
// both failures cost the same.
QByteArray makeDummyHash(PgConn& conn, QString* error);

} // namespace lb
